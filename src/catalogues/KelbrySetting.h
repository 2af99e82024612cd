// The AI model choice: an enumerated setting over Quellmar::KelbryModel
// whose options are rebuilt, when it is created, from every model there is
// ("None", "BinaryPregnancy", "Aging", in the enumeration's order), whatever
// subset the catalogue entry lists. The option selected before keeps its
// place in the new list without anything being applied.
#pragma once

#include "catalogues/RebuiltEnumOptions.h"
#include "settings/EnumControlSetting.h"

#include <QList>
#include <QMetaEnum>

template <typename M>
class KelbrySetting : public EnumControlSetting<M, Quellmar::KelbryModel> {
    using Base = EnumControlSetting<M, Quellmar::KelbryModel>;

public:
    using Base::Base;

    // Every model, in the enumeration's order.
    virtual QList<Quellmar::KelbryModel> getSupportedValues()
    {
        const QMetaEnum models = QMetaEnum::fromType<Quellmar::KelbryModel>();
        QList<Quellmar::KelbryModel> values;
        for (int i = 0; i < models.keyCount(); ++i)
            values << Quellmar::KelbryModel(models.value(i));
        return values;
    }

    // The model's key text; empty for a value without a key.
    virtual QString getValueLabel(Quellmar::KelbryModel model)
    {
        const char* key = QMetaEnum::fromType<Quellmar::KelbryModel>().valueToKey(int(model));
        return key ? QString::fromLatin1(key) : QString();
    }

    static SettingsObject* create(SettingsObjectJsonInitializer* initializer, M* object,
                                  bool (M::*member)(Quellmar::KelbryModel), int category)
    {
        auto* setting = new KelbrySetting<M>(initializer, object, member, category);
        rebuildEnumOptions(setting, setting->getSupportedValues());
        return setting;
    }
};
