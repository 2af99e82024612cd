// What the workflow tests share: a host that plays the main window (the
// system state, the AI switch, the busy indicator, the boxes and the
// event-filter stack, each recorded), and a settings registry holding the
// settings the workflows read and write, bound as the catalogues bind them.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Quellmar.h"
#include "settings/Settings.h"
#include "settings/SettingsFactory.h"
#include "settings/StringSettingsObject.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QDialog>
#include <QGraphicsScene>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

// The main window as the framework sees it. The system state changes when
// the test says (or, asked for Normal, on the next event-loop pass).
class FakeWorkflowHost : public QObject, public WorkflowHost {
    Q_OBJECT

public:
    QWidget* getMainWindow() override { return nullptr; }
    bool hasStateMachine() override { return withStateMachine; }
    Quellmar::SystemStateId currentSystemState() override { return state; }
    void transitionTo(Quellmar::SystemStateId target) override
    {
        transitions << target;
        if (followTransitions)
            QMetaObject::invokeMethod(
                this, [this, target] { enter(target); }, Qt::QueuedConnection);
    }
    QMetaObject::Connection onSystemStateChanged(QObject* context,
                                                 std::function<void(Quellmar::SystemStateId)> slot) override
    {
        return connect(this, &FakeWorkflowHost::stateEntered, context, slot);
    }
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker) override
    {
        disclaimers << model;
        if (model == Quellmar::KelbryModel::None)
            return true;
        if (disclaimerDuring)
            disclaimerDuring(tracker);
        return acceptDisclaimer;
    }
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override
    {
        aiSwitches << model;
        return loadModel || model == Quellmar::KelbryModel::None;
    }
    QDialog* showBusyIndicator(const QString& title, const QString& text) override
    {
        busyTexts << title + ": " + text;
        auto* busy = new QDialog;
        busy->setAttribute(Qt::WA_DeleteOnClose, false);
        busyDialogs << busy;
        busy->show();
        return busy;
    }
    void showCritical(const QString& title, const QString& text) override { criticals << title + ": " + text; }
    void toastWarning(const QString& text, int ms) override { toasts << text + " " + QString::number(ms); }
    void installEventFilter(QObject* filter) override { filters << filter; }
    void removeEventFilter(QObject* filter) override { filters.removeAll(filter); }
    SystemStateMachine* getFsm() override { return nullptr; }
    QGraphicsScene* getScene() override { return withScene ? &scene : nullptr; }
    Recording* getRecording() override { return recording; }
    BaseModel* getModel() override { return model; }

    void enter(Quellmar::SystemStateId next)
    {
        state = next;
        emit stateEntered(next);
    }
    // Shown and not yet hidden.
    int liveBusyIndicators() const
    {
        int live = 0;
        for (const auto& busy : busyDialogs)
            live += busy && !busy->isHidden() ? 1 : 0;
        return live;
    }

    bool withStateMachine = true;
    bool followTransitions = true;
    bool withScene = true;
    bool acceptDisclaimer = true;
    bool loadModel = true;
    std::function<void(QPointer<QDialog>*)> disclaimerDuring;
    Quellmar::SystemStateId state = Quellmar::SystemStateId::Normal;
    QList<Quellmar::SystemStateId> transitions;
    QList<Quellmar::KelbryModel> disclaimers;
    QList<Quellmar::KelbryModel> aiSwitches;
    QStringList busyTexts;
    QList<QPointer<QDialog>> busyDialogs;
    QStringList criticals;
    QStringList toasts;
    QList<QObject*> filters;
    QGraphicsScene scene;
    Recording* recording = nullptr;
    BaseModel* model = nullptr;

signals:
    void stateEntered(Quellmar::SystemStateId state);
};

// Where the "KelbryModel" setting's binding applies a value: the main
// window's AI switch, recorded.
class FakeAiSwitch : public QObject {
    Q_OBJECT

public:
    bool setModel(Quellmar::KelbryModel model)
    {
        applied << model;
        return true;
    }
    QList<Quellmar::KelbryModel> applied;
};

// The settings the workflows use, registered as their catalogues register
// them: "Workflow" bound to the manager, "KelbryModel" to the AI switch.
class WorkflowSettingsFactory : public SettingsFactory {
public:
    WorkflowSettingsFactory(WorkflowManager* manager, FakeAiSwitch* ai)
        : SettingsFactory(SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, 0)
        , m_Manager(manager)
        , m_Ai(ai)
    {
    }
    void initFactory() override
    {
        QStringList labels;
        for (int id = 0; id <= 2; ++id)
            labels << Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId(id));
        registerEnumSetting<const Quellmar::WorkflowId&, WorkflowManager>(
            QStringLiteral("Workflow"), labels, m_Manager, &WorkflowManager::setActiveWorkflow, false, -1);
        registerEnumSetting<Quellmar::KelbryModel, FakeAiSwitch>(QStringLiteral("KelbryModel"), m_Ai,
                                                                 &FakeAiSwitch::setModel);
        registerSetting(QStringLiteral("DebugMode"), false, -1);
        registerSetting<StringSettingsObject>(QStringLiteral("GUID"), false, -1);
        registerSetting<StringSettingsObject>(QStringLiteral("PalvekSsid"), false, -1);
        registerSetting(QStringLiteral("PalvekUIFontPixelSize"), false, -1);
    }

private:
    WorkflowManager* m_Manager;
    FakeAiSwitch* m_Ai;
};

inline const QByteArray c_WorkflowCatalogue = R"({
    "Workflow": { "enabled": true, "default": "None" },
    "KelbryModel": { "enabled": true, "default": "None" },
    "DebugMode": { "enabled": true, "default": 0, "min": 0, "max": 1, "step": 1 },
    "GUID": { "enabled": true, "options": [""], "default": "" },
    "PalvekSsid": { "enabled": true, "options": [""], "default": "" },
    "PalvekUIFontPixelSize": { "enabled": true, "default": 28, "min": 8, "max": 96, "step": 1 }
})";

// A registry of its own, made the process's, with the catalogue loaded.
struct WorkflowSettings {
    WorkflowSettings(TestRoot& root, WorkflowManager* manager, FakeAiSwitch* ai)
        : settings(Settings::Environment())
    {
        Settings::setInstance(&settings);
        loaded =
            settings.loadSettings(root.writeFile(QStringLiteral("/catalogues/workflow.jsonc"), c_WorkflowCatalogue),
                                  std::make_unique<WorkflowSettingsFactory>(manager, ai));
    }
    ~WorkflowSettings() { Settings::setInstance(nullptr); }

    Settings settings;
    bool loaded = false;
};
