#include "simdisplay/SimDisplay.h"
#include "simdisplay/DesktopKeypad.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/SimBoard.h"
#include "simboard/VideoIpDevices.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quellmar::sim {

namespace {

namespace ys = quellmar::pl::yselt;

constexpr int c_FramesPerSecond = 30;
// How far the window may fall behind the chain, in frames, before it skips
// to the newest: a third of the cine ring (32 buffers), so a frame waiting
// to be shown is never overwritten, and at most 267 ms of lag when the
// desktop is starved.
constexpr size_t c_MostFramesBehind = 8;
// The graphics hide the frame where they are opaque, counted in runs of
// this many pixels of a line.
constexpr int c_CoverRun = 8;
// Until the first live frame is on the window, its graphics wait for it
// (at most this long from the display's start): rendering them for the
// compositor's output is the desktop's own work (the device's window is
// its frame buffer), 8 ms of the GUI thread that came just before the
// window's first paint and, as often as not, before the first frame's.
// Without acquisition (no probe) they come after the wait.
constexpr qint64 c_GraphicsHoldMs = 250;
// The display's own event: the frame's region painted on the window.
const QEvent::Type c_PaintFrame = QEvent::Type(QEvent::registerEventType());

// What the compositor outputs: the buffer it shows and its mode, and where
// the frame is not black (empty when it is all black or not shown).
struct Output {
    int buffer = -2;
    uint32_t control = 0xFFFFFFFF;
    QRect content;
    bool operator==(const Output& o) const { return buffer == o.buffer && control == o.control; }
    bool operator!=(const Output& o) const { return !(*this == o); }
};

class SimulatedDisplay : public QObject {
public:
    // With the running chain every output the chain's periods leave is
    // queued and shown once, in order, however late the GUI thread gets
    // to it (up to c_MostFramesBehind). Without one (a test's board,
    // stepped by the test) the display samples the compositor at twice
    // the acquisition rate and paints what it outputs at paint time.
    SimulatedDisplay(QWidget* window, CompositorDevice* compositor, FrameBufferDevice* cine, ImageChain* chain,
                     std::function<void(int)> shown)
        : QObject(window)
        , m_Window(window)
        , m_Compositor(compositor)
        , m_Cine(cine)
        , m_Chain(chain)
        , m_Shown(std::move(shown))
    {
        window->installEventFilter(this);
        if (m_Chain) {
            // Every paint of the application's windows may change its
            // graphics, which the compositor puts into its NV12 output.
            qApp->installEventFilter(&m_PaintWatch);
            m_Started.start();
            m_GraphicsTimer.setSingleShot(true);
            connect(&m_GraphicsTimer, &QTimer::timeout, this, [this] { writeGraphics(); });
            m_Chain->setPeriodObserver([this] { queueOutput(); });
            // A new mode shows at the display's next refresh, not at the
            // acquisition's next period: a layer switched on or off between
            // periods (the picture's layer with the first format, Review,
            // the replay) shows as the device's display shows it.
            m_RefreshTimer.setSingleShot(true);
            m_RefreshTimer.setTimerType(Qt::PreciseTimer);
            connect(&m_RefreshTimer, &QTimer::timeout, this, [this] { queueOutput(); });
            // Under the compositor's lock: the timer is started from the GUI
            // thread at once (it asks nothing of the compositor), or asked
            // for from another one.
            m_Compositor->setOutputObserver([this] {
                if (QThread::currentThread() == thread())
                    outputChanged();
                else
                    QMetaObject::invokeMethod(
                        this, [this] { outputChanged(); }, Qt::QueuedConnection);
            });
        } else {
            connect(&m_Timer, &QTimer::timeout, this, [this] {
                const Output now = output();
                if (now != m_Current) {
                    m_Current = now;
                    m_Window->update(updateArea());
                }
            });
            m_Timer.setTimerType(Qt::PreciseTimer);
            m_Timer.start(1000 / (2 * c_FramesPerSecond));
        }
    }

    ~SimulatedDisplay() override
    {
        // Waits for a period's call in progress; the wake it posted goes
        // with this object.
        if (m_Chain) {
            m_Chain->setPeriodObserver(nullptr);
            m_Compositor->setOutputObserver(nullptr);
        }
        qApp->removeEventFilter(&m_PaintWatch);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_Window || event->type() != QEvent::Paint)
            return false;
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        if (!m_WindowPainted) {
            // The window's first paint, as the start-up benchmark's floor
            // says its own: said once, for the benchmark.
            m_WindowPainted = true;
            fputs("Simulated display: window painted\n", stderr);
        }
        if (!m_Chain)
            m_Current = output();
        {
            QPainter painter(m_Window);
            paintOutput(painter, region);
        }
        // The window's next paint after the update it was asked for holds
        // the frame (but where opaque children cover it).
        if (m_Chain && m_AwaitingPaint && region.intersects(m_Requested))
            painted();
        // A translucent window only clears itself for the video plane, and
        // the output goes opaque over all it would paint: the window's own
        // paint would never be seen, so it is left out. Its children paint
        // over the output as usual. An opaque window paints over it.
        return m_Window->testAttribute(Qt::WA_TranslucentBackground);
    }

private:
    static QRect frameArea()
    {
        // The frame index the simulated board stamps into the bottom lines
        // is for the recording tests, not for the eye: the display leaves
        // those lines black, so a new frame changes only the lines above.
        return QRect(0, 0, SpecklePhantom::c_Width, SpecklePhantom::c_Height - ImageChain::c_StampLines);
    }

    QRect updateArea() const { return frameArea().intersected(m_Window->rect()); }

    static bool showsUltrasound(const Output& o)
    {
        return o.buffer >= 0 && (o.control & ys::c_ControlOn) && (o.control & ys::c_ControlUltrasound);
    }

    Output output() const { return {m_Compositor->displayedBuffer(), m_Compositor->peek32(ys::c_Control), QRect()}; }

    // The ultrasound layer over black, as the compositor shows it, within
    // the region being painted, opaque: one pass from grey to the window's
    // 32-bit pixels, and black only where the frame leaves the region
    // uncovered.
    void paintOutput(QPainter& painter, const QRegion& region)
    {
        QRegion uncovered = region;
        if (showsUltrasound(m_Current)) {
            const uint8_t* bits = m_Cine->memory() + size_t(m_Current.buffer) * SpecklePhantom::c_FrameBytes;
            const QRegion shown = region & frameArea();
            if (!shown.isEmpty()) {
                if (!convertInto(painter, bits, shown)) {
                    // A painter on anything but a plain 32-bit image (a
                    // scaled screen, a printer): convert aside, then draw.
                    for (const QRect& rect : shown)
                        convertRect(bits, m_Converted, rect, QPoint());
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                    for (const QRect& rect : shown)
                        painter.drawImage(rect.topLeft(), m_Converted, rect);
                }
                uncovered -= shown;
                if (!m_LiveShown) {
                    // The first frame the chain wrote is a live one; said
                    // once, for the start-up benchmark.
                    m_LiveShown = true;
                    fputs("Simulated display: first live frame\n", stderr);
                    // The graphics held for it follow it.
                    if (m_GraphicsTimer.isActive())
                        m_GraphicsTimer.start(0);
                }
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : uncovered)
            painter.fillRect(rect, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // Writes the grey frame straight into the image the window paints into
    // (the backing store's, or a grab's) when that is a 32-bit image at the
    // window's scale: the same pixels the painter would draw, without
    // converting to a copy first and copying that. The region is the paint
    // event's, which is what the painter is clipped to; nothing outside it
    // is touched, so the children's pixels there stay.
    static bool convertInto(QPainter& painter, const uint8_t* bits, const QRegion& region)
    {
        QPaintEngine* engine = painter.paintEngine();
        if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
            engine->paintDevice()->devType() != QInternal::Image)
            return false;
        auto* target = static_cast<QImage*>(engine->paintDevice());
        const QImage::Format format = target->format();
        if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
            format != QImage::Format_ARGB32)
            return false;
        const QTransform transform = painter.deviceTransform();
        if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
            transform.dy() != std::floor(transform.dy()))
            return false;
        const QPoint offset(int(transform.dx()), int(transform.dy()));
        for (const QRect& rect : region)
            convertRect(bits, *target, rect.intersected(target->rect().translated(-offset)), offset);
        return true;
    }

    // Grey levels to opaque 0xFFgggggg pixels, rect of the frame to rect +
    // offset of the target.
    static void convertRect(const uint8_t* bits, QImage& target, const QRect& rect, const QPoint& offset)
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const uint8_t* in = bits + size_t(y) * SpecklePhantom::c_Width + rect.left();
            auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y + offset.y())) + rect.left() + offset.x();
            int x = 0;
#if defined(__SSE2__)
            const __m128i opaque = _mm_set1_epi8(char(0xFF));
            for (; x + 16 <= rect.width(); x += 16) {
                const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                const __m128i gg0 = _mm_unpacklo_epi8(g, g), gg1 = _mm_unpackhi_epi8(g, g);
                const __m128i ga0 = _mm_unpacklo_epi8(g, opaque), ga1 = _mm_unpackhi_epi8(g, opaque);
                auto* o = reinterpret_cast<__m128i*>(out + x);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(gg0, ga0));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(gg0, ga0));
                _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(gg1, ga1));
                _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(gg1, ga1));
            }
#endif
            for (; x < rect.width(); ++x)
                out[x] = 0xFF000000u | uint32_t(in[x]) * 0x010101u;
        }
    }

    // A paint of a widget: what it painted is rendered into the graphics
    // again, and may no longer be opaque. The window's own paints are the
    // frame's (its children paint over it with paints of their own), but
    // where the graphics hid it: what hid it there has gone. A scroll area
    // moves the pixels of its viewport and paints only what comes into
    // view, so a viewport painted after its scroll bars moved is rendered
    // again whole.
    void widgetPainted(QWidget* widget, const QRegion& region)
    {
        QRegion painted = region;
        if (widget == m_Window) {
            painted &= m_Covered;
            if (painted.isEmpty())
                return;
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
            area && area->viewport() == widget) {
            const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
            const auto seen = m_Scrolled.find(widget);
            if (seen == m_Scrolled.end()) {
                m_Scrolled.insert(widget, scrolled);
                connect(widget, &QObject::destroyed, this, [this, widget] { m_Scrolled.remove(widget); });
                painted = widget->rect();
            } else if (*seen != scrolled) {
                *seen = scrolled;
                painted = widget->rect();
            }
        }
        painted.translate(widget->mapToGlobal(QPoint()) - m_Window->mapToGlobal(QPoint()));
        m_Covered -= painted;
        m_GraphicsDirty += painted;
        graphicsChanged();
    }

    // A widget shown, hidden, moved, resized, raised or left by a child:
    // what it covered may be uncovered without a paint (a window's place
    // on the X screen is the X server's), so all of the graphics are
    // rendered again, and nothing counts as hidden until they are.
    void widgetPlaced()
    {
        m_Covered = QRegion();
        m_GraphicsAll = true;
        graphicsChanged();
    }

    // The graphics are rendered again at most once a frame, after the paints
    // that changed them.
    void graphicsChanged()
    {
        if (m_GraphicsTimer.isActive())
            return;
        const qint64 since = m_GraphicsWritten.isValid() ? m_GraphicsWritten.elapsed() : 1000;
        qint64 wait = qBound<qint64>(0, 1000 / c_FramesPerSecond - since, 1000);
        if (!m_LiveShown)
            wait = std::max(wait, c_GraphicsHoldMs - m_Started.elapsed());
        m_GraphicsTimer.start(int(wait));
    }

    // The application's graphics as the device's frame buffer holds them:
    // every visible window of the application over the main window, at its
    // place, on a transparent background, handed to the compositor's
    // overlay layer. Only what the widgets painted since is rendered again
    // (the frames' own paints of them are not heard), and the compositor is
    // handed the graphics only when that changed them: a widget may paint
    // itself again unchanged.
    void writeGraphics()
    {
        // What the widgets asked to paint of their own is painted on the
        // window first, and rendered below with the rest: a widget shown
        // since (a dialog opened with a key) was otherwise rendered here
        // before its first paint, then again a frame later for that paint,
        // and the screen waited for the first rendering (a third of the
        // beef review's open at 100 cows).
        QEvent pending(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_Window, &pending);
        m_GraphicsTimer.stop();
        m_GraphicsWritten.start();
        const bool all = m_GraphicsAll;
        const QRegion dirty = all ? QRegion(m_Graphics.rect()) : m_GraphicsDirty & m_Graphics.rect();
        m_GraphicsAll = false;
        m_GraphicsDirty = QRegion();
        const QVector<QRect> rects(dirty.begin(), dirty.end());
        QVector<QImage> before;
        if (!all)
            for (const QRect& rect : rects)
                before.append(m_Graphics.copy(rect));
        {
            QPainter clear(&m_Graphics);
            clear.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& rect : rects)
                clear.fillRect(rect, Qt::transparent);
        }
        m_RenderingGraphics = true;
        // The window's children, bottom to top (the window itself paints
        // nothing of the graphics: its background is the video plane's),
        // then the other windows over it.
        const auto draw = [this, &dirty](QWidget* widget, const QPoint& at) {
            const QRegion part = dirty.translated(-at) & widget->rect();
            if (part.isEmpty())
                return;
            // A box or a filled widget covers what is under it; the rest
            // only draws what it paints.
            const bool covers = widget->autoFillBackground() ||
                (widget->isWindow() && !widget->testAttribute(Qt::WA_TranslucentBackground));
            // The part's corner goes where it lies on the window.
            widget->render(&m_Graphics, at + part.boundingRect().topLeft(), part,
                           covers ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren);
        };
        for (QObject* object : m_Window->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && child->isVisible())
                draw(child, child->pos());
        }
        const QPoint origin = m_Window->mapToGlobal(QPoint());
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != m_Window && top->isVisible() && top->windowType() != Qt::Desktop)
                draw(top, top->mapToGlobal(QPoint()) - origin);
        m_RenderingGraphics = false;
        bool changed = all;
        for (int i = 0; !changed && i < before.size(); ++i)
            changed = m_Graphics.copy(rects[i]) != before[i];
        if (changed) {
            m_Chain->writeGraphics(reinterpret_cast<const uint32_t*>(m_Graphics.constBits()),
                                   m_Graphics.bytesPerLine() / 4);
            m_Opaque = opaqueRuns(m_Graphics);
        }
        m_Covered = m_Opaque;
    }

    // Where the graphics hide what is under them: in each line, the runs
    // of c_CoverRun pixels that are all opaque, lines with the same runs
    // taken together.
    static QRegion opaqueRuns(const QImage& graphics)
    {
        const int cells = graphics.width() / c_CoverRun;
        QVector<QRect> rects;
        std::vector<std::pair<int, int>> band, runs; // first and end cell of each run
        int bandTop = 0;
        const auto close = [&](int bottom) {
            for (const auto& run : band)
                rects.append(
                    QRect(run.first * c_CoverRun, bandTop, (run.second - run.first) * c_CoverRun, bottom - bandTop));
        };
        for (int y = 0; y < graphics.height(); ++y) {
            runs.clear();
            const auto* line = reinterpret_cast<const uint32_t*>(graphics.constScanLine(y));
            int first = -1;
            for (int cell = 0; cell < cells; ++cell) {
                uint32_t both = 0xFFFFFFFFu;
                for (int x = 0; x < c_CoverRun; ++x)
                    both &= line[cell * c_CoverRun + x];
                const bool opaque = (both >> 24) == 0xFF;
                if (opaque && first < 0)
                    first = cell;
                if (!opaque && first >= 0) {
                    runs.emplace_back(first, cell);
                    first = -1;
                }
            }
            if (first >= 0)
                runs.emplace_back(first, cells);
            if (runs != band) {
                close(y);
                band = runs;
                bandTop = y;
            }
        }
        close(graphics.height());
        QRegion opaque;
        opaque.setRects(rects.constData(), rects.size());
        return opaque;
    }

    // On the GUI thread after a write that changes what the compositor
    // shows (with the compositor's lock held when the write was the GUI
    // thread's): the output is queued at the display's next refresh. The
    // display's timing runs on its own at twice the acquisition rate, here
    // from the display's start.
    void outputChanged()
    {
        if (m_RefreshTimer.isActive())
            return;
        const qint64 refreshNs = 1000000000 / (2 * c_FramesPerSecond);
        const qint64 sinceRefreshNs = m_Started.nsecsElapsed() % refreshNs;
        m_RefreshTimer.start(int((refreshNs - sinceRefreshNs + 999999) / 1000000));
    }

    // On the chain's thread, after each of its periods, and on the GUI
    // thread at a refresh after a change of mode: queues the output when it
    // changed, and wakes the GUI thread unless a wake is on its way
    // already, so the GUI's queue never holds more than one.
    void queueOutput()
    {
        // One caller at a time, so that outputs are queued in the order
        // they were read.
        std::lock_guard<std::mutex> queueing(m_QueueingMutex);
        Output now = output();
        {
            // Frozen, nothing changes from one period to the next: the
            // frame is not looked through again for where it is black.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (now == m_LastQueued)
                return;
        }
        if (showsUltrasound(now))
            now.content = contentOf(m_Cine->memory() + size_t(now.buffer) * SpecklePhantom::c_FrameBytes);
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (now == m_LastQueued)
                return;
            m_LastQueued = now;
            m_Queue.push_back(now);
            if (m_Queue.size() > c_MostFramesBehind)
                m_Queue.pop_front();
            if (m_WakePosted)
                return;
            m_WakePosted = true;
        }
        QMetaObject::invokeMethod(
            this, [this] { showNext(); }, Qt::QueuedConnection);
    }

    // On the GUI thread: the oldest queued output becomes the window's once
    // the one before it has been painted.
    void showNext()
    {
        Output next;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_WakePosted = false;
            if (m_AwaitingPaint || m_Queue.empty())
                return;
            next = m_Queue.front();
            m_Queue.pop_front();
        }
        // Only what changes is painted again: where either frame is not
        // black, or all of the frame's lines when the mode changed; and not
        // where opaque graphics hide it (a dialog over the picture), which
        // would only paint them again, unchanged, at the frame rate. What
        // they hide is painted when they go, with the frame current then.
        const QRegion changed =
            QRegion((next.control == m_Current.control ? next.content.united(m_Current.content) : frameArea())
                        .intersected(updateArea())) -
            m_Covered;
        m_Current = next;
        m_AwaitingPaint = true;
        if (changed.isEmpty() && !m_FramePosted) {
            m_Requested = QRegion();
            QMetaObject::invokeMethod(
                this, [this] { painted(); }, Qt::QueuedConnection); // black after black: nothing to paint
            return;
        }
        // Painted where Qt paints what widgets asked for: after the events
        // already queued (a layout's request, a model's rows), so that their
        // paints come together as before. A paint of the window there may
        // show this frame before the one of the frame before is done: the
        // one that is still to come paints both regions.
        m_Requested = m_FramePosted ? m_Requested + changed : changed;
        if (m_FramePosted)
            return;
        m_FramePosted = true;
        QCoreApplication::postEvent(this, new QEvent(c_PaintFrame), Qt::LowEventPriority);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != c_PaintFrame)
            return QObject::event(event);
        m_FramePosted = false;
        // The widgets over the picture are painted again where it changed,
        // as the window's children, but that changes nothing of the
        // graphics (on the device the frame never paints them at all):
        // rendering and comparing them after every frame cost the GUI thread
        // as much again as the frame's own paint. So what the widgets asked
        // to paint of their own goes first, heard of as a change, and the
        // frame is painted at once after it, its paints of the widgets left
        // unheard.
        QEvent pending(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_Window, &pending);
        m_PaintingFrame = true;
        m_Window->repaint(m_Requested);
        m_PaintingFrame = false;
        return true;
    }

    // The current output is on the window: said to the caller, and the
    // next queued one, if the chain got ahead meanwhile, follows.
    void painted()
    {
        m_AwaitingPaint = false;
        if (m_Shown && showsUltrasound(m_Current))
            m_Shown(m_Current.buffer);
        QMetaObject::invokeMethod(
            this, [this] { showNext(); }, Qt::QueuedConnection);
    }

    // The bounding rectangle of the frame's pixels that are not black, in
    // the lines the display shows. Outside the scan converter's polygon the
    // frame is black, so this is where a new frame can differ from the last.
    static QRect contentOf(const uint8_t* bits)
    {
        int left = SpecklePhantom::c_Width, right = -1, top = -1, bottom = -1;
        const int words = SpecklePhantom::c_Width / 8;
        for (int y = 0; y < frameArea().height(); ++y) {
            const uint8_t* bytes = bits + size_t(y) * SpecklePhantom::c_Width;
            uint64_t line[SpecklePhantom::c_Width / 8];
            std::memcpy(line, bytes, sizeof line);
            // Eight pixels at a time from either end, then the pixel.
            int first = 0;
            while (first < words && !line[first])
                ++first;
            if (first == words)
                continue;
            int last = words - 1;
            while (!line[last])
                --last;
            first *= 8;
            while (!bytes[first])
                ++first;
            last = last * 8 + 7;
            while (!bytes[last])
                --last;
            left = std::min(left, first);
            right = std::max(right, last);
            if (top < 0)
                top = y;
            bottom = y;
        }
        return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    QWidget* m_Window;
    CompositorDevice* m_Compositor;
    FrameBufferDevice* m_Cine;
    ImageChain* m_Chain;
    std::function<void(int)> m_Shown;
    QTimer m_Timer;
    // Sees every paint of the application's widgets, before anyone takes
    // it, and takes none.
    class PaintWatch : public QObject {
    public:
        explicit PaintWatch(SimulatedDisplay& display)
            : m_Display(display)
        {
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (m_Display.m_RenderingGraphics || !watched->isWidgetType())
                return false;
            // The frame's own paint of the window and its children.
            if (m_Display.m_PaintingFrame && event->type() == QEvent::Paint &&
                static_cast<QWidget*>(watched)->window() == m_Display.m_Window)
                return false;
            switch (event->type()) {
            case QEvent::Paint:
                m_Display.widgetPainted(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->region());
                break;
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ZOrderChange:
            case QEvent::ParentChange:
            case QEvent::ChildRemoved:
                m_Display.widgetPlaced();
                break;
            default:
                break;
            }
            return false;
        }

    private:
        SimulatedDisplay& m_Display;
    } m_PaintWatch{*this};
    // The graphics layer: rendered on the GUI thread after paints, at most
    // once a frame (c_FramesPerSecond).
    QImage m_Graphics{SpecklePhantom::c_Width, SpecklePhantom::c_Height, QImage::Format_ARGB32_Premultiplied};
    QTimer m_GraphicsTimer;
    QElapsedTimer m_GraphicsWritten;
    QElapsedTimer m_Started; // with the running chain
    bool m_RenderingGraphics = false;
    bool m_FramePosted = false; // c_PaintFrame is on its way
    bool m_PaintingFrame = false; // the window paints the frame's region, and only that
    // Where a frame is converted when the painter's own image cannot take
    // it directly.
    QImage m_Converted{SpecklePhantom::c_Width, SpecklePhantom::c_Height, QImage::Format_RGB32};
    Output m_Current; // what the window paints (the GUI thread's)
    QRegion m_Requested; // what its update asked to paint again
    // Where the graphics last rendered are opaque (m_Opaque), less what was
    // painted or placed since (m_Covered).
    QRegion m_Opaque;
    QRegion m_Covered;
    // What was painted since the graphics were rendered, or all of them.
    QRegion m_GraphicsDirty;
    bool m_GraphicsAll = true;
    // The scroll bars' values each scroll area's viewport was last painted at.
    QHash<QWidget*, QPoint> m_Scrolled;
    bool m_AwaitingPaint = false; // m_Current is not painted yet
    bool m_LiveShown = false;
    bool m_WindowPainted = false;
    QTimer m_RefreshTimer; // the display's next refresh after a change of mode
    std::mutex m_QueueingMutex; // held by a caller of queueOutput throughout
    std::mutex m_QueueMutex; // the queue, the output queued last and the wake flag
    std::deque<Output> m_Queue;
    Output m_LastQueued;
    bool m_WakePosted = false;
};

} // namespace

bool showSimulatedDisplay(QWidget* window, SimBoard& board, ImageChain* runningChain, std::function<void(int)> shown)
{
    auto* compositor = board.deviceAs<CompositorDevice>(c_YseltNode);
    auto* cine = board.deviceAs<FrameBufferDevice>(c_CineFrameBufferNode);
    if (!window || !compositor || !cine)
        return false;
    new SimulatedDisplay(window, compositor, cine, runningChain, std::move(shown));
    return true;
}

void prepareSimulatedMedia()
{
    if (qgetenv("QUELLMAR_BOARD") != "sim")
        return;
    for (const char* name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"})
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, "fakesink");
}

void showSimulatedDisplay(QWidget* window)
{
    if (!window || qgetenv("QUELLMAR_BOARD") != "sim")
        return;
    // The keypad keys a desktop keyboard lacks, the power button and the
    // USB stick.
    new DesktopKeypad(window, &defaultBoard());
    ImageChain* chain = defaultImageChain();
    // With QUELLMAR_SIM_COUNT_FRAMES=1 the live frames shown so far are said
    // on standard error every c_FramesPerSecond of them (once a second when
    // the display keeps up): what a benchmark of the running program divides
    // its GUI thread's CPU by. Off, the desktop run's terminal stays quiet.
    std::function<void(int)> shown;
    if (qgetenv("QUELLMAR_SIM_COUNT_FRAMES") == "1")
        shown = [count = 0](int) mutable {
            if (++count % c_FramesPerSecond == 0)
                fprintf(stderr, "Simulated display: %d live frames shown\n", count);
        };
    if (chain && showSimulatedDisplay(window, defaultBoard(), chain, std::move(shown)))
        chain->start(c_FramesPerSecond);
}

} // namespace quellmar::sim
