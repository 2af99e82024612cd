/*
 * Registers the replay catalogue: two settings that drive the review state and two flags whose
 * handlers accept any value. The review state is not handed in but searched for in the state
 * machine's object tree during initFactory(), so it must already be in that tree by then. If it is
 * not, its two settings are logged and skipped, while the flags are registered all the same.
 */
#include "catalogues/ReplaySettingsFactory.h"

#include "catalogues/ReplaySettingsTarget.h"
#include "core/Log.h"
#include "core/Quellmar.h"

const QString ReplaySettingsFactory::SettingsFile = QStringLiteral("replaySettings.jsonc");

namespace {

// Stored flags that other parts read by name: every value is taken.
bool acceptDeleteAfterUpload(SettingsObject*, int)
{
    return true;
}

bool acceptShutdownAfterUpload(SettingsObject*, int)
{
    return true;
}

ReplaySettingsTarget* findReviewState(QObject* stateMachine)
{
    if (!stateMachine)
        return nullptr;
    // findChildren() descends through the whole tree but leaves out the machine itself. The cast
    // succeeds only for classes that list the interface in Q_INTERFACES.
    for (QObject* child : stateMachine->findChildren<QObject*>()) {
        if (auto* target = qobject_cast<ReplaySettingsTarget*>(child))
            return target;
    }
    return nullptr;
}

} // namespace

ReplaySettingsFactory::ReplaySettingsFactory(QObject* stateMachine)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_StateMachine(stateMachine)
{
}

void ReplaySettingsFactory::initFactory()
{
    registerReplaySetting(QStringLiteral("ReplayImageDuration"), &ReplaySettingsTarget::setReplayImageDuration, false,
                          -1);
    registerReplaySetting(QStringLiteral("ReplayStatusEnabled"), &ReplaySettingsTarget::setReplayStatusEnabled, false,
                          -1);
    // Nothing is driven by these two; their handlers just return true for whatever value comes in.
    registerSetting(QStringLiteral("DeleteAfterUpload"), &acceptDeleteAfterUpload, false, -1);
    registerSetting(QStringLiteral("ShutdownAfterUpload"), &acceptShutdownAfterUpload, false, -1);
}

void ReplaySettingsFactory::registerReplaySetting(const QString& name, bool (ReplaySettingsTarget::*member)(int),
                                                  bool optional, int category)
{
    // Looked up again for each name, so no pointer to the review state is kept in the factory.
    ReplaySettingsTarget* review = findReviewState(m_StateMachine);
    if (!review) {
        LOGE << "ReviewState not found - cannot register " << name;
        return;
    }
    // A null object would be reported at this function's own place.
    registerControlSetting<ReplaySettingsTarget, bool, int>(name, review, member, optional, category);
}
