#include "menus/DevelopmentMenu.h"

#include "menus/DialogOpenActionHandler.h"
#include "pages/SettingsInfoDialog.h"
#include "settings/Settings.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitServices.h"

#include <QKeyEvent>
#include <QMetaEnum>

namespace {

constexpr SettingKey c_SequenceSetting = SettingName::DevelopmentMenuSequence;

bool isModifierKey(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

} // namespace

QList<Qt::Key> DevelopmentMenu::defaultRevealSequence()
{
    // Gain+, Gain-, Gain+, Gain-, Select as the bar receives them: outside
    // live scanning both variants hand the gain keys on as Right and Left
    // (swapped by the Lite's KeyFlipRightLeft), and the Pro's own arrow keys
    // type it too.
    return {Qt::Key(Quellmar::Key_Right), Qt::Key(Quellmar::Key_Left), Qt::Key(Quellmar::Key_Right),
            Qt::Key(Quellmar::Key_Left), Qt::Key(Quellmar::Key_Select)};
}

QList<Qt::Key> DevelopmentMenu::revealSequence()
{
    // A catalogue may leave the setting out: the built-in sequence then.
    Settings* settings = Settings::Instance();
    const SettingKey name = c_SequenceSetting;
    SettingsObject* setting = settings->contains(name) ? settings->getSetting(name) : nullptr;
    // The shipped catalogue leaves it empty: the built-in sequence, quietly.
    if (!setting || setting->getCurrentOption().toString().trimmed().isEmpty())
        return defaultRevealSequence();
    const QMetaEnum keys = QMetaEnum::fromType<Quellmar::KeyCodes>();
    QList<Qt::Key> sequence;
    for (const QString& name : setting->getCurrentOption().toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int key = keys.keyToValue(name.trimmed().toLatin1().constData(), &ok);
        if (!ok || key == Quellmar::Key_None) {
            sequence.clear();
            break;
        }
        sequence << Qt::Key(key);
    }
    if (sequence.size() != defaultRevealSequence().size()) {
        LOGW << c_SequenceSetting.toString() << " is not five keypad keys; the built-in sequence stays";
        return defaultRevealSequence();
    }
    return sequence;
}

DevelopmentMenu::DevelopmentMenu(QWidget* parent)
    : BaseMenu(QStringLiteral("Development"), parent, Quellmar::Key_None)
    , m_revealSequence(revealSequence())
{
    setObjectName(title());
    m_bottomButtonBar = getBottomButtonBar();
    if (QWidget* window = getMainWindow()) {
        // The test and engineering dialogs of other subsystems are added by
        // the shell as they come; the kit's own entries are these.
        addAction(new DialogOpenAction<SettingsInfoDialog>(QStringLiteral("Settings Info"), QString(), window, this, -1,
                                                           Quellmar::Key_None));
        QAction* maintenance = addAction(QStringLiteral("Maintenance"));
        maintenance->setShortcut(QKeySequence());
        connect(maintenance, &QAction::triggered, this, [] {
            if (KitPower* power = KitServices::Instance()->power())
                power->maintenanceReboot();
        });
        auto* shutdown = new QAction(QStringLiteral("Shutdown"), this);
        addAction(shutdown);
        connect(shutdown, &QAction::triggered, this, [] {
            if (KitPower* power = KitServices::Instance()->power())
                power->shutdown();
        });
    } else {
        LOGE << "Couldn't find MainWindow!";
    }
    menuAction()->setVisible(false);
    if (m_bottomButtonBar)
        watchBar(true);
    else
        LOGE << "Could not find the BottomButtonBar!";
}

void DevelopmentMenu::watchBar(bool on)
{
    QList<QObject*> watched{m_bottomButtonBar};
    for (ButtonBarPushButton* button : m_bottomButtonBar->findChildren<ButtonBarPushButton*>())
        watched << button;
    for (QObject* object : watched) {
        if (on)
            object->installEventFilter(this);
        else
            object->removeEventFilter(this);
    }
}

void DevelopmentMenu::reveal(bool announce)
{
    menuAction()->setVisible(true);
    if (announce) {
        BaseNotifier::toast(QStringLiteral("Development menu added"), KitServices::Instance()->mainWindow(), 2000)
            ->show();
        m_bottomButtonBar->focusFirstButton();
    }
    watchBar(false);
}

bool DevelopmentMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // A press a button does not take travels on to the bar: one press.
        if (watched == m_bottomButtonBar && event == m_lastButtonEvent) {
            m_lastButtonEvent = nullptr;
            return QObject::eventFilter(watched, event);
        }
        m_lastButtonEvent = watched == m_bottomButtonBar ? nullptr : event;
        const auto key = Qt::Key(static_cast<QKeyEvent*>(event)->key());
        // A modifier on its own is no keypad key: a desktop keyboard sends
        // Shift before the "+" that stands for Gain +.
        if (isModifierKey(key))
            return QObject::eventFilter(watched, event);
        while (m_pressedKeys.size() >= m_revealSequence.size() && !m_pressedKeys.isEmpty())
            m_pressedKeys.removeFirst();
        m_pressedKeys << key;
        if (!m_revealSequence.isEmpty() && key == m_revealSequence.last() && m_pressedKeys == m_revealSequence) {
            reveal(true);
            menuAction()->activate(QAction::Trigger);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Show && m_firstShow) {
        m_firstShow = false;
        if (SettingsObject* debug = Settings::Instance()->getSetting(SettingName::DebugMode)) {
            QAction* entry = addAction(QStringLiteral("Debug Mode"));
            entry->setShortcut(QKeySequence());
            entry->setCheckable(true);
            connect(entry, &QAction::triggered, debug, [debug](bool on) { debug->set(on ? 1 : 0); });
            if (debug->get() == 1) {
                const bool blocked = entry->blockSignals(true);
                entry->setChecked(true);
                entry->blockSignals(blocked);
                reveal(false);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
