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
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace quellmar::sim {

namespace {

namespace ys = quellmar::pl::yselt;

constexpr int c_FramesPerSecond = 30;

class SimulatedDisplay : public QObject {
public:
    SimulatedDisplay(QWidget* window, CompositorDevice* compositor, FrameBufferDevice* cine)
        : QObject(window)
        , m_Window(window)
        , m_Compositor(compositor)
        , m_Cine(cine)
    {
        window->installEventFilter(this);
        connect(&m_Timer, &QTimer::timeout, this, &SimulatedDisplay::poll);
        m_Timer.start(1000 / c_FramesPerSecond);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_Window || event->type() != QEvent::Paint || m_Painting)
            return false;
        if (!m_Window->testAttribute(Qt::WA_TranslucentBackground)) {
            // Painted first; the window and its children then draw over it.
            QPainter painter(m_Window);
            paintOutput(painter);
            return false;
        }
        // A translucent window clears its background for the video plane:
        // it paints itself first, the compositor's output then goes beneath
        // whatever it left transparent, and the children draw over both.
        m_Painting = true;
        QCoreApplication::sendEvent(m_Window, event);
        m_Painting = false;
        QPainter painter(m_Window);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        paintOutput(painter);
        return true;
    }

private:
    // The ultrasound layer over black, as the compositor shows it.
    void paintOutput(QPainter& painter)
    {
        const bool beneath = painter.compositionMode() == QPainter::CompositionMode_DestinationOver;
        if (!beneath)
            painter.fillRect(m_Window->rect(), Qt::black);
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
            painter.drawImage(
                QPointF(0, 0), frame,
                QRectF(0, 0, SpecklePhantom::c_Width, SpecklePhantom::c_Height - ImageChain::c_StampLines));
        }
        if (beneath)
            painter.fillRect(m_Window->rect(), Qt::black);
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
    QTimer m_Timer;
    int m_LastBuffer = -2;
    uint32_t m_LastControl = 0xFFFFFFFF;
    bool m_Painting = false;
};

} // namespace

bool showSimulatedDisplay(QWidget* window, SimBoard& board)
{
    auto* compositor = board.deviceAs<CompositorDevice>(c_YseltNode);
    auto* cine = board.deviceAs<FrameBufferDevice>(c_CineFrameBufferNode);
    if (!window || !compositor || !cine)
        return false;
    new SimulatedDisplay(window, compositor, cine);
    return true;
}

void showSimulatedDisplay(QWidget* window)
{
    if (!window || qgetenv("QUELLMAR_BOARD") != "sim")
        return;
    // The keypad keys a desktop keyboard lacks.
    new DesktopKeypad(window);
    ImageChain* chain = defaultImageChain();
    if (chain && showSimulatedDisplay(window, defaultBoard()))
        chain->start(c_FramesPerSecond);
}

} // namespace quellmar::sim
