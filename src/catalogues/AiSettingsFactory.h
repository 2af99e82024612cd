// The AI catalogue ("aiSettings.jsonc"): the model that runs, the
// overlay's place and value mode, the eight overlay thresholds and the
// statistics upload at deep power-down. The composition hands the factory
// what it binds; the model switch, done above, is asked of AiCatalogueHost.
#pragma once

#include "core/Quellmar.h"
#include "settings/SettingsFactory.h"

#include <QObject>

class KelbryManager;

// The workflow manager as the model-choice lock sees it: it reports
// whether the active workflow owns the model.
class KelbryModelOwner : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void notifyKelbryModelOwned(bool owned);
};

// The deep power-down state's switch of the statistics upload.
class StatisticsUploadSwitch {
public:
    virtual ~StatisticsUploadSwitch() = default;
    virtual void setStatisticsUploadEnabled(const bool& enabled) = 0;
};

class AiCatalogueHost {
public:
    virtual ~AiCatalogueHost() = default;
    // Loads the model (None stops the AI); false when refused.
    virtual bool setAIDetectorEnabled(Quellmar::KelbryModel model) = 0;
};

class AiSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "aiSettings.jsonc"
    static const QString AiUiMoveLeft;
    static const QString AiUiShowValues;
    static const QString AiStatisticsUpload;
    static const QString KelbryModel;

    // What the catalogue binds, each made before the factory and outliving
    // it. Without the facade nothing is registered; without one of the
    // others the names bound to it stay unregistered, with an error.
    struct Targets {
        KelbryManager* kelbry = nullptr; // the AI facade
        KelbryModelOwner* modelOwner = nullptr; // the workflow manager's claim on the model
        StatisticsUploadSwitch* statisticsUpload = nullptr; // the deep power-down state's
    };

    AiSettingsFactory(AiCatalogueHost* host, const Targets& targets);
    void initFactory() override;

    // "AiUi%1Th" with the key of AiDisplayItemBase::ThresholdID; null for
    // a value without a key.
    static QString getAiUiThresholdId(const int& id);

private:
    AiCatalogueHost* m_Host; // not owned
    const Targets m_Targets; // none owned
};
