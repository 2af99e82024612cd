// The setting "User" (its options are the user names, its value selects the
// current user) and the tracker of every setting tracked by "user": each
// change is written under the current user into "users.json" (UserJson),
// by category: scan settings per probe and exam type, probe settings per
// probe, the exam type per probe, all others in the user's system-wide
// section.
#pragma once

#include "settings/SettingsObject.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Settings;
class UserJson;

class UserSettings : public SettingsObject {
    Q_OBJECT

public:
    explicit UserSettings(Settings* owner);
    ~UserSettings() override;

    void registerSetting(SettingsObject* setting);
    void scanSettingChanged(const QString& name, const QVariant& value);
    void probeSettingChanged(const QString& name, const QVariant& value);
    void examTypeChanged(const QString& examType);
    void systemSettingChanged(const QString& name, const QVariant& value);

    bool loadJson(QString path, QStringList* applied);
    bool applySystemSettings(QStringList* applied);
    bool applyScanSettings(QString probeName, QString examType);
    // Switches to the user at index (called by set() before the index is
    // stored).
    bool elaborateSet(int index) override;
    bool removeUser(const QString& user);
    // Adds a user name to the options and the users file. Names become
    // folder names elsewhere: names that are no plain path component, hold
    // control characters or collide with the users directory's own files
    // are refused (Quellmar::isSafeUserName).
    bool addUser(const QString& user);
    bool removeScanSettings();
    bool clearTrackedSettings();
    bool deleteSettingsFile();
    bool save();
    // Waits until every change handed to the users file's writer is on disk.
    bool flush();
    bool isChangedByUser(SettingsObject* setting);
    QString getCurrentUser();
    QString getUserSelectedExamType();
    void setProbeName(QString probeName) { m_ProbeName = probeName; }
    QString getProbeName() const { return m_ProbeName; }
    QString getExamType() const { return m_ExamType; }
    Settings* getOwner() const { return m_Owner; }
    UserJson* getUserJson() const { return m_UserJson.get(); }

    void enableScanSettingsTracking() { m_ScanSettingsTracking = true; }
    void enableExamTypeSettingsTracking() { m_ExamTypeSettingsTracking = true; }
    void enableSystemSettingsTracking() { m_SystemSettingsTracking = true; }
    bool disableScanSettingsTracking();
    bool disableExamTypeSettingsTracking();
    bool disableSystemSettingsTracking();
    bool isScanSettingsTrackingEnabled() const { return m_ScanSettingsTracking; }
    bool isSystemSettingsTrackingEnabled() const { return m_SystemSettingsTracking; }
    bool isExamTypeSettingsTrackingEnabled() const { return m_ExamTypeSettingsTracking; }
    void setAutoSave(bool enabled) { m_AutoSave = enabled; }
    bool isAutoSaveEnabled() const { return m_AutoSave && m_UserJson; }

signals:
    // Removing the current user restarts the application: the shell
    // connects this to the restart (SigHandler::restartQuellmar). With
    // nothing connected the removal fails instead of claiming success.
    void restartRequested();

public slots:
    void settingChanged(SettingsObject* setting);

private:
    // Sets each of values in the registry (applied, when given, collects the
    // names set); a name the registry does not hold goes to dropObsolete and
    // sets obsolete. False when a set fails. kind names the group in the log
    // ("system", "scan").
    bool setEach(const QMap<QString, QVariant>& values, const char* kind,
                 const std::function<void(const QString&)>& dropObsolete, QStringList* applied, bool& obsolete);
    static void logNoFile();
    // Whether a change can be stored: the probe and the exam type set where
    // it needs them, and the user file loaded (what is missing is logged).
    bool canStore(bool needsProbe, bool needsExamType) const;
    void saveSoonWhenAuto();

    Settings* m_Owner;
    bool m_AutoSave = true;
    QString m_ProbeName;
    QString m_ExamType;
    bool m_ScanSettingsTracking = false;
    bool m_SystemSettingsTracking = true;
    bool m_ExamTypeSettingsTracking = true;
    std::unique_ptr<UserJson> m_UserJson;
    QString m_SelectedUser;
};
