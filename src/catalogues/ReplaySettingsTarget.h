// What the replay catalogue binds its two replay settings to: the state
// machine's review state, which hands each value to every replay state it
// hosts. The state machine sits above the catalogues, so the review state
// implements this and the factory finds it in the machine's object tree.
#pragma once

#include <QObject>

class ReplaySettingsTarget {
public:
    virtual ~ReplaySettingsTarget() = default;
    // Seconds a still of a list of more than one item stays on screen.
    virtual bool setReplayImageDuration(int seconds) = 0;
    // Non-zero: replay shows its status text over the image.
    virtual bool setReplayStatusEnabled(int value) = 0;
};

#define ReplaySettingsTarget_iid "com.dunlith.quellmar.ReplaySettingsTarget"
Q_DECLARE_INTERFACE(ReplaySettingsTarget, ReplaySettingsTarget_iid)
