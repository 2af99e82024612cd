#include "simdisplay/SimDisplay.h"
#include "simdisplay/DesktopKeypad.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/SimBoard.h"
#include "simboard/VideoIpDevices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace quellmar::sim {

namespace {

namespace ys = quellmar::pl::yselt;

constexpr int c_FramesPerSecond = 30;

class SimulatedDisplay : public QObject {
public:
    // Without a chain (a test's board, stepped by the test) the display
    // samples the compositor at twice the acquisition rate, so no frame
    // falls between two looks; with the running chain it looks once after
    // each of the chain's periods, as the frame lands.
    SimulatedDisplay(QWidget* window, CompositorDevice* compositor, FrameBufferDevice* cine, ImageChain* chain)
        : QObject(window)
        , m_Window(window)
        , m_Compositor(compositor)
        , m_Cine(cine)
        , m_Chain(chain)
    {
        window->installEventFilter(this);
        if (m_Chain) {
            m_Chain->setPeriodObserver([this] {
                QMetaObject::invokeMethod(
                    this, [this] { poll(); }, Qt::QueuedConnection);
            });
        } else {
            connect(&m_Timer, &QTimer::timeout, this, &SimulatedDisplay::poll);
            m_Timer.setTimerType(Qt::PreciseTimer);
            m_Timer.start(1000 / (2 * c_FramesPerSecond));
        }
    }

    ~SimulatedDisplay() override
    {
        // Waits for a period's call in progress; the calls it queued go
        // with this object.
        if (m_Chain)
            m_Chain->setPeriodObserver(nullptr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_Window || event->type() != QEvent::Paint || m_Painting)
            return false;
        if (!m_Window->testAttribute(Qt::WA_TranslucentBackground)) {
            // Painted first; the window and its children then draw over it.
            QPainter painter(m_Window);
            paintOutput(painter, static_cast<QPaintEvent*>(event)->region());
            return false;
        }
        // A translucent window clears its background for the video plane:
        // it paints itself first (the main window only clears), the
        // compositor's output then goes opaque where it left nothing, and
        // the children, painted after their parent, draw over both.
        m_Painting = true;
        QCoreApplication::sendEvent(m_Window, event);
        m_Painting = false;
        QPainter painter(m_Window);
        paintOutput(painter, static_cast<QPaintEvent*>(event)->region());
        return true;
    }

private:
    // The ultrasound layer over black, as the compositor shows it, within
    // the region being painted. The frame is drawn as it stands (one
    // conversion to the window's format) and black fills only what it
    // leaves uncovered: the frame-index lines and beyond the frame.
    void paintOutput(QPainter& painter, const QRegion& region)
    {
        QRegion uncovered = region;
        const int buffer = m_Compositor->displayedBuffer();
        const uint32_t control = m_Compositor->peek32(ys::c_Control);
        const bool ultrasound = (control & ys::c_ControlOn) && (control & ys::c_ControlUltrasound);
        if (ultrasound && buffer >= 0) {
            const uchar* bits = m_Cine->memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes;
            // The ring's lines are 1024 bytes apart (the stride the driver
            // gives the block), whatever QImage would pad to.
            const QImage frame(bits, SpecklePhantom::c_Width, SpecklePhantom::c_Height, SpecklePhantom::c_Width,
                               QImage::Format_Grayscale8);
            // The frame index the simulated board stamps into the bottom
            // lines is for the recording tests, not for the eye: the
            // display leaves those lines black.
            const QRect shown =
                QRect(0, 0, SpecklePhantom::c_Width, SpecklePhantom::c_Height - ImageChain::c_StampLines)
                    .intersected(region.boundingRect());
            if (!shown.isEmpty()) {
                // One conversion into the window's own format, then a plain
                // copy over what the window cleared (drawn as grey, in the
                // copy mode, it would be converted pixel by pixel).
                const QImage converted = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(shown.topLeft(), converted, shown);
                uncovered -= shown;
                if (!m_LiveShown) {
                    // The first frame the chain wrote is a live one; said
                    // once, for the start-up benchmark.
                    m_LiveShown = true;
                    fputs("Simulated display: first live frame\n", stderr);
                }
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : uncovered)
            painter.fillRect(rect, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void poll()
    {
        const int buffer = m_Compositor->displayedBuffer();
        const uint32_t control = m_Compositor->peek32(ys::c_Control);
        if (buffer != m_LastBuffer || control != m_LastControl) {
            m_LastBuffer = buffer;
            m_LastControl = control;
            m_Window->update();
        }
    }

    QWidget* m_Window;
    CompositorDevice* m_Compositor;
    FrameBufferDevice* m_Cine;
    ImageChain* m_Chain;
    QTimer m_Timer;
    int m_LastBuffer = -2;
    uint32_t m_LastControl = 0xFFFFFFFF;
    bool m_Painting = false;
    bool m_LiveShown = false;
};

} // namespace

bool showSimulatedDisplay(QWidget* window, SimBoard& board, ImageChain* runningChain)
{
    auto* compositor = board.deviceAs<CompositorDevice>(c_YseltNode);
    auto* cine = board.deviceAs<FrameBufferDevice>(c_CineFrameBufferNode);
    if (!window || !compositor || !cine)
        return false;
    new SimulatedDisplay(window, compositor, cine, runningChain);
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
    // The keypad keys a desktop keyboard lacks.
    new DesktopKeypad(window);
    ImageChain* chain = defaultImageChain();
    if (chain && showSimulatedDisplay(window, defaultBoard(), chain))
        chain->start(c_FramesPerSecond);
}

} // namespace quellmar::sim
