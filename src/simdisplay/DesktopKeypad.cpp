#include "simdisplay/DesktopKeypad.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace quellmar::sim {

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

DesktopKeypad::DesktopKeypad(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool DesktopKeypad::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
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
