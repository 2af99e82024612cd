// The base of the two device-variant catalogues: every setting drives the
// variant M that made the factory, tracked per user, never in metadata.
#pragma once

#include "catalogues/ProgKeySetting.h"
#include "core/Quellmar.h"
#include "settings/SettingsFactory.h"

#include <QMetaEnum>

// The three wrappers hide the SettingsFactory functions of the same names, which is why they call
// them with an explicit SettingsFactory:: prefix; without it the lookup would stop at the wrapper
// itself.
template <typename M>
class ModelSettingsFactory : public SettingsFactory {
public:
    explicit ModelSettingsFactory(M* model)
        : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::NormalSetting)
        , m_Model(model)
    {
    }

protected:
    void registerControlSetting(const QString& name, bool (M::*member)(int), bool optional,
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerControlSetting<M, bool, int>(name, m_Model, member, optional, -1, location);
    }

    template <typename T>
    void registerSimpleOptionControlSetting(const QString& name, void (M::*member)(const T&),
                                            const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerSimpleOptionControlSetting<M, T>(name, m_Model, member, false, -1, location);
    }

    void registerProgKeySetting(const QString& name, bool (M::*member)(Quellmar::ProgKeyFunc),
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        // The generic registerSetting() below sees only two closures, so the model has to be
        // checked here. When the check fails, the name stays unregistered.
        if (!isControllableObjectValid(name, m_Model, location))
            return;
        // Copied into locals so that the closure captures plain values and not `this`. The model
        // must still outlive the settings created from it.
        M* model = m_Model;
        const int category = getCategory();
        registerSetting(
            name,
            [model, member, category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
                // The initializer arrives as its base type. One that is not the enumerated kind
                // made by the second closure yields no setting.
                if (!qobject_cast<EnumSettingsObjectJsonInitializer*>(initializer))
                    return nullptr;
                return ProgKeySetting<M>::create(initializer, model, member, category);
            },
            []() -> SettingsObjectJsonInitializer* {
                // QMetaEnum::fromType() compiles only while ProgKeyFunc is registered with Qt's
                // meta-object system.
                return new EnumSettingsObjectJsonInitializer(QMetaEnum::fromType<Quellmar::ProgKeyFunc>(),
                                                             Quellmar::getProgKeyFuncLabels());
            },
            false);
    }

    M* m_Model; // not owned
};
