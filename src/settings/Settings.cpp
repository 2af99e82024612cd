/*
 * Keeps a registry of settings by name and routes changes through it. The constructor makes two
 * trackers, then registers the built-in settings; loadSettings() adds more from a JSON catalogue
 * through a factory, and addSetting() hooks a new entry to the tracker that its control value
 * selects. The setters look a name up and let the setting apply the value, with tracking paused
 * around it on request. A probe change resets the scan settings, runs the loader for the new probe
 * and picks the exam type while automatic format application is held back. Restoring defaults and
 * removing a user are carried out on the thread this object belongs to.
 */
#include "settings/Settings.h"
#include "platform/DevicePaths.h"

#include "core/RootPath.h"
#include "settings/BuiltInSettings.h"
#include "settings/ExamTypeSetting.h"
#include "settings/MetadataTime.h"
#include "settings/ProbeNameSetting.h"
#include "settings/SafeName.h"
#include "settings/SettingsFactory.h"
#include "settings/SmallSettings.h"
#include "settings/StringSettingsObject.h"
#include "settings/SystemSettingsTracker.h"
#include "settings/TrackingPause.h"
#include "settings/UserSettings.h"
#include "utilities/JsonFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <cstring>

#include "GitHash.h"

namespace {

Settings::Environment& processEnvironment()
{
    // Built on first use, so it exists whatever order the program's statics are initialised in.
    static Settings::Environment environment;
    return environment;
}

// First line of the build time stamp, up to a NUL, trimmed; "Emulation" on a
// desktop build without the file.
QString buildTimeStamp()
{
    QFile file(Quellmar::rootPath(quellmar::c_BuildTimestampFile));
    if (!file.exists())
        return QStringLiteral("Emulation");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = file.readLine();
    // readLine() keeps the newline and any padding, so the bytes are cut at the first NUL before
    // decoding and trimmed() drops a line end: "abc\0\0\n" gives "abc".
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    return QString::fromUtf8(line).trimmed();
}

} // namespace

Settings* Settings::createInstance()
{
    return new Settings(processEnvironment());
}

// Has to run before createInstance(): the constructor reads the sources once and keeps the
// resulting texts, so a later change does not reach an existing instance.
void Settings::setEnvironment(const Environment& environment)
{
    processEnvironment() = environment;
}

QString Settings::usersDirPath()
{
    return Quellmar::rootPath(quellmar::c_UsersDir);
}

Settings::Settings(const Environment& environment)
    : QObject(nullptr)
    , m_Loader(this)
{
    // Both trackers must exist before the first addSetting(), which registers settings with them
    // straight away. m_UserSettings is also an entry of the registry and is deleted with the other
    // entries; m_SystemSettingsTracker is not, and needs its own delete in the destructor.
    m_UserSettings = new UserSettings(this);
    m_SystemSettingsTracker = new SystemSettingsTracker(this);

    // An unset source yields the fallback: "N/A" for the FPGA version, a null text for the Lua
    // version and the model ID. A source that is set has its answer taken as it is, even an empty
    // one.
    auto text = [](const std::function<QString()>& source, const QString& fallback) {
        return source ? source() : fallback;
    };
    auto bootVariable = [&environment](const char* name) {
        return environment.bootVariable ? environment.bootVariable(QString::fromLatin1(name)) : QStringLiteral("N/A");
    };

    m_ExamTypeSetting = new ExamTypeSetting(this, &m_Loader);
    addSetting(m_ExamTypeSetting);
    addSetting(m_UserSettings);
    addSetting(new VersionSetting(SettingName::QuellmarVersion.toString(), QCoreApplication::applicationVersion()));
    addSetting(new VersionSetting(SettingName::QuellmarGitHash.toString(), QStringLiteral(QUELLMAR_GIT_HASH)));
    addSetting(new VersionSetting(SettingName::BuildTimeStamp.toString(), buildTimeStamp()));
    addSetting(
        new VersionSetting(SettingName::FpgaVersion.toString(), text(environment.fpgaVersion, QStringLiteral("N/A"))));
    addSetting(new VersionSetting(SettingName::LuaVersion.toString(), text(environment.luaVersion, QString())));
    addSetting(new ShowWelcomeDialogSetting());
    addSetting(new ShowKelbryDisclaimerSetting());
    addSetting(new DataPolicySetting());
    addSetting(new CountrySetting());
    addSetting(new TimeZoneSetting());
    addSetting(new BoolSettingsObject(SettingName::UpdateDeferredInstallPending.toString(), false,
                                      Quellmar::InternalSysSetting, SettingsObject::TRACKED_BY_SYSTEM,
                                      SettingsObject::META_NEVER));
    addSetting(new StringSettingsObject(SettingName::UpdateDeferredInstallPath.toString(), QString(),
                                        Quellmar::InternalSysSetting, SettingsObject::TRACKED_BY_SYSTEM,
                                        SettingsObject::META_NEVER));
    addSetting(new VersionSetting(SettingName::ModelID.toString(), text(environment.modelId, QString())));
    addSetting(new VersionSetting(SettingName::SerialNumber.toString(), bootVariable("serial")));
    addSetting(new VersionSetting(SettingName::HardwareRev.toString(), bootVariable("hw_rev")));
    addSetting(new VersionSetting(SettingName::ManufactureID.toString(), bootVariable("manufacture_id")));
    addSetting(new ProbeNameSetting(SettingName::ProbeName.toString()));
}

Settings::~Settings()
{
    LOGI << "Destroy Settings";
    // The pointers are copied out and the registry emptied before the first delete, so m_Settings
    // never holds a pointer to a setting that is already gone while the others are being
    // destroyed.
    const QList<SettingsObject*> settings = m_Settings.values();
    m_Settings.clear();
    m_SettingNames.clear();
    qDeleteAll(settings);
    // Both writers end here (the users' with its setting, above), while the
    // registry is whole: their last writes may still report a failure to it.
    delete m_SystemSettingsTracker;
    m_SystemSettingsTracker = nullptr;
    m_UserSettings = nullptr;
    m_ExamTypeSetting = nullptr;
}

// Takes ownership on success only. With a duplicate name the first entry stays, nothing is
// registered and the caller still owns `setting`, which is why loadSettings() deletes it. The
// pointer must not be null.
bool Settings::addSetting(SettingsObject* setting)
{
    const QString name = setting->getName();
    if (m_Settings.contains(name)) {
        LOGE << "Setting " << name << " already exists!";
        return false;
    }
    m_Settings.insert(name, setting);
    m_SettingNames.append(name);
    setting->setOwner(this);
    // A setting with any other control value is registered with neither tracker.
    switch (setting->getTrackedBy()) {
    case SettingsObject::TRACKED_BY_USER:
        m_UserSettings->registerSetting(setting);
        break;
    case SettingsObject::TRACKED_BY_SYSTEM:
        m_SystemSettingsTracker->registerSetting(setting);
        break;
    default:
        break;
    }
    return true;
}

// A miss is logged as an error, so code for which an absent name is normal asks contains() first,
// as applySettings() does.
SettingsObject* Settings::getSetting(const QString& name) const
{
    if (contains(name))
        return m_Settings.value(name);
    LOGE << "No setting with name " << name << " found!";
    return nullptr;
}

QVariant Settings::get(const QString& name)
{
    SettingsObject* setting = getSetting(name);
    return setting ? setting->getCurrentOption() : QVariant();
}

// Logs under the location passed in, so that the record points there and not at this function.
void Settings::logAt(const JsonSourceLocation& location, const QString& text)
{
    if (qlog::isEnabled(qlog::c_MainInstance, qlog::error))
        qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, location.line, location.file) << text;
}

QList<SettingsObject*> Settings::getSettings(const Quellmar::SettingsCategory& category) const
{
    QList<SettingsObject*> found;
    for (SettingsObject* setting : m_Settings) {
        if (setting->getCategory() == category)
            found << setting;
    }
    return found;
}

QStringList Settings::getSettingsNames(const Quellmar::SettingsCategory& category) const
{
    return getSettingsNames(QList<Quellmar::SettingsCategory>{category});
}

QStringList Settings::getSettingsNames(const QList<Quellmar::SettingsCategory>& categories) const
{
    QStringList names;
    // Walks the name list, which grows in step with addSetting(), so the result comes in
    // registration order whatever order m_Settings iterates in.
    for (const QString& name : m_SettingNames) {
        SettingsObject* setting = m_Settings.value(name);
        if (setting && categories.contains(static_cast<Quellmar::SettingsCategory>(setting->getCategory())))
            names << setting->getName();
    }
    return names;
}

// Shared body of the two set() overloads, a template so that the value reaches the setting in the
// type the caller gave. An unknown name has a result of its own, apart from a value the setting
// refused.
template <typename Value>
Settings::SetResult Settings::setValue(const QString& name, const Value& value, bool suspendTracking)
{
    if (!contains(name)) {
        LOGE << "No settings with name '" << name << "' exists!";
        return SETTING_DOES_NOT_EXISTS;
    }
    SettingsObject::SetResult result;
    if (suspendTracking) {
        LOGW << "Disable Settings tracker";
        // The pause lasts to the end of this block, so the value is applied without being recorded
        // as a change by the trackers.
        const TrackingPause pause(m_UserSettings,
                                  TrackingPause::UserScan | TrackingPause::UserSystem | TrackingPause::System,
                                  m_SystemSettingsTracker);
        result = m_Settings.value(name)->set(value);
        LOGW << "Reenable Settings tracker";
    } else {
        result = m_Settings.value(name)->set(value);
    }
    switch (result) {
    // A value that wrapped round at a limit counts as success. Every other result becomes
    // SET_FAILED, so the caller does not learn the detail.
    case SettingsObject::SET_SUCC:
    case SettingsObject::SET_INFO_WRAP_MIN:
    case SettingsObject::SET_INFO_WRAP_MAX:
        return SUCCESS;
    default:
        return SET_FAILED;
    }
}

Settings::SetResult Settings::set(const QString& name, const QVariant& value, const bool& suspendTracking)
{
    return setValue(name, value, suspendTracking);
}

Settings::SetResult Settings::set(const QString& name, const int& value, const bool& suspendTracking)
{
    return setValue(name, value, suspendTracking);
}

void Settings::enableSettingsTracking()
{
    m_UserSettings->enableScanSettingsTracking();
    m_UserSettings->enableSystemSettingsTracking();
    m_SystemSettingsTracker->enableSettingsTracking();
}

// Drops what the disable calls return, so the earlier state cannot be restored afterwards;
// toggleTrackers() is the form that keeps it.
void Settings::disableSettingsTracking()
{
    m_UserSettings->disableScanSettingsTracking();
    m_UserSettings->disableSystemSettingsTracking();
    m_SystemSettingsTracker->disableSettingsTracking();
}

// Used in pairs. With null it turns the three trackers off and returns what the disable calls
// gave, in the order user scan, user system, system tracker. Given that list back, it turns on
// those whose entry is true: {true, false, true} does not touch the user's system tracking. A
// false entry switches nothing off, and a list of another size changes nothing and returns an
// empty list.
QList<bool> Settings::toggleTrackers(QList<bool>* previous)
{
    if (!previous) {
        const bool scan = m_UserSettings->disableScanSettingsTracking();
        const bool system = m_UserSettings->disableSystemSettingsTracking();
        const bool tracker = m_SystemSettingsTracker->disableSettingsTracking();
        return {scan, system, tracker};
    }
    if (previous->size() != 3) {
        LOGF << "Invalid number of elements in the list " << previous->size() << " expected 3!";
        return {};
    }
    if (previous->at(0))
        m_UserSettings->enableScanSettingsTracking();
    if (previous->at(1))
        m_UserSettings->enableSystemSettingsTracking();
    if (previous->at(2))
        m_SystemSettingsTracker->enableSettingsTracking();
    return *previous;
}

bool Settings::flushSaves()
{
    // The first result is stored so that both trackers are flushed even if this one fails; joining
    // the two calls directly with && would skip the second.
    const bool user = m_UserSettings->flush();
    return m_SystemSettingsTracker->flush() && user;
}

// `error` is an errno value, or 0 when no cause is known. The text is built at once, but the
// queued call emits saveFailed() later on this object's thread, so a writer on another thread can
// report here and returns before any slot runs.
void Settings::reportSaveFailure(int error)
{
    const QString cause = error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the write failed");
    const QString text = QStringLiteral("Settings not saved (%1): the change is lost at the next start").arg(cause);
    QMetaObject::invokeMethod(
        this, [this, text] { emit saveFailed(text); }, Qt::QueuedConnection);
}

bool Settings::isModified(SettingsObject* setting)
{
    if (m_SystemSettingsTracker->isChangedByUser(setting))
        return true;
    return m_UserSettings->isChangedByUser(setting);
}

// The factory must not be null; it is destroyed when this call returns.
bool Settings::loadSettings(const QString& path, std::unique_ptr<SettingsFactory> factory)
{
    return loadSettings(path, *factory);
}

// Returns false when the file cannot be read or a setting cannot be created. In the second case
// the rest of the catalogue is still loaded, so false may leave a partly filled registry. Invalid
// catalogue-wide values and duplicate names are logged but do not make the result false.
bool Settings::loadSettings(const QString& path, SettingsFactory& factory)
{
    LOGI << "Load settings: " << path;
    JsonPlog plog(path, false);
    QJsonObject catalogue;
    QJsonParseError error;
    error.error = QJsonParseError::NoError;
    if (!JsonFile::readJsonFile(path, catalogue, &error)) {
        plog.pushError(error, false);
        // A missing file parses without error; say what happened anyway.
        if (error.error == QJsonParseError::NoError)
            plog.pushError(QStringLiteral("File '%1' does not exists!").arg(path), false);
        plog.print();
        return false;
    }

    // The owner and the catalogue-wide values go into the factory before the loop, so that each
    // create() below runs with them in place.
    factory.setSettings(this);
    const QString trackedKey = SettingsObject::getTrackedByKey();
    if (catalogue.contains(trackedKey)) {
        const QJsonValue value = catalogue.value(trackedKey);
        const SettingsObject::TrackedByControl tracked = SettingsObject::toTrackedByControlFromJson(value.toString());
        // The conversion marks an unknown word with a value beyond the last valid one. The
        // comparison catches that, and the factory then keeps the value it had.
        if (tracked <= SettingsObject::TRACKED_BY_SYSTEM)
            factory.setGlobalTrackedBy(tracked);
        else
            plog.pushInvalidOption(QStringLiteral("Invalid value for"), trackedKey, value,
                                   SettingsObject::getTrackedByControlJsonOptions(), false);
    }
    const QString metaKey = SettingsObject::getMetaControlKey();
    if (catalogue.contains(metaKey)) {
        const QJsonValue value = catalogue.value(metaKey);
        const SettingsObject::MetadataControl meta = SettingsObject::toMetadataControlFromJson(value.toString());
        if (meta <= SettingsObject::META_NEVER)
            factory.setGlobalMetaControl(meta);
        else
            plog.pushInvalidOption(QStringLiteral("Invalid value for"), metaKey, value,
                                   SettingsObject::getMetadataControlJsonOptions(), false);
    }

    bool result = true;
    for (const QString& name : factory.getAvailableSettings()) {
        SettingsObject* setting = nullptr;
        // A setting missing from the catalogue is passed over if the factory calls it optional.
        // Otherwise it is still created, from JSON null, which leaves it to the factory whether
        // that setting can do without an entry.
        if (catalogue.contains(name)) {
            setting = factory.create(name, catalogue.value(name), &plog);
        } else if (factory.isOptional(name)) {
            continue;
        } else {
            setting = factory.create(name, QJsonValue(QJsonValue::Null), &plog);
        }
        if (!setting) {
            LOGE << "Failed to create the setting " << name << " of the catalogue " << QFileInfo(path).fileName();
            result = false;
            continue;
        }
        // A duplicate is logged by addSetting and not used any further.
        if (!addSetting(setting))
            delete setting;
    }
    // Comes after the loop so that a dependency can refer to any setting of the catalogue,
    // whatever the order of creation.
    factory.createDependencies(&plog);
    plog.print();
    return result;
}

void Settings::resetSettings(const QStringList& names)
{
    for (const QString& name : names) {
        if (SettingsObject* setting = getSetting(name))
            setting->reset();
    }
}

void Settings::resetSettings(SettingsFactory& factory)
{
    resetSettings(factory.getAvailableSettings());
}

bool Settings::applySettings(const QStringList& names)
{
    bool result = true;
    for (const QString& name : names) {
        // Names without a setting are skipped silently and do not count as failure. reapply()
        // stands left of && so that it runs for each setting found, even after an earlier one has
        // failed.
        if (contains(name))
            result = m_Settings.value(name)->reapply() && result;
    }
    return result;
}

bool Settings::applySettings(SettingsFactory& factory)
{
    return applySettings(factory.getAvailableSettings());
}

void Settings::resetAllSettings()
{
    for (SettingsObject* setting : m_Settings)
        setting->reset();
}

bool Settings::applyAllSettings()
{
    bool result = true;
    for (SettingsObject* setting : m_Settings)
        result = setting->reapply() && result;
    return result;
}

// Covers probe settings as well as scan settings. It does not pause tracking itself;
// resetCurrentUserScanSettings() and probeChanged() do so around the call.
void Settings::resetScanSettings()
{
    for (SettingsObject* setting : m_Settings) {
        const int category = setting->getCategory();
        if (category == Quellmar::ScanSetting || category == Quellmar::ProbeSetting)
            setting->reset();
    }
}

bool Settings::resetCurrentUserScanSettings()
{
    bool removed = false;
    {
        // The outer pause spans the reset and the removal, so formats are not applied for single
        // settings on the way. The inner one covers just the reset, which keeps the default values
        // from being recorded as the user's changes, and ends before the saved settings are
        // removed.
        const AutoApplyPause pause(m_Probe);
        {
            const TrackingPause tracking(m_UserSettings, TrackingPause::UserScan);
            resetScanSettings();
        }
        removed = m_UserSettings->removeScanSettings();
    }
    // The reset ends with formats applied automatically whatever it found, so
    // that the probe-change handling below re-applies the format.
    if (m_Probe)
        m_Probe->setAutoApplyFormat(true);
    // Without a probe the name is a null string, and probeChanged() still goes through its
    // sequence.
    probeChanged(m_Probe ? m_Probe->getAttachedProbe() : QString());
    return removed;
}

bool Settings::restoreDefaults()
{
    // The reset dialog's workers call this from their own threads; the
    // trackers are written by the GUI thread, so the work is done there.
    if (QThread::currentThread() != thread()) {
        bool result = false;
        // The blocking call keeps `result` alive until the other thread has written it, so it can
        // be captured by reference. Made from the object's own thread the call would deadlock,
        // hence the check above. That thread must be running its event loop, or the caller waits
        // for ever.
        QMetaObject::invokeMethod(
            this, [this, &result]() { result = restoreDefaultsHere(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    return restoreDefaultsHere();
}

// Must run on this object's thread. It stops at the first failure and undoes nothing: if the
// system file cannot be removed, the user's file and tracked state are already gone while the
// system tracker keeps its state.
bool Settings::restoreDefaultsHere()
{
    if (!m_UserSettings->deleteSettingsFile()) {
        LOGE << "Fail to delete the user settings json file";
        return false;
    }
    if (!m_UserSettings->clearTrackedSettings()) {
        LOGE << "Fail to clear user settings tracker state";
        return false;
    }
    // A write still waiting would bring the file back.
    m_SystemSettingsTracker->flush();
    const QString file = m_SystemSettingsTracker->getFilename();
    // An empty file name or a file that does not exist counts as done; the failure is a file that
    // exists and cannot be removed.
    if (!file.isEmpty() && QFileInfo::exists(file) && !QFile::remove(file)) {
        LOGE << QStringLiteral("Failed to delete '%1'!").arg(file);
        return false;
    }
    m_SystemSettingsTracker->clearTrackedSettings();
    return true;
}

bool Settings::loadSystemSettings(const QString& path, QStringList* applied)
{
    return m_SystemSettingsTracker->loadJson(path, applied);
}

bool Settings::loadUserSettings(const QString& path, QStringList* applied)
{
    return m_UserSettings->loadJson(path, applied);
}

// Follows the thread rule of restoreDefaults(): a caller on another thread blocks until the user
// has been removed on this object's thread.
bool Settings::resetUser(const QString& user)
{
    if (QThread::currentThread() != thread()) {
        bool result = false;
        QMetaObject::invokeMethod(
            this, [this, &result, user]() { result = resetUserHere(user); }, Qt::BlockingQueuedConnection);
        return result;
    }
    return resetUserHere(user);
}

bool Settings::resetUserHere(const QString& user)
{
    return m_UserSettings->removeUser(user);
}

// Leaves tracking as it is, so the choice can be recorded as the user's, unlike in probeChanged(),
// which sets the exam type under a pause.
Settings::SetResult Settings::setExamType(const QString& examType)
{
    return set(ExamTypeSetting::ExamTypeId, QVariant(examType), false);
}

// The order matters: old values are reset, the probe's settings loaded, the exam type chosen, and
// the scan restarted once at the end. If loading fails, the exam type stays null and setNoReset()
// is called with that null text.
void Settings::probeChanged(const QString& name)
{
    const AutoApplyPause pause(m_Probe);

    // Tracking goes back to the state it was found in rather than on: a
    // probe attached after prepareForShutdown must not start saving again.
    {
        const TrackingPause tracking(m_UserSettings, TrackingPause::UserScan);
        resetScanSettings();
    }

    QString examType;
    if (m_Loader.loadSettings(name)) {
        // The tracker gets the probe name before it is asked for the exam type, so that it answers
        // with the new probe known. Only a null answer leads to the default; an empty but non-null
        // text is taken as the user's selection.
        m_UserSettings->setProbeName(name);
        examType = m_UserSettings->getUserSelectedExamType();
        if (examType.isNull()) {
            examType = m_ExamTypeSetting->getDefaultExamType();
            LOGI << "Apply default exam type " << examType;
        } else {
            LOGI << "Set user exam type " << examType;
        }
    }

    {
        // This exam type was not picked by the user just now, so the pause keeps it from being
        // recorded as a choice.
        const TrackingPause tracking(m_UserSettings, TrackingPause::UserExamType);
        m_ExamTypeSetting->setNoReset(examType);
    }

    // If a caller had already held back automatic application, no restart happens here. The line
    // relies on wasOn() being true only with a probe, since m_Probe is not checked again.
    if (pause.wasOn())
        m_Probe->restartScan(ProbeControl::Restart::UserSwitch);
}

// Returns the absolute path of the folder, creating it when needed, or a null string if there is
// no current user, the name is refused or the folder cannot be made.
QString Settings::getCurrentUserDirPath() const
{
    const QString name = getCurrentUserName();
    if (name.isNull())
        return name;
    // The name comes from the users file (or a remote client): it may only
    // ever name a folder directly inside the users directory.
    QString why;
    if (!Quellmar::isSafeUserName(name, &why)) {
        LOGE << "Refusing user directory for '" << name << "': " << why;
        return QString();
    }
    // The name is joined in as it stands, so the check above has to come first: a separator or
    // ".." in it would change which folder the path means.
    const QString path = QDir(usersDirPath()).absolutePath() + QLatin1Char('/') + name;
    QDir dir(path);
    if (dir.exists())
        return dir.absolutePath();
    if (QDir().mkpath(path)) {
        LOGI << "Successfully created user directory " << path;
        return QDir(path).absolutePath();
    }
    LOGE << "Failed to create user directory " << path;
    return QString();
}

QString Settings::getCurrentUserName() const
{
    return m_UserSettings->getCurrentUser();
}

QString Settings::getClinicName() const
{
    SettingsObject* setting = getSetting(SettingName::ClinicName);
    return setting ? setting->toString() : QString();
}

QString Settings::getExamTypeName() const
{
    return m_ExamTypeSetting->getCurrentExamType();
}

// Joins key=value pairs with the delimiter; `prefix` goes before the leading time entry alone.
// With ";" as the delimiter, the value "a;b" becomes "a'b" and the key "x=y" becomes "x_y". An "="
// inside a value is kept, so a reader has to split each pair at its first "=".
QString Settings::getMetaDataString(const QChar& delimiter, const QString& prefix, const QString& suffix) const
{
    QStringList elements;
    elements << prefix + Quellmar::metadataTimeKey() + Quellmar::metadataTime();
    for (SettingsObject* setting : m_Settings) {
        if (!setting->includeInMetadata())
            continue;
        // A delimiter inside a value would end its pair early and start one
        // of its own (a text setting could override a calibration key); in a
        // key it would do the same, and an "=" would end the key early.
        QString value = setting->toString();
        value.replace(delimiter, QLatin1Char('\''));
        QString key = setting->getName();
        key.replace(delimiter, QLatin1Char('_'));
        key.replace(QLatin1Char('='), QLatin1Char('_'));
        elements << key + QLatin1Char('=') + value;
    }
    // The suffix closes the text directly (the system passes none).
    return elements.join(delimiter) + suffix;
}

void Settings::printSettings() const
{
    enum { Default, Minimum, Maximum, Enabled, Current, Step, Name, Options, Unit, Count };
    // The headers stand in enum order because the enum values index `columns`; a new column needs
    // the same place in both, before Count. Each header is entry 0 of its column, so it counts
    // towards the width and is printed as the first row.
    QStringList columns[Count] = {{QStringLiteral("Default")}, {QStringLiteral("Minimum")}, {QStringLiteral("Maximum")},
                                  {QStringLiteral("Enabled")}, {QStringLiteral("Current")}, {QStringLiteral("Step")},
                                  {QStringLiteral("Name")},    {QStringLiteral("Options")}, {QStringLiteral("Unit")}};
    for (SettingsObject* setting : m_Settings) {
        columns[Default] << setting->getDefaultAsString();
        columns[Minimum] << QString::number(setting->getMin());
        columns[Maximum] << QString::number(setting->getMax());
        columns[Enabled] << (setting->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"));
        columns[Current] << setting->toString();
        columns[Step] << QString::number(setting->getStep());
        columns[Name] << setting->getName();
        columns[Options] << setting->getOptionsAsString();
        columns[Unit] << setting->getUnit();
    }
    int widths[Count] = {};
    for (int c = 0; c < Count; ++c) {
        for (const QString& entry : columns[c])
            widths[c] = qMax(widths[c], entry.size());
        // One extra space separates the columns: with "Name" and "MultiBeam" as its entries, a
        // column is 9 + 1 = 10 wide.
        widths[c] += 1;
    }
    // Options is left out here and appended unpadded at the end of the line, so one long option
    // list does not widen the other rows.
    const int order[] = {Name, Enabled, Default, Minimum, Maximum, Step, Current, Unit};
    for (int row = 0; row < columns[Name].size(); ++row) {
        if (!qlog::isEnabled(qlog::c_MainInstance, qlog::info))
            return;
        QString line;
        for (int c : order)
            line += columns[c].at(row).leftJustified(widths[c], QLatin1Char(' '));
        line += columns[Options].at(row);
        LOGI << line;
    }
}

// Reports success when a server is already running, whatever address or port is asked for now;
// stopIpcServer() has to come first to change them. The maker must have been set before, and a
// null server from it is reported as false.
bool Settings::startIpcServer(const QHostAddress& address, const quint16& port)
{
    if (m_IpcServer)
        return true;
    if (!m_IpcServerMaker) {
        LOGE << "No remote-control server can be started: none was registered";
        return false;
    }
    m_IpcServer = m_IpcServerMaker(this, address, port);
    return m_IpcServer != nullptr;
}

// May be called with no server running, since deleting null does nothing. Clearing the pointer
// lets startIpcServer() make a new server.
void Settings::stopIpcServer()
{
    // Its connections are its children and close with it.
    delete m_IpcServer.data();
    m_IpcServer = nullptr;
}
