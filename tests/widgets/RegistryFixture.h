// A settings registry of the test's own on a temporary root, with the
// settings a page test adds by name.
#pragma once

#include "TestRoot.h"
#include "TestSetting.h"

#include "settings/Settings.h"

#include <memory>
#include <vector>

class RegistryFixture {
public:
    RegistryFixture()
        : m_Settings(environment())
    {
        Settings::setInstance(&m_Settings);
    }
    ~RegistryFixture() { Settings::setInstance(nullptr); }

    TestSetting* add(TestSetting* setting)
    {
        m_Settings.addSetting(setting);
        return setting;
    }
    Settings& settings() { return m_Settings; }
    TestRoot& root() { return m_Root; }

private:
    static Settings::Environment environment()
    {
        Settings::Environment env;
        env.fpgaVersion = [] { return QStringLiteral("01/02/2026 - 03:04:05"); };
        env.luaVersion = [] { return QStringLiteral("scripts 1.0"); };
        env.modelId = [] { return QStringLiteral("PRO"); };
        env.bootVariable = [](const QString&) { return QStringLiteral("N/A"); };
        return env;
    }

    TestRoot m_Root;
    Settings m_Settings;
};
