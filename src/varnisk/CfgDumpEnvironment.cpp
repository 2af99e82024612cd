/*
 * Keeps two replaceable hooks for the whole process, a setting-text lookup and a clock. Readers
 * copy a hook under the mutex and call it after the lock is released, so a hook may call back into
 * these functions without a deadlock.
 */
#include "varnisk/CfgDumpEnvironment.h"

#include <mutex>

namespace CfgDumpEnvironment {
namespace {

std::mutex g_Mutex; // guards g_SettingText and g_Now
SettingText g_SettingText;
Now g_Now;

} // namespace

void setSettingText(SettingText source)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_SettingText = std::move(source);
}

void setNow(Now now)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Now = std::move(now);
}

bool settingText(const QString& name, QString* text)
{
    SettingText source;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        source = g_SettingText;
    }
    // Without a source the result is false and the text is left untouched.
    return source && source(name, text);
}

QDateTime now()
{
    Now clock;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        clock = g_Now;
    }
    // An unset clock falls back to the system's local time.
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace CfgDumpEnvironment
