// The AI catalogue ("aiSettings.jsonc"): the model that runs, the
// overlay's place and value mode, the eight overlay thresholds and the
// statistics upload at deep power-down. The main window is seen through
// AiCatalogueHost.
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
    virtual KelbryManager* getKelbryManager() = 0;
    // Loads the model (None stops the AI); false when refused.
    virtual bool setAIDetectorEnabled(Quellmar::KelbryModel model) = 0;
    virtual KelbryModelOwner* getWorkflowManager() = 0;
    virtual StatisticsUploadSwitch* getDeepPowerDownState() = 0;
};

class AiSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "aiSettings.jsonc"
    static const QString AiUiMoveLeft;
    static const QString AiUiShowValues;
    static const QString AiStatisticsUpload;
    static const QString KelbryModel;

    explicit AiSettingsFactory(AiCatalogueHost* host);
    void initFactory() override;

    // "AiUi%1Th" with the key of AiDisplayItemBase::ThresholdID; null for
    // a value without a key.
    static QString getAiUiThresholdId(const int& id);

private:
    AiCatalogueHost* m_Host; // not owned
};
