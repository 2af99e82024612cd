// The base of every catalogue factory. A factory knows the settings of one
// catalogue file: for each setting name a creator that turns a parsed entry
// into a setting bound to the object it controls. The registry drives it
// (Settings::loadSettings): it hands over the file-wide tracker and metadata
// presets, asks for the names, creates each setting from its entry and owns
// what is created. A factory may be deleted once its catalogue is loaded.
//
// Registrations are made lazily: the first create(), createInitializer(),
// getAvailableSettings() or getAvailableSettingsCount() runs initFactory().
#pragma once

#include "core/Log.h"
#include "settings/ControlOptionSetting.h"
#include "settings/ControlOptionSettingJsonInitializer.h"
#include "settings/ControlSetting.h"
#include "settings/EnumControlSetting.h"
#include "settings/EnumSettingsObjectJsonInitializer.h"
#include "settings/SettingName.h"
#include "settings/SettingsObject.h"
#include "settings/SettingsObjectJsonInitializer.h"
#include "settings/SimpleOptCtrlJsonInit.h"
#include "settings/SimpleOptCtrlSetting.h"
#include "settings/StringControlSettingsObject.h"
#include "settings/StringSettingsObject.h"
#include "utilities/JsonPlog.h"

#include <QMetaEnum>

#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <type_traits>

class EnableCtrlSetting;
class Settings;

// Four maps keyed by setting name hold what a factory knows: how to build the setting, how to
// build its parser, whether it is optional, and which hooks belong to its creation. The
// registration templates below check their input first and write the maps afterwards, so a refused
// registration changes none of them. Their creators capture the controlled object as a raw
// pointer, so that object has to be alive when the creator runs and for as long as the setting
// calls it. They do not capture the factory.
class SettingsFactory : public QObject {
    Q_OBJECT

public:
    using Creator = std::function<SettingsObject*(SettingsObjectJsonInitializer*)>;
    using InitializerCreator = std::function<SettingsObjectJsonInitializer*()>;
    using CreateHook = std::function<void(SettingsObject*)>;
    using ApplyFunction = bool (*)(SettingsObject*, int);

    SettingsFactory(SettingsObject::TrackedByControl trackedBy, SettingsObject::MetadataControl metaControl,
                    int category);
    ~SettingsFactory() override;

    // Virtual operations, in this order.
    virtual QStringList getAvailableSettings(); // ascending names
    virtual void createDependencies(JsonPlog* plog);
    virtual bool isOptional(QString name);
    // The new setting (owned by the caller, normally the registry) or null.
    virtual SettingsObject* create(QString name, QJsonValue entry, JsonPlog* plog);
    // Derived factories make their registrations here. The base constructor could not do it for
    // them, since a virtual call made during construction does not reach the derived class.
    virtual void initFactory() = 0;

    int getAvailableSettingsCount();
    // A new, empty initializer of the kind the setting needs; caller owns it.
    SettingsObjectJsonInitializer* createInitializer(QString name);

    // A category below zero stands for the factory's category.
    void registerSetting(const QString& name, bool optional, int category);
    void registerSetting(const QString& name, ApplyFunction apply, bool optional, int category);
    // There is no category parameter in the two forms that take a Creator: the creator itself has
    // to give its setting a category, and the below-zero fallback does not apply.
    void registerSetting(const QString& name, Creator creator, bool optional);
    void registerSetting(const QString& name, Creator creator, InitializerCreator initializerCreator, bool optional);
    void setOptional(QString name, bool optional);

    void setSettings(Settings* settings) { m_Settings = settings; }
    Settings* getSettings() const { return m_Settings; }
    SettingsObject* getSetting(QString name);
    // Converts the key to a QString and forwards, so constants and plain strings share one
    // look-up.
    SettingsObject* getSetting(SettingKey key) { return getSetting(key.toString()); }

    void setGlobalTrackedBy(const SettingsObject::TrackedByControl& trackedBy) { m_GlobalTrackedBy = trackedBy; }
    SettingsObject::TrackedByControl getGlobalTracker() const { return m_GlobalTrackedBy; }
    void setGlobalMetaControl(const SettingsObject::MetadataControl& control) { m_GlobalMetaControl = control; }
    SettingsObject::MetadataControl getGlobalMetaControl() const { return m_GlobalMetaControl; }
    int getCategory() const { return m_Category; }

    // Null when the connection to target's method could not be made.
    static EnableCtrlSetting* createEnableCtrlSetting(SettingsObjectJsonInitializer* initializer, const QObject* target,
                                                      const char* method, Qt::ConnectionType type);

    // False, with an error at the caller's place, for a null object.
    bool isControllableObjectValid(const QString& name, const void* object,
                                   const JsonSourceLocation& location = JsonSourceLocation::current());

    // --- Registration templates of the catalogue factories. Each one that
    // binds an object registers nothing for a null object (logged at the
    // caller's place); a category below zero is the factory's category.

    // The form follows the member's (return, argument) types.
    template <typename M, typename R, typename A>
    void registerControlSetting(const QString& name, M* object, R (M::*member)(A), bool optional = false,
                                int category = -1, const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        using Setting = ControlSetting<M>;
        using Type = typename Setting::Type;
        // Return type and argument type together choose the form. For a member bool f(int), R is
        // bool and A is int, which gives BOOL_INT and fills m_BoolInt; for void f(const bool&) the
        // result is VOID_BOOL_REF and m_VoidBoolRef.
        constexpr bool returnsBool = std::is_same<R, bool>::value;
        static_assert(returnsBool || std::is_same<R, void>::value, "member must return bool or void");
        // The last branch in the creator is a plain else, so this check is what guarantees that
        // only const bool& can end up there.
        static_assert(std::is_same<A, int>::value || std::is_same<A, const int&>::value ||
                          std::is_same<A, bool>::value || std::is_same<A, const bool&>::value,
                      "member must take int, bool or a const reference to one");
        // The location is passed on explicitly. Left to its default, it would be taken in this
        // header instead of at the registration being reported.
        if (!isControllableObjectValid(name, object, location))
            return;
        // Resolved now and captured as a number, so the creator needs no access to the factory.
        // With a factory category of 3, -1 becomes 3 while 0 stays 0.
        const int resolved = resolveCategory(category);
        m_Creators.insert(name, [object, member, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
            Type type;
            Setting* setting = nullptr;
            // These tests must be if constexpr: the member pointer fits just one of the setting's
            // pointer fields, and an ordinary if would also compile the assignments whose types do
            // not match.
            if constexpr (std::is_same<A, int>::value) {
                type = returnsBool ? Setting::BOOL_INT : Setting::VOID_INT;
                setting = new Setting(init, resolved, type, object);
                // The type tag and the filled field depend on the same two conditions and must
                // stay in step when a form is added, because the tag is handed to the constructor
                // before the field is set.
                if constexpr (returnsBool)
                    setting->m_BoolInt = member;
                else
                    setting->m_VoidInt = member;
            } else if constexpr (std::is_same<A, const int&>::value) {
                type = returnsBool ? Setting::BOOL_INT_REF : Setting::VOID_INT_REF;
                setting = new Setting(init, resolved, type, object);
                if constexpr (returnsBool)
                    setting->m_BoolIntRef = member;
                else
                    setting->m_VoidIntRef = member;
            } else if constexpr (std::is_same<A, bool>::value) {
                type = returnsBool ? Setting::BOOL_BOOL : Setting::VOID_BOOL;
                setting = new Setting(init, resolved, type, object);
                if constexpr (returnsBool)
                    setting->m_BoolBool = member;
                else
                    setting->m_VoidBool = member;
            } else {
                type = returnsBool ? Setting::BOOL_BOOL_REF : Setting::VOID_BOOL_REF;
                setting = new Setting(init, resolved, type, object);
                if constexpr (returnsBool)
                    setting->m_BoolBoolRef = member;
                else
                    setting->m_VoidBoolRef = member;
            }
            return setting;
        });
        m_Optional.insert(name, optional);
    }

    // Every set calls member(index, value).
    template <typename M>
    void registerControlSetting(const QString& name, const int& index, M* object,
                                bool (M::*member)(const int&, const int&), bool optional = false, int category = -1,
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        if (!isControllableObjectValid(name, object, location))
            return;
        const int resolved = resolveCategory(category);
        // A copy of the caller's index, taken at registration; changing the caller's variable
        // later does not affect the setting.
        const int fixed = index;
        m_Creators.insert(
            name, [object, member, resolved, fixed](SettingsObjectJsonInitializer* init) -> SettingsObject* {
                // The form is fixed here because the signature admits a single member type. Both
                // the member pointer and the index are filled in after construction, so the
                // setting is complete only when the creator returns it.
                auto* setting = new ControlSetting<M>(init, resolved, ControlSetting<M>::BOOL_INDEXED_INT, object);
                setting->m_BoolIndexedInt = member;
                setting->m_Index = fixed;
                return setting;
            });
        m_Optional.insert(name, optional);
    }

    template <typename E, typename M>
    void registerEnumSetting(const QString& name, M* object, bool (M::*member)(E), bool optional = false,
                             int category = -1, const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        // The false flag says that no labels were given, which an empty list alone could not
        // express: registerEnum would compare its size with the number of keys.
        registerEnum<E, M>(name, QStringList(), false, object, member, optional, category, location);
    }

    // One label per key of E, in the enumeration's order.
    template <typename E, typename M>
    void registerEnumSetting(const QString& name, const QStringList& labels, M* object, bool (M::*member)(E),
                             bool optional = false, int category = -1,
                             const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        // With true the list is checked even when it is empty, so an empty list for an enumeration
        // that has keys is refused and does not fall back to the keys.
        registerEnum<E, M>(name, labels, true, object, member, optional, category, location);
    }

    template <typename M, typename T>
    void registerControlOptionsSetting(const QString& name, M* object, bool (M::*member)(const T&),
                                       bool optional = false, int category = -1,
                                       const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        if (!isControllableObjectValid(name, object, location))
            return;
        const int resolved = resolveCategory(category);
        m_Creators.insert(name, [object, member, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
            return new ControlOptionSetting<M, T>(init, object, member, resolved);
        });
        // Creator and initializer creator are registered as a pair for the same T, so the entry is
        // parsed as the type that the member takes. Change T in one and the other has to follow.
        m_InitializerCreators.insert(
            name, []() -> SettingsObjectJsonInitializer* { return new ControlOptionSettingJsonInitializer<T>(); });
        m_Optional.insert(name, optional);
    }

    template <typename M, typename T>
    void registerSimpleOptionControlSetting(const QString& name, M* object, bool (M::*member)(const T&),
                                            bool optional = false, int category = -1,
                                            const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        // M and T are spelled out because they cannot be deduced from the nullptr passed for the
        // unused member. Form 1 goes with the bool member, form 0 with the void one.
        registerSimpleOption<M, T>(name, object, member, nullptr, 1, optional, category, location);
    }

    template <typename M, typename T>
    void registerSimpleOptionControlSetting(const QString& name, M* object, void (M::*member)(const T&),
                                            bool optional = false, int category = -1,
                                            const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        registerSimpleOption<M, T>(name, object, nullptr, member, 0, optional, category, location);
    }

    template <typename M>
    void registerStringControlSetting(const QString& name, M* object, bool (M::*member)(QString), bool optional = false,
                                      int category = -1,
                                      const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        // The member has to take its QString by value; one taking const QString& does not match
        // this signature.
        if (!isControllableObjectValid(name, object, location))
            return;
        const int resolved = resolveCategory(category);
        m_Creators.insert(name, [object, member, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
            return new StringControlSettingsObject<M>(init, object, member, resolved);
        });
        m_InitializerCreators.insert(
            name, []() -> SettingsObjectJsonInitializer* { return new StringSettingsObjectJsonInitializer(); });
        m_Optional.insert(name, optional);
    }

    // S: a ControlSetting<M> subclass built with (initializer, M*, member, category).
    template <typename S, typename M>
    void registerCustomControlSetting(const QString& name, M* object, bool (M::*member)(int), bool optional = false,
                                      int category = -1,
                                      const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        if (!isControllableObjectValid(name, object, location))
            return;
        const int resolved = resolveCategory(category);
        // S is built directly from the captured values, so its constructor must accept them in
        // this order. No initializer creator is registered for the name here.
        m_Creators.insert(name, [object, member, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
            return new S(init, object, member, resolved);
        });
        m_Optional.insert(name, optional);
    }

    // S built with (initializer, category); with I, entries are parsed by a
    // new I.
    template <typename S, typename I = void>
    void registerSetting(const QString& name, bool optional, int category)
    {
        // Callers reach this template by naming S explicitly; without template arguments the same
        // call selects the ordinary overload. No object is bound, so there is no null check
        // either.
        const int resolved = resolveCategory(category);
        m_Creators.insert(
            name, [resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* { return new S(init, resolved); });
        if constexpr (!std::is_void<I>::value) {
            m_InitializerCreators.insert(name, []() -> SettingsObjectJsonInitializer* { return new I(); });
        }
        m_Optional.insert(name, optional);
    }

    // The object's signal locks (true) or unlocks (false) the created
    // setting, with the object as holder and `reason` as the text.
    template <typename M>
    void registerSettingsLock(const QString& name, M* object, void (M::*signal)(bool), const QString& reason)
    {
        // The subscript creates an empty list on first use and append keeps earlier hooks, so one
        // setting can have several locks. The hook sits apart from the creator, so the lock may be
        // registered before or after the setting itself.
        m_CreateHooks[name].append([object, signal, reason](SettingsObject* setting) {
            // Unlike the binding templates, a null object is not refused or logged at
            // registration; the hook simply does nothing when it runs.
            if (!object || !setting)
                return;
            QObject* holder = static_cast<QObject*>(object);
            // The setting is the context object, so Qt drops the connection when either it or the
            // sender is destroyed and the captured pointers are not used afterwards. The lock
            // follows emissions made after this point: a state signalled before the setting
            // existed is not replayed.
            QObject::connect(object, signal, setting,
                             [setting, holder, reason](bool locked) { setting->setLocked(locked, holder, reason); });
        });
    }

protected:
    template <typename E, typename M>
    void registerEnum(const QString& name, const QStringList& labels, bool withLabels, M* object, bool (M::*member)(E),
                      bool optional, int category, const JsonSourceLocation& location)
    {
        using EnumType = std::decay_t<E>;
        if (!isControllableObjectValid(name, object, location))
            return;
        // E may be a const reference, so the decayed type is used for the look-up, while E itself
        // is kept for the setting to match the member's signature. fromType needs an enumeration
        // known to Qt's meta-object system, for example through Q_ENUM.
        const QMetaEnum metaEnum = QMetaEnum::fromType<EnumType>();
        // Labels are matched to keys by position, so the counts must be equal. Three labels for an
        // enumeration of four keys log "got 3, expected 4" and the name is not registered.
        if (withLabels && labels.size() != metaEnum.keyCount()) {
            LOGE << sourceLocationPrefix(location)
                 << QStringLiteral("Invalid number of labels specified for %1: got %2, expected %3")
                        .arg(name)
                        .arg(labels.size())
                        .arg(metaEnum.keyCount());
            return;
        }
        const int resolved = resolveCategory(category);
        m_Creators.insert(name, [object, member, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
            // An initializer of another kind, or a null one, yields no setting, because the
            // enumeration's options would be missing.
            if (!qobject_cast<EnumSettingsObjectJsonInitializer*>(init))
                return nullptr;
            return new EnumControlSetting<M, E>(init, object, member, resolved);
        });
        // The meta-enumeration and labels are captured by value, so each parser made later gets
        // the same ones regardless of what the caller does with its list.
        m_InitializerCreators.insert(name, [metaEnum, labels]() -> SettingsObjectJsonInitializer* {
            return new EnumSettingsObjectJsonInitializer(metaEnum, labels);
        });
        m_Optional.insert(name, optional);
    }

    template <typename M, typename T>
    void registerSimpleOption(const QString& name, M* object, bool (M::*boolMember)(const T&),
                              void (M::*voidMember)(const T&), int form, bool optional, int category,
                              const JsonSourceLocation& location)
    {
        if (!isControllableObjectValid(name, object, location))
            return;
        const int resolved = resolveCategory(category);
        m_Creators.insert(
            name,
            [object, boolMember, voidMember, form, resolved](SettingsObjectJsonInitializer* init) -> SettingsObject* {
                // A class template cannot carry Q_OBJECT, so the exact SimpleOptCtrlJsonInit<T>
                // has to be recognised by dynamic_cast instead of qobject_cast. An initializer for
                // a different T fails the cast and gives null.
                auto* typed = dynamic_cast<SimpleOptCtrlJsonInit<T>*>(init);
                if (!typed)
                    return nullptr;
                // Both member pointers are passed and one of them is null; form tells which one is
                // set, so the setting must go by it before calling either.
                return new SimpleOptCtrlSetting<M, T>(typed, resolved, object, boolMember, voidMember, form);
            });
        m_InitializerCreators.insert(name,
                                     []() -> SettingsObjectJsonInitializer* { return new SimpleOptCtrlJsonInit<T>(); });
        m_Optional.insert(name, optional);
    }

    void ensureInitialized();
    // Every negative number selects the factory's category, not just the default -1; zero is a
    // category of its own.
    int resolveCategory(int category) const { return category < 0 ? m_Category : category; }

    bool m_Initialized = false;
    SettingsObject::TrackedByControl m_GlobalTrackedBy;
    SettingsObject::MetadataControl m_GlobalMetaControl;
    // Read when a setting is registered, so a later change would not reach creators that already
    // exist.
    int m_Category;
    Settings* m_Settings = nullptr;
    // QMap iterates in ascending key order, and insert replaces the value of an existing key: when
    // a name is registered twice, the later creator wins.
    QMap<QString, Creator> m_Creators;
    QMap<QString, InitializerCreator> m_InitializerCreators;
    QMap<QString, bool> m_Optional;
    QMap<QString, QVector<CreateHook>> m_CreateHooks;
};
