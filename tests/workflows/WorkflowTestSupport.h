// What the workflow tests share: a host that plays the main window (the
// system state, the AI switch, the busy indicator, the boxes and the
// event-filter stack, each recorded), and a settings registry over the
// shipped catalogues the workflows read and write.
#pragma once

#include "FakeAiHost.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/AiSettingsFactory.h"
#include "catalogues/CatalogueHost.h"
#include "catalogues/MiscSettingsFactory.h"
#include "core/Quellmar.h"
#include "core/Resources.h"
#include "settings/Settings.h"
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
    QGraphicsScene* getScene() override { return withScene ? &scene : nullptr; }
    bool hasOpenDialogs() override { return openDialogs; }
    bool isDisplayPresent() override { return displayPresent; }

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
    bool openDialogs = false;
    bool displayPresent = true;

signals:
    void stateEntered(Quellmar::SystemStateId state);
};

// The main window as the miscellaneous catalogue sees it: a clock that
// shows nothing.
class FakeWorkflowCatalogueHost : public CatalogueHost {
public:
    void setFormat24h(bool) override { }
};

// A registry of its own, made the process's, with the shipped miscellaneous
// and AI catalogues loaded by their own factories, as the shell loads them:
// "Workflow" bound to the manager, "KelbryModel" to the AI host. The
// recorder, when given, is the one the recording settings drive.
struct WorkflowSettings {
    WorkflowSettings(WorkflowManager* manager, KelbryManager* kelbry, Recording* recording = nullptr)
        : settings(Settings::Environment())
    {
        ai.kelbry = kelbry;
        ai.relayClaimsOf(manager);
        Settings::setInstance(&settings);
        loaded =
            settings.loadSettings(Quellmar::cataloguePath(MiscSettingsFactory::SettingsFile),
                                  std::make_unique<MiscSettingsFactory>(miscTargets(manager, kelbry, recording))) &&
            settings.loadSettings(Quellmar::cataloguePath(AiSettingsFactory::SettingsFile),
                                  std::make_unique<AiSettingsFactory>(&ai, ai.targets()));
    }
    ~WorkflowSettings() { Settings::setInstance(nullptr); }

    // The manager, the facade and the recorder as the composition hands
    // them; no grid, variant or state machine, so the settings bound to
    // those stay unregistered, as the factory reports.
    MiscSettingsFactory::Targets miscTargets(WorkflowManager* manager, KelbryManager* kelbry, Recording* recording)
    {
        MiscSettingsFactory::Targets targets;
        targets.recording = recording;
        targets.workflows = manager;
        targets.kelbry = kelbry;
        targets.host = &host;
        return targets;
    }

    Settings settings;
    FakeAiHost ai;
    FakeWorkflowCatalogueHost host;
    bool loaded = false;
};
