#include "dialogs/BoxHold.h"

#include "core/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QVector>
#include <QWidget>

namespace {

// The holds that stand and the deferred deletes that wait for them (the
// GUI thread's alone: widgets live there, and its deferred deletes are the
// ones a box's loop runs).
class Holds : public QObject {
public:
    int standing = 0;
    QVector<QPointer<QObject>> waiting;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::DeferredDelete || !BoxHold::holds(watched))
            return false;
        if (!waiting.contains(QPointer<QObject>(watched))) {
            LOGD << "Delete of " << watched->metaObject()->className() << " waits for the box";
            waiting.append(watched);
        }
        return true;
    }
};

Holds& standingHolds()
{
    static Holds* const instance = new Holds;
    return *instance;
}

} // namespace

BoxHold::BoxHold()
{
    Holds& all = standingHolds();
    if (all.standing++ == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(&all);
}

BoxHold::~BoxHold()
{
    Holds& all = standingHolds();
    if (--all.standing > 0)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(&all);
    // From here deleteLater() runs when the loop the box was opened from
    // next turns, after the code that opened it has returned.
    const QVector<QPointer<QObject>> waiting = all.waiting;
    all.waiting.clear();
    for (const QPointer<QObject>& object : waiting)
        if (object)
            object->deleteLater();
}

bool BoxHold::holds(const QObject* object)
{
    return object && object->isWidgetType() && running();
}

bool BoxHold::running()
{
    return standingHolds().standing > 0;
}

BoxSoftKeys::BoxSoftKeys(QWidget* box)
    : m_Box(box)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

BoxSoftKeys::~BoxSoftKeys()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool BoxSoftKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Wherever it was sent while the box is the modal window on top: to
    // the box, or on to the bar.
    Q_UNUSED(watched)
    return key >= Qt::Key_F1 && key <= Qt::Key_F5 && QApplication::activeModalWidget() == m_Box;
}
