// What the catalogue tests share: a main window stand-in with every object
// the catalogues drive, and the shipped catalogue table.
#pragma once

#include "FakeAiHost.h"
#include "FakeModelHost.h"
#include "TestRoot.h"
#include "catalogues/AiSettingsFactory.h"
#include "catalogues/BatterySettingsFactory.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "catalogues/CaliperSettingsFactory.h"
#include "catalogues/CatalogueHost.h"
#include "catalogues/DisplaySettingsFactory.h"
#include "catalogues/DunlithStreamSettingsFactory.h"
#include "catalogues/MiscSettingsFactory.h"
#include "catalogues/ModelSettingsFactories.h"
#include "catalogues/NV12OptionCfg.h"
#include "catalogues/ReplaySettingsFactory.h"
#include "catalogues/ReplaySettingsTarget.h"
#include "catalogues/SystemMonitorSettingsFactory.h"
#include "connectivity/DunlithStreamControl.h"
#include "coral/KelbryManager.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/SystemMonitor.h"
#include "workflows/WorkflowManager.h"

#include <QGraphicsRectItem>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Gives the catalogue tests objects for the settings to act on, some real and some fakes that
// record what they are handed. FakeHost owns them, and shippedCatalogues() pairs each catalogue
// file with a function that builds its factory over such a host. A setting applied through a
// factory thus ends in the host, where a test can read what a fake recorded from its public
// fields. The factories get addresses inside the host, so the host has to outlive them.
class TestModel : public BaseModel {
public:
    TestModel()
        : BaseModel(LITE, QStringLiteral("Test"), nullptr, Visible, nullptr)
    {
    }
    QWidget* createBottomButtonBar() override { return nullptr; }
    QCursor getDefaultCursor() override { return QCursor(Qt::ArrowCursor); }
    bool isDisplayPresent() override { return true; }
};

// Keeps the last accepted value in place of driving a display. Both capability answers are plain
// fields that a test can switch off.
class FakeOutputs : public DisplayOutputs {
public:
    bool hasVideoOutput() const override { return videoOutput; }
    // Refuses values outside 0 to 100 and keeps the old one: after 40, a call with 101 returns
    // false and lcd is still 40.
    bool setLCDBrightness(int percent) override
    {
        if (percent < 0 || percent > 100)
            return false;
        lcd = percent;
        return true;
    }
    bool hasCompositor() const override { return compositor; }
    bool setChromaRed(int red) override
    {
        chromaRed = red;
        return true;
    }
    bool setChromaBlue(int blue) override
    {
        chromaBlue = blue;
        return true;
    }
    // Keeps only the label, so two configurations with the same label look alike here.
    bool setNV12Config(const NV12OptionCfg& config) override
    {
        nv12Label = config.getLabel();
        return true;
    }

    bool videoOutput = true;
    bool compositor = true;
    // Not a value the setter accepts, so -1 means that no brightness was set.
    int lcd = -1;
    int chromaRed = 0;
    int chromaBlue = 0;
    QString nv12Label;
};

// Every object a catalogue binds to, as the main window would own them.
// Stands for the live-scanning state: what the deep power-down settings
// last handed it.
class FakePowerDownTimer : public QObject, public DeepPowerDownTimer {
    Q_OBJECT
    Q_INTERFACES(DeepPowerDownTimer)

public:
    using QObject::QObject;
    void setDeepPowerDownTimeout(const float& value) override { minutes = value; }
    void setDeepPowerDownEnabled(const bool& value) override { enabled = value; }

    float minutes = -1;
    bool enabled = false;
};

// Stands for the review state: what the replay settings last handed it.
class FakeReviewState : public QObject, public ReplaySettingsTarget {
    Q_OBJECT
    Q_INTERFACES(ReplaySettingsTarget)

public:
    using QObject::QObject;
    bool setReplayImageDuration(int seconds) override
    {
        imageDuration = seconds;
        return true;
    }
    // An int rather than a bool, stored unchanged, so the -1 start value stays distinct from 0 and
    // 1.
    bool setReplayStatusEnabled(int value) override
    {
        statusEnabled = value;
        return true;
    }

    int imageDuration = -1;
    int statusEnabled = -1;
};

class FakeHost : public CatalogueHost {
public:
    // The count tells a repeated call with the same value from no call, which clock24h alone
    // cannot show.
    void setFormat24h(bool format24h) override
    {
        clock24h = format24h;
        ++clockCalls;
    }

    // What the composition hands the miscellaneous catalogue, with the
    // recorder the test chooses.
    MiscSettingsFactory::Targets misc(Recording* recorder)
    {
        // Apart from the recorder, every target lies in this host, so the result is good only
        // while the host lives. The host passes itself too, for setFormat24h().
        MiscSettingsFactory::Targets targets;
        targets.recording = recorder;
        targets.tagItem = &tagItem;
        targets.grid = &grid;
        targets.model = &model;
        targets.deepPowerDown = normal;
        targets.workflows = &workflows;
        targets.kelbry = &kelbry;
        targets.host = this;
        return targets;
    }

    // Both states are children of fsm, which deletes them, so nothing else may. The parent link
    // also matters to the replay catalogue: its factory gets &fsm, not review. The body runs after
    // all members are built, so fsm and workflows are ready for use here.
    FakeHost()
    {
        normal = new FakePowerDownTimer(&fsm);
        review = new FakeReviewState(&fsm);
        // A plain workflow under the beef id: the choice activates it.
        workflows.registerWorkflow(
            Quellmar::WorkflowId::BeefWorkflow,
            [](WorkflowManager* manager) { return new Workflow(Quellmar::WorkflowId::BeefWorkflow, manager); }, {}, {});
    }

    BluetoothIconItem icon;
    GridItem grid;
    TestModel model;
    FakeOutputs outputs;
    Recording recording;
    RfidTagItem tagItem;
    CaliperDrawingConfig caliper{nullptr};
    Battery battery;
    SystemMonitor monitor;
    DunlithStreamControl stream;
    QObject fsm;
    // Declared before lite and pro, which take its address when they are built; members are built
    // in this order and destroyed in reverse, so it outlives both.
    FakeModelHost modelHost;
    QyrLiteModel lite{&modelHost};
    QyrProModel pro{&modelHost};
    FakePowerDownTimer* normal = nullptr; // child of fsm
    FakeReviewState* review = nullptr; // child of fsm
    WorkflowManager workflows;
    KelbryManager kelbry{nullptr, nullptr};
    FakeAiHost ai;
    bool clock24h = false;
    int clockCalls = 0;
};

// The function makes a new factory on each call, and the caller owns it; the host it is built on
// stays the caller's.
struct ShippedCatalogue {
    QString file;
    std::function<SettingsFactory*(FakeHost&)> factory;
};

// Every catalogue file the system ships, with the factory that reads it on
// the device. A new catalogue adds its row here.
inline std::vector<ShippedCatalogue> shippedCatalogues()
{
    // Callers that loop over the list take the files in this order. No factory is built until a
    // row's function is called, so asking for the file names needs no host.
    return {
        {QStringLiteral("displaySettings.jsonc"),
         [](FakeHost& host) { return new DisplaySettingsFactory(&host.outputs); }},
        {QStringLiteral("bluetoothSettings.jsonc"),
         [](FakeHost& host) { return new BluetoothSettingsFactory(&host.icon); }},
        {QStringLiteral("miscSettings.jsonc"),
         [](FakeHost& host) { return new MiscSettingsFactory(host.misc(&host.recording)); }},
        {QStringLiteral("systemMonitorSettings.jsonc"),
         [](FakeHost& host) { return new SystemMonitorSettingsFactory(&host.monitor); }},
        {QStringLiteral("batterySettings.jsonc"),
         [](FakeHost& host) { return new BatterySettingsFactory(&host.battery); }},
        {QStringLiteral("dunlithStreamSettings.jsonc"),
         [](FakeHost& host) { return new DunlithStreamSettingsFactory(&host.stream); }},
        {ModelSettingsFactoryQyrLite::SettingsFile,
         [](FakeHost& host) { return new ModelSettingsFactoryQyrLite(&host.lite); }},
        {ModelSettingsFactoryQyrPro::SettingsFile,
         [](FakeHost& host) { return new ModelSettingsFactoryQyrPro(&host.pro); }},
        {QStringLiteral("aiSettings.jsonc"),
         [](FakeHost& host) { return new AiSettingsFactory(&host.ai, host.ai.targets()); }},
        {CaliperSettingsFactory::SettingsFile,
         [](FakeHost& host) { return new CaliperSettingsFactory(&host.caliper); }},
        {ReplaySettingsFactory::SettingsFile, [](FakeHost& host) { return new ReplaySettingsFactory(&host.fsm); }},
    };
}

// The folder the catalogue files are installed from.
inline QString shippedJsonDir()
{
    // Has no trailing slash; callers add one before the file name.
    return TestRoot::stagedResources() + QStringLiteral("/json");
}
