// The base of kestrin's five self-tests.
#pragma once

#include <string>

class Test {
public:
    explicit Test(const std::string& name);
    virtual ~Test();
    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;

    virtual bool passed() const { return m_Passed; }

    const std::string& name() const { return m_Name; }
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }
    bool hasRun() const { return m_HasRun; }
    const std::string& error() const { return m_Error; }
    void setError(const std::string& text) { m_Error = text; }
    double duration() const { return m_Duration; }

    // Runs the test body and times it.
    bool execute();
    // The duration in whole milliseconds (truncated) and " msec".
    std::string durationText() const;

protected:
    virtual bool run() = 0;

private:
    std::string m_Name;
    bool m_Enabled = true;
    bool m_Passed = false;
    bool m_HasRun = false;
    std::string m_Error;
    double m_Duration = 0;
};
