// The function of one programmable key: an enumerated setting over
// Quellmar::ProgKeyFunc whose options are rebuilt, when it is created, from
// the functions its device variant supports (five on the Lite, seven on the
// Pro), whatever subset the catalogue entry lists.
#pragma once

#include "catalogues/RebuiltEnumOptions.h"
#include "core/Log.h"
#include "settings/EnumControlSetting.h"

#include <QList>

template <typename M>
class ProgKeySetting : public EnumControlSetting<M, Quellmar::ProgKeyFunc> {
    using Base = EnumControlSetting<M, Quellmar::ProgKeyFunc>;

public:
    using Base::Base;

    virtual QList<Quellmar::ProgKeyFunc> getSupportedValues()
    {
        return this->m_Controlled ? this->m_Controlled->getSupportedProgKeyFuncs() : QList<Quellmar::ProgKeyFunc>();
    }

    virtual QString getValueLabel(Quellmar::ProgKeyFunc function)
    {
        return Quellmar::getProgKeyFuncDisplayName(function);
    }

    static SettingsObject* create(SettingsObjectJsonInitializer* initializer, M* model,
                                  bool (M::*member)(Quellmar::ProgKeyFunc), int category)
    {
        auto* setting = new ProgKeySetting<M>(initializer, model, member, category);
        const QList<Quellmar::ProgKeyFunc> supported = setting->getSupportedValues();
        if (supported.isEmpty()) {
            LOGE << setting->getName() << " has no value to offer!";
            return setting;
        }
        // The function selected stays selected although its index moved.
        rebuildEnumOptions(setting, supported);
        return setting;
    }
};
