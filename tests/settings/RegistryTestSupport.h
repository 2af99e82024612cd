// Shared pieces of the registry tests: a probe that records what the
// settings framework asks of it, a registry environment that touches no
// hardware, a small catalogue factory and a log capture.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Log.h"
#include "probe/Probe.h"
#include "settings/ScanSetting.h"
#include "settings/Settings.h"
#include "settings/SettingsFactory.h"

#include <QStringList>
#include <QVector>

class FakeProbe : public Probe {
public:
    FakeProbe() { Probe::setInstance(this); }
    ~FakeProbe() override { Probe::setInstance(nullptr); }

    QString getAttachedProbe() override { return attached; }
    bool applyFormat() override
    {
        calls << "applyFormat";
        return formatOk;
    }
    bool setState(ScanState state, bool announce) override
    {
        calls << QStringLiteral("setState %1 %2").arg(state).arg(announce);
        return state == Update ? updateOk : runOk;
    }
    bool resetIdleDetection() override
    {
        calls << "resetIdleDetection";
        return idleOk;
    }
    int setAngleCompounding(float* values, int count) override
    {
        QVector<float> list;
        for (int i = 0; i < count; ++i)
            list << values[i];
        angles << list;
        return 0;
    }
    QString getLuaVersion() override { return QStringLiteral("lua-1.2"); }

    QString attached;
    bool formatOk = true;
    bool updateOk = true;
    bool runOk = true;
    bool idleOk = true;
    QStringList calls;
    QList<QVector<float> > angles;
};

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
    explicit TestFactory(int category = 0, QStringList names = { "Brightness", "Contrast" },
                         QStringList optional = {}, bool* deleted = nullptr)
        : SettingsFactory(SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, category)
        , m_Names(names)
        , m_OptionalNames(optional)
        , m_Deleted(deleted)
    {
    }
    ~TestFactory() override
    {
        if (m_Deleted)
            *m_Deleted = true;
    }
    void initFactory() override
    {
        for (const QString& name : m_Names)
            registerSetting(name, m_OptionalNames.contains(name), -1);
        if (m_Names.contains("MultiBeam")) {
            const int category = getCategory();
            registerSetting(
                "MultiBeam",
                [category](SettingsObjectJsonInitializer* i) -> SettingsObject* { return new MBScanSetting(i, category); },
                []() -> SettingsObjectJsonInitializer* { return new MBScanSettingsInitializer(); }, false);
        }
    }

private:
    QStringList m_Names;
    QStringList m_OptionalNames;
    bool* m_Deleted;
};

inline QString fixture(const QString& name)
{
    return QString(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/settings/fixtures/registry/" + name;
}
