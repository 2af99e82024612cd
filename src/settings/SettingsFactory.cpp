#include "settings/SettingsFactory.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "settings/SmallSettings.h"

#include <QFileInfo>

#include <memory>

namespace {

bool acceptEveryValue(SettingsObject*, int)
{
    return true;
}

} // namespace

SettingsFactory::SettingsFactory(SettingsObject::TrackedByControl trackedBy,
                                 SettingsObject::MetadataControl metaControl, int category)
    : QObject(nullptr)
    , m_GlobalTrackedBy(trackedBy)
    , m_GlobalMetaControl(metaControl)
    , m_Category(category)
{
}

SettingsFactory::~SettingsFactory() = default;

void SettingsFactory::ensureInitialized()
{
    if (m_Initialized)
        return;
    // Set first: a registration made from initFactory that reads the tables
    // must not run initFactory a second time.
    m_Initialized = true;
    initFactory();
}

QStringList SettingsFactory::getAvailableSettings()
{
    ensureInitialized();
    return m_Creators.keys();
}

int SettingsFactory::getAvailableSettingsCount()
{
    ensureInitialized();
    return m_Creators.size();
}

void SettingsFactory::createDependencies(JsonPlog*) { }

bool SettingsFactory::isOptional(QString name)
{
    return m_Optional.value(name, false);
}

SettingsObjectJsonInitializer* SettingsFactory::createInitializer(QString name)
{
    ensureInitialized();
    const auto it = m_InitializerCreators.constFind(name);
    if (it != m_InitializerCreators.constEnd() && it.value()) {
        if (SettingsObjectJsonInitializer* initializer = it.value()())
            return initializer;
    }
    return new SettingsObjectJsonInitializer();
}

SettingsObject* SettingsFactory::create(QString name, QJsonValue entry, JsonPlog* plog)
{
    ensureInitialized();
    // A setting takes what it needs while it is constructed and keeps no
    // reference to its initializer.
    std::unique_ptr<SettingsObjectJsonInitializer> initializer(createInitializer(name));
    initializer->setup(name, entry, m_GlobalTrackedBy, m_GlobalMetaControl, plog);

    SettingsObject* setting = nullptr;
    const auto creator = m_Creators.constFind(name);
    if (initializer->isValid() && creator != m_Creators.constEnd() && creator.value())
        setting = creator.value()(initializer.get());
    if (setting) {
        for (const CreateHook& hook : m_CreateHooks.value(name)) {
            if (hook)
                hook(setting);
        }
    }
    return setting;
}

void SettingsFactory::registerSetting(const QString& name, bool optional, int category)
{
    registerSetting(name, &acceptEveryValue, optional, category);
}

void SettingsFactory::registerSetting(const QString& name, ApplyFunction apply, bool optional, int category)
{
    // The factory's category is read when the setting is created.
    m_Creators.insert(name, [this, apply, category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
        return new GenericSetting(initializer, apply, resolveCategory(category));
    });
    m_Optional.insert(name, optional);
}

void SettingsFactory::registerSetting(const QString& name, Creator creator, bool optional)
{
    m_Creators.insert(name, creator);
    m_Optional.insert(name, optional);
}

void SettingsFactory::registerSetting(const QString& name, Creator creator, InitializerCreator initializerCreator,
                                      bool optional)
{
    m_Creators.insert(name, creator);
    m_InitializerCreators.insert(name, initializerCreator);
    m_Optional.insert(name, optional);
}

void SettingsFactory::setOptional(QString name, bool optional)
{
    if (!m_Creators.contains(name)) {
        LOGE << QStringLiteral("No setting name '%1' exists!").arg(name);
        return;
    }
    m_Optional.insert(name, optional);
}

SettingsObject* SettingsFactory::getSetting(QString name)
{
    if (!m_Settings)
        return nullptr;
    return m_Settings->getSetting(name);
}

EnableCtrlSetting* SettingsFactory::createEnableCtrlSetting(SettingsObjectJsonInitializer* initializer,
                                                            const QObject* target, const char* method,
                                                            Qt::ConnectionType type)
{
    auto setting = std::make_unique<EnableCtrlSetting>(initializer, target, method, type, 0);
    return setting->isConnected() ? setting.release() : nullptr;
}

bool SettingsFactory::isControllableObjectValid(const QString& name, const void* object,
                                                const JsonSourceLocation& location)
{
    if (object)
        return true;
    // Attributed to the registration that passed the null object, not to
    // this function: the caller's place is what needs fixing.
    if (qlog::isEnabled(qlog::c_MainInstance, qlog::error)) {
        qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, size_t(location.line), location.file)
            << "Controllable object for " << name << " setting is nullptr!";
    }
    return false;
}
