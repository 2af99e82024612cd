// Switches change tracking off for a scope and puts back what it found, so
// that values the code applies itself (a probe file, stored values, a reset)
// are not saved as the user's choices. Restoring the state found rather than
// switching tracking on keeps a pause inside another pause, or after
// prepareForShutdown, from starting to save again.
//
//   const TrackingPause pause(user, TrackingPause::UserScan);
//   resetScanSettings(); // not recorded
#pragma once

#include "settings/SystemSettingsTracker.h"
#include "settings/UserSettings.h"

class TrackingPause {
public:
    enum Tracker : unsigned {
        UserScan = 0x1, // the user's scan and probe settings
        UserExamType = 0x2, // the user's exam type per probe
        UserSystem = 0x4, // the user's system-wide section
        System = 0x8, // "systemSettings.json"
    };

    // Pauses the trackers named in `trackers` of those given; a null
    // pointer pauses nothing of its own.
    TrackingPause(UserSettings* user, unsigned trackers, SystemSettingsTracker* system = nullptr)
        : m_User(user)
        , m_System(system)
    {
        if (m_User && (trackers & UserScan) && m_User->disableScanSettingsTracking())
            m_WasOn |= UserScan;
        if (m_User && (trackers & UserExamType) && m_User->disableExamTypeSettingsTracking())
            m_WasOn |= UserExamType;
        if (m_User && (trackers & UserSystem) && m_User->disableSystemSettingsTracking())
            m_WasOn |= UserSystem;
        if (m_System && (trackers & System) && m_System->disableSettingsTracking())
            m_WasOn |= System;
    }
    explicit TrackingPause(SystemSettingsTracker* system)
        : TrackingPause(nullptr, System, system)
    {
    }
    ~TrackingPause() { restore(); }
    TrackingPause(const TrackingPause&) = delete;
    TrackingPause& operator=(const TrackingPause&) = delete;

    // Ends the pause early: what was on is switched on again, once.
    void restore()
    {
        if (m_Restored)
            return;
        m_Restored = true;
        if (m_User && (m_WasOn & UserScan))
            m_User->enableScanSettingsTracking();
        if (m_User && (m_WasOn & UserExamType))
            m_User->enableExamTypeSettingsTracking();
        if (m_User && (m_WasOn & UserSystem))
            m_User->enableSystemSettingsTracking();
        if (m_System && (m_WasOn & System))
            m_System->enableSettingsTracking();
    }

    // Whether that tracker was on when the pause began.
    bool wasOn(Tracker tracker) const { return (m_WasOn & tracker) != 0; }

private:
    UserSettings* m_User;
    SystemSettingsTracker* m_System;
    unsigned m_WasOn = 0;
    bool m_Restored = false;
};
