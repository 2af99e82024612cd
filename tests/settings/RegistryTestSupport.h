// Shared pieces of the registry tests: a probe that records what the
// settings framework asks of it (given to a registry with setProbeControl), a registry environment that touches no
// hardware, a small catalogue factory and a log capture.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Log.h"
#include "settings/ProbeControl.h"
#include "settings/ScanSetting.h"
#include "settings/Settings.h"
#include "settings/SettingsFactory.h"

#include <QStringList>
#include <QVector>

// Stands in for the probe hardware: calls and angles record what was asked, in order, while
// attached, autoApply and restartOk are set by the test to decide the answers.
class FakeProbe : public ProbeControl {
public:
    QString getAttachedProbe() override { return attached; }
    bool getAutoApplyFormat() const override { return autoApply; }
    void setAutoApplyFormat(const bool& on) override { autoApply = on; }
    // Any reason other than ExamTypeChange is recorded as a user switch. The call is recorded even
    // when restartOk is false and the restart is refused.
    bool restartScan(Restart reason) override
    {
        calls << (reason == Restart::ExamTypeChange ? "restart exam-type change" : "restart user-switch");
        return restartOk;
    }
    // Copies the values, so the record stays valid after the caller's array is gone.
    int setAngleCompounding(float* values, int count) override
    {
        QVector<float> list;
        for (int i = 0; i < count; ++i)
            list << values[i];
        angles << list;
        return 0;
    }

    QString attached;
    bool autoApply = true;
    bool restartOk = true;
    QStringList calls;
    QList<QVector<float>> angles;
};

// Fixed answers make the results repeatable. Only the boot variable "serial" has a value; every
// other name gives "N/A".
inline Settings::Environment testEnvironment()
{
    Settings::Environment environment;
    environment.fpgaVersion = []() { return QStringLiteral("01/02/2024 - 03:04:05"); };
    environment.luaVersion = []() { return QStringLiteral("lua-1.2"); };
    environment.modelId = []() { return QStringLiteral("PRO"); };
    environment.bootVariable = [](const QString& name) {
        return name == QLatin1String("serial") ? QStringLiteral("QYR-0042") : QStringLiteral("N/A");
    };
    return environment;
}

// Settings offered by name; the optional ones may be absent from the file.
class TestFactory : public SettingsFactory {
public:
    // The factory does not own deleted or probe: both must outlive it, and both may be null.
    explicit TestFactory(int category = 0, QStringList names = {"Brightness", "Contrast"}, QStringList optional = {},
                         bool* deleted = nullptr, ProbeControl* probe = nullptr)
        : SettingsFactory(SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, category)
        , m_Names(names)
        , m_OptionalNames(optional)
        , m_Deleted(deleted)
        , m_Probe(probe)
    {
    }
    // Lets a test see when the factory's owner destroys it, through a flag that survives the
    // object.
    ~TestFactory() override
    {
        if (m_Deleted)
            *m_Deleted = true;
    }
    void initFactory() override
    {
        for (const QString& name : m_Names)
            registerSetting(name, m_OptionalNames.contains(name), -1);
        // "MultiBeam" was registered by name in the loop above and is registered again here with
        // its own creators.
        if (m_Names.contains("MultiBeam")) {
            // Local copies let the lambda capture values instead of this, so it does not depend on
            // the factory still being alive when it runs.
            const int category = getCategory();
            ProbeControl* probe = m_Probe;
            registerSetting(
                "MultiBeam",
                [category, probe](SettingsObjectJsonInitializer* i) -> SettingsObject* {
                    return new MBScanSetting(i, category, probe);
                },
                []() -> SettingsObjectJsonInitializer* { return new MBScanSettingsInitializer(); }, false);
        }
    }

private:
    QStringList m_Names;
    QStringList m_OptionalNames;
    bool* m_Deleted;
    ProbeControl* m_Probe;
};

// The environment variable must name the tests' source directory; if it is unset the path starts
// at "/settings" and no fixture is found there.
inline QString fixture(const QString& name)
{
    return QString(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/settings/fixtures/registry/" + name;
}
