/*
 * Times a derived class's run() and keeps its verdict.
 */
#include "Test.h"

#include "platform/Clock.h"

Test::Test(const std::string& name)
    : m_Name(name)
{
}

Test::~Test() = default;

bool Test::execute()
{
    m_HasRun = true;
    const int64_t start = quellmar::monotonicNs();
    m_Passed = run();
    m_Duration = double(quellmar::monotonicNs() - start) / 1e9;
    // passed() is virtual, so an override may differ from what run() returned.
    return passed();
}

std::string Test::durationText() const
{
    return std::to_string(static_cast<long long>(m_Duration * 1000)) + " msec";
}
