/*
 * Filters the application's key events: the board's own keys are consumed and turned into changes
 * of the simulated hardware, and two desktop keys are sent on as keypad keys. eventFilter tries
 * boardKey first, then the mapping table. The power button's edges from Qt's events and from the X
 * server meet in powerButton, which passes on changes of state only. Stick, lid and charger are
 * toggled from the state the board shows at that moment, with no flag kept here.
 */
#include "simdisplay/DesktopKeypad.h"

#include "platform/DevicePaths.h"
#include "platform/Gpio.h"
#include "platform/Root.h"
#include "simboard/SimBoard.h"
#include "simboard/SimGauge.h"
#include "simboard/SimGpio.h"
#include "simboard/SimScenario.h"
#include "simboard/UsbStick.h"
#include "simdisplay/XcbPowerButton.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quellmar::sim {

// No keypad key may also stand as a desktop key here: the rewritten event passes the filter again
// and would be rewritten once more.
const DesktopKeypad::Mapping DesktopKeypad::c_Mappings[2] = {
    {Qt::Key_Insert, Qt::Key_F13, "Record"},
    {Qt::Key_Home, Qt::Key_MediaPlay, "Caliper"},
};

int DesktopKeypad::keypadKey(int desktopKey)
{
    for (const Mapping& mapping : c_Mappings)
        if (mapping.desktopKey == desktopKey)
            return mapping.keypadKey;
    return desktopKey;
}

DesktopKeypad::DesktopKeypad(QObject* parent, SimBoard* board)
    : QObject(parent)
    , m_Board(board)
    , m_PowerButtonRelease(new QTimer(this))
{
    m_PowerButtonRelease->setSingleShot(true);
    m_PowerButtonRelease->setInterval(c_RepeatGapMs);
    connect(m_PowerButtonRelease, &QTimer::timeout, this, [this] { powerButton(false); });
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (m_Board && QGuiApplication::platformName() == QLatin1String("xcb"))
        m_XcbPowerButton = XcbPowerButton::create(
            [this](bool pressed, int64_t stampNs) { powerButton(pressed, stampNs); }, c_RepeatGapMs);
}

// Defined here, where XcbPowerButton is complete, as the unique_ptr's deleter needs it.
DesktopKeypad::~DesktopKeypad() = default;

bool DesktopKeypad::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (boardKey(*key))
        return true;
    const int keypad = keypadKey(key->key());
    if (keypad == key->key())
        return false;
    // The keypad's key in place of the desktop's, to the same receiver; the
    // copy passes this filter again unchanged.
    QKeyEvent copy(key->type(), keypad, key->modifiers(), QKeySequence(keypad).toString(QKeySequence::PortableText),
                   key->isAutoRepeat(), ushort(key->count()));
    QCoreApplication::sendEvent(watched, &copy);
    return true;
}

} // namespace quellmar::sim

namespace quellmar::sim {

std::string DesktopKeypad::stickMountPoint()
{
    const char* named = std::getenv(c_SimUsbStickVariable);
    // An empty variable counts as unset. A named folder is used as given, not below the root.
    return named && *named ? std::string(named) : rootPath(c_DeviceStickMountPoint);
}

bool DesktopKeypad::boardKey(const QKeyEvent& key)
{
    if (!m_Board ||
        (key.key() != c_PowerButtonKey && key.key() != c_UsbStickKey && key.key() != c_LidKey &&
         key.key() != c_ChargerKey))
        return false;
    const bool press = key.type() == QEvent::KeyPress;
    if (key.key() == c_PowerButtonKey) {
        // The button's line stays low from the first press to the last
        // release: a press within the gap after a release makes it a
        // repeat.
        if (press) {
            // A release at 0 ms followed by a press at 5 ms makes no edge: the timer is stopped
            // and m_PowerButtonDown is still true. Without that press the rising edge comes after
            // 100 ms.
            m_PowerButtonRelease->stop();
            powerButton(true);
        } else if (!key.isAutoRepeat()) {
            m_PowerButtonRelease->start();
        }
    } else if (press && !key.isAutoRepeat()) {
        // A held key moves the stick, the lid or the charger once.
        if (key.key() == c_UsbStickKey)
            toggleStick();
        else if (key.key() == c_LidKey)
            toggleLid();
        else
            toggleCharger();
    }
    return true;
}

// m_Board is not tested because the callers, boardKey with its release timer and the X callback,
// get here only with a board.
void DesktopKeypad::powerButton(bool pressed, int64_t stampNs)
{
    if (pressed == m_PowerButtonDown)
        return;
    m_PowerButtonDown = pressed;
    if (SimGpioChip* chip = m_Board->gpio().chip(c_GpioChip1Node))
        chip->pushEdge(c_PowerButtonLine, pressed ? GpioEdge::Falling : GpioEdge::Rising, stampNs);
}

void DesktopKeypad::toggleStick()
{
    // The mount table below the root says whether the stick is in.
    std::ifstream mounts(rootPath(c_MountsFile));
    std::stringstream text;
    text << mounts.rdbuf();
    // The space after the node's name keeps it from matching a longer name, such as one ending in
    // 10 for one ending in 1. A table that cannot be read gives empty text and counts as
    // unplugged.
    const bool plugged = text.str().find(std::string(c_UsbPartitionNode) + " ") != std::string::npos;
    if (plugged) {
        unplugUsbStick(*m_Board);
        fputs("Simulated board: USB stick pulled out\n", stderr);
    } else {
        // The stick brought is of the kind the scenario names now.
        applyStickScenario(*m_Board);
        const std::string mountPoint = stickMountPoint();
        plugUsbStick(*m_Board, mountPoint);
        const MediumKind kind = m_Board->stickKind();
        // The temporary strings live until the end of the whole call, so their c_str() pointers
        // stay valid for fprintf.
        fprintf(stderr, "Simulated board: USB stick plugged in at %s%s%s\n", mountPoint.c_str(),
                kind.readOnly ? " (read-only)" : "",
                kind.sizeBytes ? (" (" + std::to_string(kind.sizeBytes / 1024) + " KiB)").c_str() : "");
    }
}

void DesktopKeypad::toggleLid()
{
    SimGpioChip* chip = m_Board->gpio().chip(c_GpioChip1Node);
    if (!chip)
        return;
    // Level 0 is the open lid, so the key closes it then and opens it otherwise.
    const bool close = chip->level(c_LidSensorLine) == 0;
    closeLid(*m_Board, close);
    fputs(close ? "Simulated board: lid closed\n" : "Simulated board: lid opened\n", stderr);
}

void DesktopKeypad::toggleCharger()
{
    SimGauge* gauge = boardGauge(*m_Board);
    if (!gauge)
        return;
    // The gauge's own state decides, so the key reverses a change made by other code too.
    const bool plug = !gauge->charging();
    plugCharger(*m_Board, plug);
    fputs(plug ? "Simulated board: charger plugged in\n" : "Simulated board: charger pulled out\n", stderr);
}

} // namespace quellmar::sim
