// Settings of the category ScanSetting that carry logic of their own: a
// scan setting applied through a setter function or setProbeParam(), an
// abstract option scan setting, and the multi-beam setting whose options
// switch angle compounding on the probe.
#pragma once

#include "settings/ProbeControl.h"
#include "settings/SettingsObject.h"
#include "settings/SettingsObjectJsonInitializer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

class ScanSetting : public SettingsObject {
    Q_OBJECT

public:
    using SetFunction = bool (*)(SettingsObject* setting, int value);

    ScanSetting(SettingsObjectJsonInitializer* initializer, SetFunction setFunction);
    ScanSetting(QString name, bool hasOptions, bool hasUnit);

    bool elaborateSet(int value) override;
    virtual bool setProbeParam(int value);

protected:
    SetFunction m_SetFunction = nullptr;
};

class ScanOptionSetting : public ScanSetting {
    Q_OBJECT

public:
    explicit ScanOptionSetting(SettingsObjectJsonInitializer* initializer);
    bool elaborateSet(int index) override;
    bool setProbeParam(int value) override;
    virtual bool applyOption(const QVariant& option) = 0;
};

// One multi-beam option; apply() hands it to the probe its setting gave it.
class MBOption {
public:
    explicit MBOption(QString name);
    virtual ~MBOption();
    // True when the probe accepted the option; false without a probe.
    virtual bool apply() = 0;
    virtual QString getName() const { return m_Name; }
    void setProbe(ProbeControl* probe) { m_Probe = probe; }

protected:
    QString m_Name;
    ProbeControl* m_Probe = nullptr; // not owned
};

class MBOptionOff : public MBOption {
public:
    MBOptionOff();
    bool apply() override;
};

class MBOptionAngleComp : public MBOption {
public:
    // Takes ownership of the array of `count` angles.
    MBOptionAngleComp(QString name, int count, float* angles);
    ~MBOptionAngleComp() override;
    bool apply() override;
    int getCount() const { return m_Count; }
    const float* getAngles() const { return m_Angles; }

private:
    int m_Count = 0;
    float* m_Angles = nullptr;
};

class MBScanSettingsInitializer;

class MBScanSetting : public ScanSetting {
    Q_OBJECT

public:
    // The initializer must be an MBScanSettingsInitializer; the options
    // are applied to `probe` (not owned; null applies none).
    MBScanSetting(SettingsObjectJsonInitializer* initializer, const int& category, ProbeControl* probe);
    ~MBScanSetting() override;

    bool elaborateSet(int index) override;
    bool elaborateOptions(const QVariantList& names) override;
    bool setProbeParam(int value) override;

    // The option objects; value i selects the i-th.
    const QList<MBOption*>& getMBOptions() const { return m_MBOptions; }

private:
    friend class MBScanSettingsInitializer;
    QList<MBOption*> m_MBOptions;
    ProbeControl* m_Probe = nullptr;
};

// 0 "off", 1 "AngleCompounding", 2 anything else (or no "MBType");
// removes "MBType" from the element.
int getType(QJsonObject& element);

class MBScanSettingsInitializer : public SettingsObjectJsonInitializer {
    Q_OBJECT

public:
    MBScanSettingsInitializer();
    ~MBScanSettingsInitializer() override;

    using SettingsObjectJsonInitializer::setup;
    SettingsObject::SetResult setup(SettingsObject* setting, QJsonValue value, JsonPlog* plog) override;
    bool parseOptions(QJsonValue value, JsonPlog* plog, bool* flags) override;

    // The parsed options, handed to a new MBScanSetting (which owns them).
    QList<MBOption*> getMBOptions();

private:
    MBOption* parseOff(QJsonObject& object, JsonPlog* plog);
    MBOption* parseAngleComp(QJsonObject& object, JsonPlog* plog);
    void dropTarget();

    QList<MBOption*>* m_Target = nullptr;
    bool m_OwnsTarget = false;
    QList<MBOption*> m_MBOptions;
    int m_Index = 0;
};
