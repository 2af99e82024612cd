// The process-wide registry of every setting by name. It owns the settings
// (until the process ends), the per-user and system-wide persistence, the
// probe settings loader, the exam-type setting and, once started, the
// remote-control server. What it drives from above (the probe, the server)
// is handed to it by the shell; the registry names neither. GUI thread; restoreDefaults() and resetUser() may be
// called from workers and are carried out on the GUI thread.
#pragma once

#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/Singleton.h"
#include "settings/EnumOption.h"
#include "settings/ProbeControl.h"
#include "settings/ProbeSettingsLoader.h"
#include "settings/SettingName.h"
#include "settings/SettingsObject.h"
#include "utilities/JsonPlog.h"

#include <QChar>
#include <QDir>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

class ExamTypeSetting;
class IpcServer;
class SettingsFactory;
class SystemSettingsTracker;
class UserSettings;

class Settings : public QObject, public quellmar::Singleton<Settings> {
    Q_OBJECT

public:
    enum SetResult { SUCCESS = 0, SETTING_DOES_NOT_EXISTS = 1, SET_FAILED = 2 };
    Q_ENUM(SetResult)

    // Where the built-in information settings get their texts, read once
    // when the registry is built. The shell's device form asks the
    // programmable logic, the probe, the boot environment and the device
    // variant; tests pass fixed texts. An empty function gives "N/A" (an
    // empty text for the Lua version and the model).
    struct Environment {
        std::function<QString()> fpgaVersion; // "MM/dd/yyyy - hh:mm:ss" or "N/A"
        std::function<QString()> luaVersion;
        std::function<QString()> modelId; // "LITE", "PRO" or null
        std::function<QString(const QString&)> bootVariable; // value or "N/A"
    };

    // Instance(): the registry, built on first use with the environment
    // given to setEnvironment() (the shell gives it before anything asks).
    // The environment the process's registry is built with; it has no
    // effect once the registry exists.
    static void setEnvironment(const Environment& environment);

    // Instance() builds the process's registry; tests build their own.
    explicit Settings(const Environment& environment);
    ~Settings() override;

    UserSettings* getUserSetting() const { return m_UserSettings; }
    ExamTypeSetting* getExamTypeSetting() const { return m_ExamTypeSetting; }
    SystemSettingsTracker* getSystemSettingsTracker() const { return m_SystemSettingsTracker; }
    ProbeSettingsLoader* getProbeSettingsLoader() { return &m_Loader; }

    // The probe the registry drives; null (the default) drives none. Not owned.
    void setProbeControl(ProbeControl* probe) { m_Probe = probe; }
    ProbeControl* getProbeControl() const { return m_Probe; }

    bool addSetting(SettingsObject* setting);
    // The code names a setting by its SettingName key (settings/SettingName.h);
    // the QString forms are for names from outside: the catalogue files,
    // the remote commands, the settings pages' rows and the scripts.
    SettingsObject* getSetting(SettingKey key) const { return getSetting(key.toString()); }
    SettingsObject* getSetting(const QString& name) const;
    bool contains(SettingKey key) const { return contains(key.toString()); }
    bool contains(const QString& name) const { return m_Settings.contains(name); }
    QVariant get(SettingKey key) { return get(key.toString()); }
    QVariant get(const QString& name);
    template <typename E>
    bool get(SettingKey key, E& out)
    {
        return get(key.toString(), out);
    }
    template <typename E>
    bool get(const QString& name, E& out);

    // Connects member to the setting's currentOptionChanged(QVariant);
    // with callNow also calls it at once with the current option.
    template <typename R, typename M>
    bool connectToSetting(SettingKey key, R* receiver, M member, const bool& callNow = false,
                          const Qt::ConnectionType& type = Qt::AutoConnection,
                          const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        return connectToSetting(key.toString(), receiver, member, callNow, type, location);
    }
    template <typename R, typename M>
    bool connectToSetting(const QString& name, R* receiver, M member, const bool& callNow = false,
                          const Qt::ConnectionType& type = Qt::AutoConnection,
                          const JsonSourceLocation& location = JsonSourceLocation::current());

    QList<SettingsObject*> getAllSettings() const { return m_Settings.values(); }
    QList<SettingsObject*> getSettings(const Quellmar::SettingsCategory& category) const;
    QStringList getSettingsNames(const Quellmar::SettingsCategory& category) const;
    QStringList getSettingsNames(const QList<Quellmar::SettingsCategory>& categories) const;

    // With suspendTracking the change is applied but not saved.
    SetResult set(SettingKey key, const QVariant& value, const bool& suspendTracking = false)
    {
        return set(key.toString(), value, suspendTracking);
    }
    SetResult set(SettingKey key, const int& value, const bool& suspendTracking = false)
    {
        return set(key.toString(), value, suspendTracking);
    }
    SetResult set(const QString& name, const QVariant& value, const bool& suspendTracking = false);
    SetResult set(const QString& name, const int& value, const bool& suspendTracking = false);

    void enableSettingsTracking();
    void disableSettingsTracking();
    // Null: switch the three trackers off, return their states before.
    // Three entries: switch on those that are true.
    QList<bool> toggleTrackers(QList<bool>* previous);
    bool isModified(SettingsObject* setting);
    // Changes are written by the users and system files' writer threads;
    // this waits until every change made so far is on disk (the shell's
    // shutdown has it done by the destructors). False when a write failed.
    bool flushSaves();
    // A write of the users or the system settings file failed with the
    // errno `error` (0: no cause known), on any thread: saveFailed is
    // emitted on the registry's thread, so that the operator learns that
    // the change will not outlive the next start.
    void reportSaveFailure(int error);

    // Catalogues, resets and re-applies.
    // Reads a catalogue and registers the settings the factory makes of it;
    // the caller keeps the factory.
    bool loadSettings(const QString& path, SettingsFactory& factory);
    // The same with a factory made for this catalogue alone: deleted once
    // the catalogue is read, and after a failure too.
    bool loadSettings(const QString& path, std::unique_ptr<SettingsFactory> factory);
    void resetSettings(const QStringList& names);
    void resetSettings(SettingsFactory& factory);
    bool applySettings(const QStringList& names);
    bool applySettings(SettingsFactory& factory);
    void resetAllSettings();
    bool applyAllSettings();
    void resetScanSettings();
    bool resetCurrentUserScanSettings();
    bool restoreDefaults();
    bool loadSystemSettings(const QString& path, QStringList* applied = nullptr);
    bool loadUserSettings(const QString& path, QStringList* applied = nullptr);
    bool resetUser(const QString& user);
    SetResult setExamType(const QString& examType);

    // The current user, the probe and reports.
    QString getCurrentUserDirPath() const;
    QString getCurrentUserName() const;
    QString getClinicName() const;
    QString getProbeName() const { return m_Loader.getProbeName(); }
    QString getExamTypeName() const;
    bool setProbeJsonDir(const QString& dir) { return m_Loader.setJsonPath(dir); }
    QDir getProbeJsonDir() const { return m_Loader.getJsonDir(); }
    QString getMetaDataString(const QChar& delimiter, const QString& prefix, const QString& suffix) const;
    void printSettings() const;

    // The remote-control server lives above the registry: the shell gives
    // the function that builds one, as a child of the registry, and returns
    // it when it listens (null, having deleted it, when it does not).
    using IpcServerMaker = std::function<QObject*(Settings* settings, const QHostAddress& address, quint16 port)>;
    void setIpcServerMaker(IpcServerMaker maker) { m_IpcServerMaker = std::move(maker); }
    // True when a server is running, or one was built and listens now.
    bool startIpcServer(const QHostAddress& address, const quint16& port);
    QObject* getIpcServer() const { return m_IpcServer; }
    // Closes the server and its connections: no remote change is applied
    // while the system goes down. A later start builds a new one.
    void stopIpcServer();

    // The users directory (quellmar::c_UsersDir) below the device root.
    static QString usersDirPath();

public slots:
    void probeChanged(const QString& name);

signals:
    // The operator's sentence for a failed save of the settings.
    void saveFailed(const QString& text);

private:
    bool restoreDefaultsHere();
    bool resetUserHere(const QString& user);
    template <typename Value>
    SetResult setValue(const QString& name, const Value& value, bool suspendTracking);
    static void logAt(const JsonSourceLocation& location, const QString& text);

    ProbeSettingsLoader m_Loader;
    UserSettings* m_UserSettings = nullptr;
    SystemSettingsTracker* m_SystemSettingsTracker = nullptr;
    ExamTypeSetting* m_ExamTypeSetting = nullptr;
    QMap<QString, SettingsObject*> m_Settings;
    QStringList m_SettingNames;
    QPointer<QObject> m_IpcServer; // a child of the registry
    IpcServerMaker m_IpcServerMaker;
    ProbeControl* m_Probe = nullptr;

    friend class quellmar::Singleton<Settings>;
    static Settings* createInstance();
};

template <typename E>
bool Settings::get(const QString& name, E& out)
{
    SettingsObject* setting = getSetting(name);
    if (!setting)
        return false;
    const QVariant value = setting->getCurrentOption();
    const bool isEnumOption = value.userType() == qMetaTypeId<EnumOption>();
    if constexpr (std::is_enum<E>::value) {
        if (isEnumOption) {
            out = static_cast<E>(value.value<EnumOption>().getValue());
            return true;
        }
        // A plain integer option (or one registered as E) converts by value.
        if (value.userType() == qMetaTypeId<E>() || value.canConvert<int>()) {
            bool ok = false;
            const int number = value.toInt(&ok);
            out = static_cast<E>(ok ? number : 0);
            return true;
        }
    } else {
        if (isEnumOption) {
            LOGE << "Value must be of enum type to retrieve the current value of " << name;
            return false;
        }
        if (value.canConvert<E>()) {
            out = value.value<E>();
            return true;
        }
    }
    LOGE << "Failed to convert option of type " << value.typeName() << " to " << typeid(E).name();
    return false;
}

template <typename R, typename M>
bool Settings::connectToSetting(const QString& name, R* receiver, M member, const bool& callNow,
                                const Qt::ConnectionType& type, const JsonSourceLocation& location)
{
    if (!contains(name)) {
        logAt(location, QStringLiteral("Setting ") + name + QStringLiteral(" not found!"));
        return false;
    }
    SettingsObject* setting = m_Settings.value(name);
    if (!connect(setting, &SettingsObject::currentOptionChanged, receiver, member, type)) {
        logAt(location, QStringLiteral("Failed to connect ") + name + QStringLiteral(" currentOptionChanged signal"));
        return false;
    }
    if (callNow)
        (receiver->*member)(setting->getCurrentOption());
    return true;
}
