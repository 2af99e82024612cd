#include "utilities/PostUpgrade.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "utilities/JsonFile.h"
#include "utilities/UbootEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <limits>

namespace {

const char* const c_VersionVariable = "quellmar_version";
const char* const c_SystemSettingsFile = "systemSettings.json";
const char* const c_UserSettingsFile = "users.json";

// Until 2.7.15 the beef workflow kept its proof images beside the AI data;
// the AI data folder is uploaded and purged, so they move to the users tree.
void migrateBeefProofImages()
{
    const QDir source(Quellmar::rootPath(quellmar::c_AiDataDir));
    if (!source.exists())
        return;
    // Without QDir::CaseSensitive the name filter ignores case, so
    // "BEEF-1.JPG" from older cameras' naming moves as well.
    const QFileInfoList all = source.entryInfoList({QStringLiteral("beef-*.jpg")}, QDir::Files);
    if (all.isEmpty())
        return;

    const QString targetPath = Quellmar::rootPath(quellmar::c_ProofImageDir);
    if (!QDir().mkpath(targetPath)) {
        LOGE << "Failed to create proof image directory " << quellmar::c_ProofImageDir;
        return;
    }
    const QDir target(targetPath);
    int moved = 0;
    for (const QFileInfo& image : all) {
        const QString destination = target.absoluteFilePath(image.fileName());
        // QFile::rename never overwrites an existing file; check anyway so a
        // file that appears meanwhile is not replaced on a system where it would.
        if (!QFileInfo::exists(destination) && QFile::rename(image.absoluteFilePath(), destination)) {
            ++moved;
        } else {
            LOGW << "Failed to move proof image " << image.absoluteFilePath();
        }
    }
    LOGI << "Migrated " << moved << " of " << all.size() << " beef proof images out of the AI data folder";
}

} // namespace

PostUpgrade::VersionChange::VersionChange(int major, int minor, int patch, const QString& text, int upgrade,
                                          int downgrade)
    : version(major * 1000000 + minor * 1000 + patch)
    , description(text)
    , upgradeFlags(upgrade)
    , downgradeFlags(downgrade < 0 ? upgrade : downgrade)
{
}

PostUpgrade::PostUpgrade()
{
    m_Changes << VersionChange(2, 4, 10, QStringLiteral("Data policy and Kelbry disclaimer changed"),
                               ResetDataPolicy | ResetKelbry, -1)
              << VersionChange(2, 5, 28, QStringLiteral("Time zone setting added"), ResetDataPolicy, -1)
              << VersionChange(2, 7, 15, QStringLiteral("Beef proof images moved out of the AI data folder"),
                               MoveBeefProofImages, 0);

    registerCleanup(ResetDataPolicy, [this]() { cleanupDataPolicy(); });
    registerCleanup(ResetKelbry, [this]() { cleanupKelbry(); });
    registerCleanup(MoveBeefProofImages, []() { migrateBeefProofImages(); });
}

QString PostUpgrade::systemSettingsPath()
{
    return Quellmar::rootPath(QString::fromLatin1(quellmar::c_UsersDir) + c_SystemSettingsFile);
}

QString PostUpgrade::userSettingsPath()
{
    return Quellmar::rootPath(QString::fromLatin1(quellmar::c_UsersDir) + c_UserSettingsFile);
}

void PostUpgrade::run()
{
    const QString running = QCoreApplication::applicationVersion();
    const int runningNumber = versionToInt(running);
    const QString stored = UbootEnv::getVar(c_VersionVariable, QString());
    const int storedNumber = versionToInt(stored);
    if (runningNumber == storedNumber)
        return;

    LOGI << "Version changed from " << (stored.isEmpty() ? QStringLiteral("unknown") : stored) << " to " << running;
    const int flags = collectFlags(storedNumber, runningNumber);
    if (flags != 0)
        applyCleanup(flags);
    // Recorded whatever the clean-ups did: a failed one is not retried. When
    // the write fails the whole step runs again at the next start.
    UbootEnv::setVar(c_VersionVariable, running);
}

int PostUpgrade::versionToInt(const QString& version)
{
    if (version.isEmpty())
        return 0;
    const QString numbers = version.split(QLatin1Char('-'), Qt::KeepEmptyParts).first();
    const QStringList parts = numbers.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    qint64 values[3] = {0, 0, 0};
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) {
        values[i] = parts.at(i).toInt(&ok, 10);
        ok = ok && values[i] >= 0;
    }
    // The stored text comes from the boot environment: "2148.0.0" would not
    // fit an int once combined. Computed wide and refused like any other
    // text that is no version.
    const qint64 number = values[0] * 1000000 + values[1] * 1000 + values[2];
    if (!ok || number > std::numeric_limits<int>::max()) {
        LOGW << "Failed to parse version string: " << version;
        return 0;
    }
    return static_cast<int>(number);
}

int PostUpgrade::collectFlags(int from, int to) const
{
    const int low = qMin(from, to);
    const int high = qMax(from, to);
    int flags = 0;
    for (const VersionChange& change : m_Changes) {
        if (low < change.version && change.version <= high) {
            LOGI << "Version boundary crossed: " << change.description;
            flags |= from < to ? change.upgradeFlags : change.downgradeFlags;
        }
    }
    return flags;
}

void PostUpgrade::applyCleanup(int flags)
{
    for (auto it = m_Cleanups.constBegin(); it != m_Cleanups.constEnd(); ++it) {
        if ((flags & it.key()) && it.value())
            it.value()();
    }
    saveModifiedSettings();
}

void PostUpgrade::registerCleanup(ChangeFlag flag, std::function<void()> cleanup)
{
    m_Cleanups.insert(flag, std::move(cleanup));
}

bool PostUpgrade::loadOnce(const QString& path, const char* missingText, QJsonObject& object, bool& loaded,
                           bool& unreadable)
{
    if (!loaded) {
        loaded = true;
        QString problem;
        switch (JsonFile::readObjectFile(path, object, &problem)) {
        case JsonFile::ObjectRead::Read:
            break;
        case JsonFile::ObjectRead::Missing:
            // Nothing to migrate, and no empty file is written in its place:
            // the settings would take it for a damaged one at their load.
            LOGD << missingText << path;
            object = QJsonObject();
            unreadable = true;
            break;
        case JsonFile::ObjectRead::Unreadable:
        case JsonFile::ObjectRead::Unparsable:
            // Never replaced: an array or a number is kept as it is, too.
            LOGE << "Cannot use " << path << ": " << problem;
            unreadable = true;
            object = QJsonObject();
            break;
        }
    }
    return !object.isEmpty();
}

bool PostUpgrade::loadSystemSettings()
{
    return loadOnce(systemSettingsPath(), "No system settings file found at ", m_SystemSettings, m_SystemSettingsLoaded,
                    m_SystemSettingsUnreadable);
}

bool PostUpgrade::loadUserSettings()
{
    return loadOnce(userSettingsPath(), "No user settings file found at ", m_UserSettings, m_UserSettingsLoaded,
                    m_UserSettingsUnreadable);
}

void PostUpgrade::saveModifiedSettings()
{
    // A file that exists but could not be read is left as it is: writing the
    // empty object would throw away every stored setting of every user.
    if (m_SystemSettingsLoaded && !m_SystemSettingsUnreadable) {
        if (!JsonFile::saveJsonFile(systemSettingsPath(), m_SystemSettings))
            LOGE << "Failed to save system settings to " << systemSettingsPath();
    }
    if (m_UserSettingsLoaded && !m_UserSettingsUnreadable) {
        if (!JsonFile::saveJsonFile(userSettingsPath(), m_UserSettings))
            LOGE << "Failed to save user settings to " << userSettingsPath();
    }
}

void PostUpgrade::cleanupDataPolicy()
{
    LOGI << "Resetting data policy settings";
    if (loadSystemSettings()) {
        m_SystemSettings.remove(QStringLiteral("DataPolicy"));
        m_SystemSettings.remove(QStringLiteral("ShowWelcomeDialog"));
    }
}

void PostUpgrade::cleanupKelbry()
{
    LOGI << "Resetting Kelbry disclaimer and model settings";
    if (loadSystemSettings())
        m_SystemSettings.remove(QStringLiteral("ShowKelbryDisclaimer"));

    if (!loadUserSettings())
        return;
    const QJsonArray names = m_UserSettings.value(QStringLiteral("userNames")).toArray();
    for (const QJsonValue& entry : names) {
        const QString name = entry.toString();
        if (!m_UserSettings.contains(name))
            continue;
        QJsonObject user = m_UserSettings.value(name).toObject();
        // A "systemSettings" of another type is left alone rather than
        // replaced by an empty object.
        if (!user.value(QStringLiteral("systemSettings")).isObject())
            continue;
        QJsonObject system = user.value(QStringLiteral("systemSettings")).toObject();
        system.remove(QStringLiteral("KelbryModel"));
        user.insert(QStringLiteral("systemSettings"), system);
        m_UserSettings.insert(name, user);
    }
}
