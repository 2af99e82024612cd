#include "settings/SystemSettingsTracker.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "settings/Settings.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsObject.h"
#include "settings/TrackingPause.h"
#include "utilities/AtomicFile.h"
#include "utilities/BackgroundSaver.h"
#include "utilities/JsonFile.h"
#include "utilities/JsonPlog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

SystemSettingsTracker::SystemSettingsTracker(Settings* settings)
    : QObject(nullptr)
    , m_Settings(settings)
{
}

SystemSettingsTracker::~SystemSettingsTracker() = default;

void SystemSettingsTracker::registerSetting(SettingsObject* setting)
{
    connect(setting, &SettingsObject::valueChanged, this, &SystemSettingsTracker::settingChanged);
}

void SystemSettingsTracker::settingChanged(SettingsObject* setting)
{
    if (!m_TrackingEnabled || !setting)
        return;
    m_Tracked.insert(setting->getName(), QJsonValue::fromVariant(setting->getCurrentOption()));
    // Written on the saver's thread; changes during a write go into the next.
    BackgroundSaver* writer = isAutoSaveEnabled() ? saver() : nullptr;
    if (writer) {
        const QJsonObject tracked = m_Tracked; // implicitly shared: made into text on the writer thread
        writer->submit([tracked]() { return QJsonDocument(tracked).toJson(QJsonDocument::Indented); });
    }
}

QByteArray SystemSettingsTracker::text() const
{
    return QJsonDocument(m_Tracked).toJson(QJsonDocument::Indented);
}

BackgroundSaver* SystemSettingsTracker::saver()
{
    if (m_Filename.isEmpty())
        return nullptr;
    if (!m_Saver || m_Saver->path() != m_Filename) {
        m_Saver = std::make_unique<BackgroundSaver>(m_Filename);
        if (m_Settings)
            m_Saver->setOnFailure([settings = m_Settings](int error) { settings->reportSaveFailure(error); });
    }
    return m_Saver.get();
}

bool SystemSettingsTracker::save()
{
    // Atomic replace: a failed or interrupted save leaves the old file whole.
    BackgroundSaver* writer = saver();
    if (!writer) {
        LOGE << "No system settings file to save to";
        return false;
    }
    return writer->saveNow(text());
}

bool SystemSettingsTracker::flush()
{
    return !m_Saver || m_Saver->flush();
}

int SystemSettingsTracker::writesMade() const
{
    return m_Saver ? m_Saver->writesMade() : 0;
}

bool SystemSettingsTracker::loadJson(QString path, QStringList* applied)
{
    flush();
    m_Filename = path;
    AtomicFile::removeStrayTemporaries(path);
    JsonPlog plog(path, false);
    QJsonObject json;
    QString problem;
    const JsonFile::ObjectRead read = JsonFile::readObjectFile(path, json, &problem);
    if (read == JsonFile::ObjectRead::Missing)
        return true;
    if (read != JsonFile::ObjectRead::Read) {
        plog.pushError(problem);
        // The next recorded change would rewrite the file with only that
        // value: keep the old content where it can still be recovered, and
        // save this run's changes to a fresh file. An array or a number where
        // the object belongs counts alike, and so does a file that is there
        // but cannot be read (a folder in its place, no read permission).
        // Only when it cannot be moved is it never replaced: saving is off.
        if (SettingsFiles::keepAside(path).isNull()) {
            m_Filename = QString();
            plog.pushError(QStringLiteral("Saving to %1 is off until the next start").arg(path));
        } else {
            m_Tracked = QJsonObject();
        }
        plog.print();
        return false;
    }
    m_Tracked = json;

    bool obsolete = false;
    for (const QString& key : json.keys()) {
        if (m_Settings && m_Settings->contains(key))
            continue;
        m_Tracked.remove(key);
        plog.pushError(QStringLiteral("Remove obsolete setting ") + key);
        obsolete = true;
    }
    if (obsolete)
        save();
    plog.print();
    return applySystemSettings(applied);
}

bool SystemSettingsTracker::applySystemSettings(QStringList* applied)
{
    const QJsonObject values = m_Tracked;
    const TrackingPause pause(this);
    bool result = true;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QVariant value = it.value().toVariant();
        const Settings::SetResult set = m_Settings->set(it.key(), value, false);
        switch (set) {
        case Settings::SUCCESS:
            if (applied)
                applied->append(it.key());
            break;
        case Settings::SETTING_DOES_NOT_EXISTS:
            LOGE << QStringLiteral("Setting '%1' to '%2' has failed!").arg(it.key(), value.toString());
            break;
        case Settings::SET_FAILED:
            LOGE << QStringLiteral("Setting '%1' to '%2' has failed!").arg(it.key(), value.toString());
            result = false;
            break;
        default:
            QM_UNREACHABLE("a set result outside its enumeration");
            LOGE << QStringLiteral("Setting '%1' to '%2' returned unknown error!").arg(it.key(), value.toString());
            result = false;
            break;
        }
    }
    return result;
}

bool SystemSettingsTracker::isChangedByUser(SettingsObject* setting) const
{
    return setting && m_Tracked.contains(setting->getName());
}

void SystemSettingsTracker::clearTrackedSettings()
{
    m_Tracked = QJsonObject();
}

void SystemSettingsTracker::enableSettingsTracking()
{
    m_TrackingEnabled = true;
}

bool SystemSettingsTracker::disableSettingsTracking()
{
    const bool was = m_TrackingEnabled;
    m_TrackingEnabled = false;
    return was;
}
