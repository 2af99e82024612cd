// Reads a probe description file ("<probe>.jsonc" in the probe-file
// directory): hands its exam types to the exam-type setting, completes its
// scan settings with the entries derived from the acoustic configuration
// ("Frequency", "Synthetic") and applies them to the registry's settings.
#pragma once

#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class JsonObjectParser;
class Settings;
class SettingsFactory;

class ProbeSettingsLoader {
public:
    explicit ProbeSettingsLoader(Settings* settings);
    virtual ~ProbeSettingsLoader();
    ProbeSettingsLoader(const ProbeSettingsLoader&) = delete;
    ProbeSettingsLoader& operator=(const ProbeSettingsLoader&) = delete;

    bool setJsonPath(QString path);
    QDir getJsonDir() const { return m_JsonDir; }
    QString getProbeName() const { return m_ProbeName; }
    QString getCurrentExamType() const { return m_CurrentExamType; }

    bool loadSettings(QString probeName);

    // Builds the scan catalogue's factory, which creates the probe file's
    // scan settings the registry does not hold yet. The catalogue lives
    // above the settings framework, so the shell registers it.
    using FactoryMaker = std::function<std::unique_ptr<SettingsFactory>()>;
    void setScanSettingsFactory(FactoryMaker maker) { m_ScanFactoryMaker = std::move(maker); }

    // Virtual operations, in this order.
    virtual void loadImplicitSettings(JsonObjectParser& probeConfig);
    virtual bool applyScanSettings();
    // True when the setting took the value, wrapped around, or is disabled.
    virtual bool applySetting(QString name, QJsonValue value, SettingsFactory* factory);

    bool applyExamType(QString name, bool resetFirst);

    // The loaded file's tables (tests and the user-data clean-up read them).
    QMap<QString, QJsonObject> getExamTypes() const { return m_ExamTypes; }
    QJsonObject getScanSettings() const { return m_ScanSettings; }

private:
    QString m_ProbeName;
    QString m_CurrentExamType;
    Settings* m_Settings = nullptr; // not owned
    QDir m_JsonDir;
    QMap<QString, QJsonObject> m_ExamTypes;
    QJsonObject m_ScanSettings;
    FactoryMaker m_ScanFactoryMaker;
};

// Reads a probe description file and fills the exam-type setting's options
// without applying any setting (the users file clean-up learns what a probe
// offers through it).
class DummyProbeSettingsLoader : public ProbeSettingsLoader {
public:
    explicit DummyProbeSettingsLoader(Settings* settings);
    ~DummyProbeSettingsLoader() override;
    bool applyScanSettings() override;
    bool applySetting(QString name, QJsonValue value, SettingsFactory* factory) override;
};
