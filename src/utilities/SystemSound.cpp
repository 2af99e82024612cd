#include "utilities/SystemSound.h"

#include "core/Log.h"
#include "core/Quellmar.h"

bool SystemSound::beepSystemShutdown(bool force)
{
    return Instance()->play(SystemShutdown, force);
}

bool SystemSound::keyboardLocked(bool force)
{
    return Instance()->play(KeyboardLocked, force);
}

bool SystemSound::keyboardUnlocked(bool force)
{
    return Instance()->play(KeyboardUnlocked, force);
}

bool SystemSound::beepSuccess(bool force)
{
    return Instance()->play(Success, force);
}

bool SystemSound::beepWarning(bool force)
{
    return Instance()->play(Warning, force);
}

bool SystemSound::beepCritical(bool force)
{
    return Instance()->play(Critical, force);
}

bool SystemSound::setEnabled(int enabled)
{
    m_Enabled = enabled != 0;
    return true;
}

bool SystemSound::play(Pattern pattern, bool force)
{
    if (!force && !m_Enabled)
        return false;
    LOGD << "Beep " << Quellmar::enumToString(pattern);
    emit played(pattern);
    return true;
}
