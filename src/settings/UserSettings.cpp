#include "settings/UserSettings.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "settings/TrackingPause.h"
#include "settings/UserJson.h"
#include "utilities/JsonPlog.h"

#include <QFile>
#include <QMetaMethod>

#include <memory>

UserSettings::UserSettings(Settings* owner)
    : SettingsObject(QStringLiteral("User"), 0, 0, 0, 0, true, QList<QVariant>{QStringLiteral("User1")},
                     Quellmar::UserSetting)
    , m_Owner(owner)
{
    m_TrackedBy = TRACKED_BY_NONE;
    m_MetaControl = META_ALWAYS;
}

UserSettings::~UserSettings() = default;

void UserSettings::logNoFile()
{
    LOGE << "No UserJson set. Did you forget to call UserSettings::loadJson(QString fname, UserJson *json)?";
}

void UserSettings::registerSetting(SettingsObject* setting)
{
    connect(setting, &SettingsObject::valueChanged, this, &UserSettings::settingChanged);
}

void UserSettings::settingChanged(SettingsObject* setting)
{
    if (!setting)
        return;
    const QVariant value = setting->useStringForTracker() ? QVariant(setting->toString()) : setting->getCurrentOption();
    switch (setting->getCategory()) {
    case Quellmar::ScanSetting:
        if (m_ScanSettingsTracking)
            scanSettingChanged(setting->getName(), value);
        break;
    case Quellmar::ProbeSetting:
        if (m_ScanSettingsTracking)
            probeSettingChanged(setting->getName(), value);
        break;
    case Quellmar::ExamTypeSetting:
        if (m_ExamTypeSettingsTracking)
            examTypeChanged(setting->toString());
        break;
    default:
        if (m_SystemSettingsTracking)
            systemSettingChanged(setting->getName(), value);
        break;
    }
}

bool UserSettings::canStore(bool needsProbe, bool needsExamType) const
{
    if (needsProbe && m_ProbeName.isEmpty()) {
        LOGE << "no probe set yet";
        return false;
    }
    if (needsExamType && m_ExamType.isEmpty()) {
        LOGE << "no exam type set for '" << m_ProbeName << "' yet";
        return false;
    }
    if (!m_UserJson) {
        logNoFile();
        return false;
    }
    return true;
}

void UserSettings::saveSoonWhenAuto()
{
    if (isAutoSaveEnabled())
        m_UserJson->saveSoon();
}

void UserSettings::scanSettingChanged(const QString& name, const QVariant& value)
{
    if (!canStore(true, true))
        return;
    m_UserJson->setScanSetting(getCurrentUser(), m_ProbeName, m_ExamType, name, value);
    saveSoonWhenAuto();
}

void UserSettings::probeSettingChanged(const QString& name, const QVariant& value)
{
    if (!canStore(true, false))
        return;
    m_UserJson->setProbeSetting(getCurrentUser(), m_ProbeName, name, value);
    saveSoonWhenAuto();
}

void UserSettings::examTypeChanged(const QString& examType)
{
    if (!canStore(true, false))
        return;
    m_UserJson->setExamType(getCurrentUser(), m_ProbeName, examType);
    saveSoonWhenAuto();
}

void UserSettings::systemSettingChanged(const QString& name, const QVariant& value)
{
    if (!canStore(false, false))
        return;
    m_UserJson->setSystemSetting(getCurrentUser(), name, value);
    saveSoonWhenAuto();
}

bool UserSettings::loadJson(QString path, QStringList* applied)
{
    // The file in use may still be written; the load clears away temporary
    // files of unfinished saves.
    flush();
    auto json = std::make_unique<UserJson>();
    if (m_Owner)
        json->setOnSaveFailure([owner = m_Owner](int error) { owner->reportSaveFailure(error); });
    const UserJson::LoadResult loaded = json->load(this, path);
    if (loaded == UserJson::LOAD_ERR)
        return false;
    bool result = true;
    if (loaded == UserJson::LOAD_CHANGED)
        result = json->save();
    m_UserJson = std::move(json);

    LOGI << "Apply system settings for '" << getCurrentUser() << "'";
    if (!applySystemSettings(applied))
        LOGE << "Apply system settings has failed!";
    return result;
}

bool UserSettings::applySystemSettings(QStringList* applied)
{
    if (!m_UserJson)
        return true;
    const QString user = getCurrentUser();
    const QMap<QString, QVariant> values = m_UserJson->getSystemSettings(user);
    if (values.isEmpty())
        return true;

    const TrackingPause pause(this, TrackingPause::UserSystem);
    std::unique_ptr<JsonPlog> plog(m_UserJson->createLogger());
    bool obsolete = false;
    const bool result = setEach(
        values, "system",
        [&](const QString& name) {
            if (m_UserJson->removeSystemSetting(user, name)) {
                plog->pushWarning(
                    QStringLiteral("Obsolete system setting '%1' removed from user '%2'").arg(name, user));
            } else {
                plog->pushError(
                    QStringLiteral("Failed to remove obsolete system setting '%1' from user '%2'").arg(name, user));
            }
        },
        applied, obsolete);
    plog->print();
    plog.reset();
    if (obsolete && isAutoSaveEnabled() && !m_UserJson->save())
        return false;
    return result;
}

bool UserSettings::setEach(const QMap<QString, QVariant>& values, const char* kind,
                           const std::function<void(const QString&)>& dropObsolete, QStringList* applied,
                           bool& obsolete)
{
    bool result = true;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& name = it.key();
        const QVariant& value = it.value();
        switch (m_Owner->set(name, value, false)) {
        case Settings::SUCCESS:
            if (applied)
                applied->append(name);
            break;
        case Settings::SETTING_DOES_NOT_EXISTS:
            dropObsolete(name);
            obsolete = true;
            break;
        case Settings::SET_FAILED:
            LOGE << QStringLiteral("Setting %1 setting '%2' to '%3' has failed!")
                        .arg(QLatin1String(kind), name, value.toString());
            result = false;
            break;
        default:
            QM_UNREACHABLE("a set result outside its enumeration");
            LOGE << QStringLiteral("Setting %1 setting '%2' to '%3' returned unknown error!")
                        .arg(QLatin1String(kind), name, value.toString());
            result = false;
            break;
        }
    }
    return result;
}

bool UserSettings::applyScanSettings(QString probeName, QString examType)
{
    if (!m_UserJson) {
        logNoFile();
        return false;
    }
    m_ProbeName = probeName;
    m_ExamType = examType;
    const TrackingPause pause(this, TrackingPause::UserScan);

    const QString user = getCurrentUser();
    const QMap<QString, QVariant> scan = m_UserJson->getScanSettings(user, probeName, examType);
    const QMap<QString, QVariant> probe = m_UserJson->getProbeSettings(user, probeName);
    bool result = true;
    if (!scan.isEmpty() || !probe.isEmpty()) {
        std::unique_ptr<JsonPlog> plog(m_UserJson->createLogger());
        bool obsolete = false;
        const auto dropScan = [&](const QString& name) {
            if (m_UserJson->removeScanSetting(user, probeName, examType, name)) {
                plog->pushWarning(QStringLiteral("Obsolete Scan setting '%1' removed from user '%2' "
                                                 "probe '%3' exam type '%4'")
                                      .arg(name, user, probeName, examType));
            } else {
                plog->pushError(QStringLiteral("Failed to remove obsolete scan setting '%1' from user "
                                               "'%2' probe '%3' exam type '%4'")
                                    .arg(name, user, probeName, examType));
            }
        };
        const auto dropProbe = [&](const QString& name) {
            if (m_UserJson->removeProbeSetting(user, probeName, name)) {
                plog->pushWarning(QStringLiteral("Obsolete Scan setting '%1' removed from user '%2' probe '%3'")
                                      .arg(name, user, probeName));
            } else {
                plog->pushError(QStringLiteral("Failed to remove obsolete probe setting '%1' from user "
                                               "'%2' probe '%3'")
                                    .arg(name, user, probeName));
            }
        };
        // Both groups are set whether or not the first fails.
        if (!setEach(scan, "scan", dropScan, nullptr, obsolete))
            result = false;
        if (!setEach(probe, "scan", dropProbe, nullptr, obsolete))
            result = false;
        plog->print();
        plog.reset();
        if (obsolete && isAutoSaveEnabled() && !m_UserJson->save())
            result = false;
    }
    return result;
}

bool UserSettings::elaborateSet(int index)
{
    if (index == get()) {
        LOGW << "User " << getCurrentUser() << " is already selected!";
        return false;
    }
    if (!m_UserJson) {
        logNoFile();
        return false;
    }
    if (m_ProbeName.isEmpty()) {
        LOGE << "No probe set";
        return false;
    }
    const QString previous = m_SelectedUser;
    m_SelectedUser = getOption(index).toString();

    bool examOk = true;
    const QString examType = m_UserJson->getExamType(m_SelectedUser, m_ProbeName);
    if (!examType.isEmpty())
        examOk = m_Owner->setExamType(examType) == Settings::SUCCESS;
    const bool systemOk = applySystemSettings(nullptr);
    if (!examOk || !systemOk) {
        // The index stays; so must the user the stored values go to.
        m_SelectedUser = previous;
        return false;
    }

    // The choice survives a restart only when the file holds it.
    m_UserJson->setCurrentUser(m_SelectedUser);
    if (isAutoSaveEnabled())
        m_UserJson->save();
    return true;
}

bool UserSettings::addUser(const QString& user)
{
    QString why;
    if (!Quellmar::isSafeUserName(user, &why)) {
        LOGE << "Refused user name '" << user << "': " << why;
        return false;
    }
    if (!m_UserJson) {
        logNoFile();
        return false;
    }
    QVariantList names = getOptions();
    if (names.contains(QVariant(user))) {
        LOGW << "User " << user << " already exists!";
        return false;
    }
    names.append(user);
    if (!setOptions(names))
        return false;
    QStringList texts;
    for (const QVariant& name : names)
        texts.append(name.toString());
    m_UserJson->setUserNames(texts);
    return !isAutoSaveEnabled() || m_UserJson->save();
}

bool UserSettings::removeUser(const QString& user)
{
    if (!m_UserJson) {
        LOGE << QStringLiteral("Try to reset user '%1' but the user settings were not loaded yet").arg(user);
        return false;
    }
    if (user == getCurrentUser()) {
        if (!isSignalConnected(QMetaMethod::fromSignal(&UserSettings::restartRequested))) {
            LOGE << "Cannot reset the current user '" << user << "': no restart available";
            return false;
        }
        emit restartRequested();
        return true;
    }
    return m_UserJson->removeUser(user);
}

bool UserSettings::removeScanSettings()
{
    if (!m_UserJson) {
        LOGE << "Try to remove scan settings but the user settings were not loaded yet";
        return false;
    }
    return m_UserJson->removeScanSettings(getCurrentUser());
}

bool UserSettings::clearTrackedSettings()
{
    if (!m_UserJson) {
        LOGE << "Try to clear user settings but UserJson has not been loaded yet";
        return false;
    }
    return m_UserJson->clear();
}

bool UserSettings::deleteSettingsFile()
{
    if (!m_UserJson) {
        LOGE << "Try to delete user settings file but UserJson has not been loaded yet";
        return false;
    }
    // A write still waiting would bring the file back.
    m_UserJson->flush();
    const QString path = m_UserJson->getFilename();
    if (QFile::exists(path) && !QFile::remove(path)) {
        LOGE << "Failed to delete " << path;
        return false;
    }
    return true;
}

bool UserSettings::flush()
{
    return !m_UserJson || m_UserJson->flush();
}

bool UserSettings::save()
{
    if (!m_UserJson) {
        logNoFile();
        return false;
    }
    return m_UserJson->save();
}

bool UserSettings::isChangedByUser(SettingsObject* setting)
{
    if (!m_UserJson || !setting)
        return false;
    return m_UserJson->isChangedByUser(getCurrentUser(), setting->getName());
}

QString UserSettings::getCurrentUser()
{
    if (!m_SelectedUser.isNull())
        return m_SelectedUser;
    return getCurrentOption().toString();
}

QString UserSettings::getUserSelectedExamType()
{
    if (!m_UserJson || m_ProbeName.isNull())
        return QString();
    const QString examType = m_UserJson->getExamType(getCurrentUser(), m_ProbeName);
    return examType.isEmpty() ? QString() : examType;
}

bool UserSettings::disableScanSettingsTracking()
{
    const bool was = m_ScanSettingsTracking;
    m_ScanSettingsTracking = false;
    return was;
}

bool UserSettings::disableExamTypeSettingsTracking()
{
    const bool was = m_ExamTypeSettingsTracking;
    m_ExamTypeSettingsTracking = false;
    return was;
}

bool UserSettings::disableSystemSettingsTracking()
{
    const bool was = m_SystemSettingsTracking;
    m_SystemSettingsTracking = false;
    return was;
}
