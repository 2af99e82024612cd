#include "ShellSoftKeyBar.h"

#include "MainWindow.h"
#include "ShellServices.h"
#include "admindialogs/UBootEnvDialog.h"
#include "aidialogs/AiStatsDialog.h"
#include "aidialogs/AiTestDialog.h"
#include "connectivity/BluetoothRelayService.h"
#include "core/Log.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/CfgDumpDialog.h"
#include "engineering/EngineeringHost.h"
#include "engineering/IdleCaptureDialog.h"
#include "engineering/KeyPadTestDialog.h"
#include "engineering/LuaScriptsDialog.h"
#include "engineering/PowerTestDialog.h"
#include "menus/DevelopmentMenu.h"
#include "menus/DialogOpenActionHandler.h"
#include "menus/SettingsMenu.h"
#include "models/BaseModel.h"
#include "pages/ScanDialog.h"
#include "servicetests/ProbeTestDialog.h"
#include "servicetests/ServiceTestDialog.h"
#include "servicetests/WaveletTestDialog.h"
#include "servicetests/WifiTestDialog.h"
#include "settingsdialogs/VariantSettingsDialogs.h"
#include "statemachine/SystemState.h"
#include "statemachine/SystemStateMachine.h"
#include "varnisk/CtrlVarnisk.h"
#include "widgets/BaseButtonBar.h"
#include "wireless/WifiSettingsDialog.h"

#include <QDialog>
#include <QPointer>

#include <memory>

ShellSoftKeyBar::ShellSoftKeyBar(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
    , m_RemoteAccess(window)
{
}

QWidget* ShellSoftKeyBar::create(int modelId)
{
    const bool pro = modelId == BaseModel::PRO;
    auto* bar = new BaseButtonBar(QStringLiteral("BottomButtonBar"), m_Window);

    QAction* bluetooth = nullptr;
    if (BluetoothRelayService* relay = m_Services.getBluetoothRelayService())
        bluetooth = relay->createDialogAction(bar, m_Window, Quellmar::Key_F2);
    // No adapter (the desktop has none) is not a fault of the bar: a warning.
    if (bluetooth)
        bluetooth->setText(QStringLiteral("Bluetooth"));
    else
        LOGW << "Failed to create Bluetooth menu action!";

    const SettingsMenu::SubMenus entries = pro ? SettingsMenu::SubMenus(0x7F) : SettingsMenu::SubMenus(0x17F);
    auto* settings = new SettingsMenu(QStringLiteral("Settings"), bar, Quellmar::Key_F4, entries);
    if (pro)
        settings->addAction(new DialogOpenAction<QyrProKeyboardSettingsDialog>(QStringLiteral("Keyboard"), QString(),
                                                                               m_Window, settings));
    else
        settings->addAction(new DialogOpenAction<QyrLiteKeyboardSettingsDialog>(QStringLiteral("Keyboard"), QString(),
                                                                                m_Window, settings));
    QAction* wifiEntry = nullptr;
    if (!pro) {
        wifiEntry = new DialogOpenAction<WifiSettingsDialog>(QStringLiteral("WiFi"), QString(), m_Window, settings);
        settings->addAction(wifiEntry);
        if (BaseModel::getBaseModelId() == BaseModel::LITE) {
            wifiEntry->setEnabled(CtrlVarnisk::isDisplayPortConnected());
            QObject::connect(CtrlVarnisk::Instance(), &CtrlVarnisk::notifyR5Hpd, wifiEntry, &QAction::setEnabled);
        }
    }
    auto* eject = new QAction(QStringLiteral("Eject"), settings);
    eject->setVisible(false);
    eject->setEnabled(false);
    settings->addAction(eject);
    auto* development = new DevelopmentMenu(settings);
    settings->addMenu(development);
    addDevelopmentEntries(development, pro);

    auto* scan =
        new DialogOpenAction<ScanDialog>(QStringLiteral("Scan"), QString(), m_Window, m_Window, -1, Quellmar::Key_F1);
    QAction* third = nullptr;
    if (pro) {
        third = new DialogOpenAction<WifiSettingsDialog>(QStringLiteral("WiFi"), QString(), m_Window, m_Window, -1,
                                                         Quellmar::Key_F3);
    } else {
        third = new QAction(QStringLiteral("Review"), bar);
        QObject::connect(third, &QAction::triggered, bar, [this] {
            if (!m_Services.getStateMachine())
                return;
            LOGD << "Trigger transition to review state";
            m_Window->transitionTo(Quellmar::Review, Quellmar::Menu);
        });
    }
    auto* back = new QAction(QStringLiteral("Back"), bar);
    if (!bar->setBaseActions({scan, bluetooth, third, settings->createAction(), back})) {
        LOGE << "Error adding default actions";
        bar->deleteLater();
        return nullptr;
    }
    QList<DialogOpenActionHandler*> openers = settings->findChildren<DialogOpenActionHandler*>();
    for (QAction* action : {static_cast<QAction*>(scan), bluetooth, third})
        if (auto* opener = qobject_cast<DialogOpenActionHandler*>(action))
            openers << opener;
    closeWithTheirState(bar, openers);
    return bar;
}

void ShellSoftKeyBar::closeWithTheirState(BaseButtonBar* bar, const QList<DialogOpenActionHandler*>& openers)
{
    SystemStateMachine* fsm = m_Services.getStateMachine();
    if (!fsm)
        return;
    // The dialogs the bar opened, each with the state it was opened in. The
    // menu mode closes its dialogs as it is left, but a soft key that
    // reached the bar in another state (after Review was entered and left
    // remotely, on the Lite) left its dialog over live scanning, where
    // Freeze did not close it.
    struct Opened {
        QPointer<QDialog> dialog;
        Quellmar::SystemStateId state;
    };
    auto opened = std::make_shared<QList<Opened>>();
    for (DialogOpenActionHandler* opener : openers)
        QObject::connect(opener, &QAction::triggered, bar, [opener, fsm, opened] {
            if (QDialog* dialog = opener->getDialog())
                opened->append({dialog, fsm->getCurrentStateId()});
        });
    // Closed as that state is left, before the next one is entered: a dialog
    // closed once live scanning had begun (the help left by its Back or a
    // remote command, a soft key having opened Scan Settings over it) gave
    // the keypad to the bar's first button, where Freeze froze nothing and
    // Select opened the dialog again.
    // Every state of the tree, sub-states (the menu mode, the replays) too.
    for (SystemState* state : fsm->findChildren<SystemState*>())
        QObject::connect(state, &QState::exited, bar, [opened, left = state->getId()] {
            const QList<Opened> all = *opened;
            opened->clear();
            for (const Opened& entry : all) {
                if (entry.dialog && entry.dialog->isVisible() && entry.state == left) {
                    LOGD << "Closing " << entry.dialog->objectName() << " as the state it was opened in is left";
                    entry.dialog->close();
                } else if (entry.dialog) {
                    opened->append(entry);
                }
            }
        });
    QObject::connect(fsm, &SystemStateMachine::stateChanged, bar, [opened](const Quellmar::SystemStateId& now) {
        const QList<Opened> all = *opened;
        opened->clear();
        for (const Opened& entry : all) {
            if (!entry.dialog || !entry.dialog->isVisible())
                continue;
            if (entry.state == now) {
                opened->append(entry);
                continue;
            }
            LOGD << "Closing " << entry.dialog->objectName() << " with the state it was opened in";
            entry.dialog->close();
        }
    });
}

void ShellSoftKeyBar::addDevelopmentEntries(DevelopmentMenu* development, bool pro)
{
    // The menu's order: the hardware, keypad and AI tests before the kit's
    // own "Settings Info", the engineering tools between it and
    // "Maintenance", the variant's advanced page and the remote access
    // after the kit's "Shutdown".
    QAction* settingsInfo = nullptr;
    QAction* maintenance = nullptr;
    for (QAction* action : development->actions()) {
        if (action->text() == QLatin1String("Settings Info"))
            settingsInfo = action;
        else if (action->text() == QLatin1String("Maintenance"))
            maintenance = action;
    }
    const QList<QAction*> tests{
        new DialogOpenAction<PowerTestDialog>(QStringLiteral("Power"), QString(), m_Window, development),
        new DialogOpenAction<WifiTestDialog>(QStringLiteral("Wifi Testing"), QString(), m_Window, development),
        new DialogOpenAction<LuaScriptsDialog>(QStringLiteral("Lua Test Modes"), QString(), m_Window, development),
        new DialogOpenAction<KeyPadTestDialogQyrLite>(QStringLiteral("Lite Keypad Test"), QString(), m_Window,
                                                      development),
    };
    development->insertActions(settingsInfo, tests);
    // The Pro's keypads exist on the Pro only.
    if (pro)
        development->insertAction(settingsInfo,
                                  new DialogOpenAction<KeyPadTestDialogQyrPro>(QStringLiteral("Pro Keypad Test"),
                                                                               QString(), m_Window, development));
    const QList<QAction*> services{
        new DialogOpenAction<AiTestDialog>(QStringLiteral("AI Test"), QString(), m_Window, development),
        new DialogOpenAction<AiStatsDialog>(QStringLiteral("AI Stats"), QString(), m_Window, development),
        new DialogOpenAction<ProbeTestDialog>(QStringLiteral("Probe Test"), QString(), m_Window, development),
        new DialogOpenAction<ServiceTestDialog>(QStringLiteral("Service Tests"), QString(), m_Window, development),
    };
    development->insertActions(settingsInfo, services);
    auto* screenshots = new QAction(QStringLiteral("Generate Screenshots"), development);
    QObject::connect(screenshots, &QAction::triggered, development,
                     [] { BaseScreenshotGenerator::create(EngineeringServices::Instance()->host())->start(); });
    const QList<QAction*> tools{
        new DialogOpenAction<UBootEnvDialog>(QStringLiteral("U-Boot Env"), QString(), m_Window, development),
        new DialogOpenAction<IdleCaptureDialog>(QStringLiteral("Idle Capture"), QString(), m_Window, development),
        new DialogOpenAction<CfgDumpDialog>(QStringLiteral("Config Dump"), QString(), m_Window, development),
        new DialogOpenAction<WaveletTestDialog>(QStringLiteral("Wavelet Test"), QString(), m_Window, development),
        screenshots,
    };
    development->insertActions(maintenance, tools);
    if (pro)
        development->addAction(new DialogOpenAction<QyrProAdvancedSettingsDialog>(QStringLiteral("QYR Pro"), QString(),
                                                                                  m_Window, development));
    else
        development->addAction(new DialogOpenAction<QyrLiteAdvancedSettingsDialog>(QStringLiteral("QYR Lite"),
                                                                                   QString(), m_Window, development));
    m_RemoteAccess.addRemoteAccessEntry(development);
}
