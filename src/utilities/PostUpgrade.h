// The data migration after a change of the installed software version.
// main runs it once, before the main window (and with it the settings
// registry) reads "systemSettings.json" and "users.json", so the files can be
// edited in place. The version of the last start lives in the boot variable
// "quellmar_version".
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class PostUpgrade {
public:
    // One bit per clean-up; the table is walked in ascending flag order.
    enum ChangeFlag { ResetDataPolicy = 1, ResetKelbry = 2, MoveBeefProofImages = 4 };

    struct VersionChange {
        // A negative downgrade argument means: the same flags as on upgrade.
        VersionChange(int major, int minor, int patch, const QString& description, int upgradeFlags,
                      int downgradeFlags);
        int version;
        QString description;
        int upgradeFlags;
        int downgradeFlags;
    };

    PostUpgrade();

    void run();

    // major * 1000000 + minor * 1000 + patch; 0 for an empty or malformed text.
    static int versionToInt(const QString& version);
    int collectFlags(int from, int to) const;
    void applyCleanup(int flags);
    void registerCleanup(ChangeFlag flag, std::function<void()> cleanup);

    bool loadSystemSettings();
    bool loadUserSettings();
    void saveModifiedSettings();

    void cleanupDataPolicy();
    void cleanupKelbry();

    static QString systemSettingsPath();
    static QString userSettingsPath();

private:
    // Reads the file once. `unreadable` is set when the file exists but
    // cannot be read or parsed: such a file is never replaced.
    static bool loadOnce(const QString& path, const char* missingText, QJsonObject& object, bool& loaded,
                         bool& unreadable);

    QMap<ChangeFlag, std::function<void()>> m_Cleanups;
    QJsonObject m_SystemSettings;
    QJsonObject m_UserSettings;
    bool m_SystemSettingsLoaded = false;
    bool m_UserSettingsLoaded = false;
    bool m_SystemSettingsUnreadable = false;
    bool m_UserSettingsUnreadable = false;
    QList<VersionChange> m_Changes;
};
