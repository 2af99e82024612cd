// The step the AI model choice and the programmable keys share when they are
// created: the options rebuilt from the values the setting offers, in their
// order, and the option selected before kept at its place in the new list
// without anything being applied (only valueChanged is emitted).
#pragma once

#include "settings/EnumOption.h"
#include "settings/SettingsObject.h"

#include <QVariant>
#include <QVariantList>

template <class Setting, class Values>
void rebuildEnumOptions(Setting* setting, const Values& values)
{
    const QVariant current = setting->getCurrentOption();
    const bool hadCurrent = current.userType() == qMetaTypeId<EnumOption>();
    QVariantList labels;
    for (const auto& value : values)
        labels << setting->getValueLabel(value);
    if (!setting->setOptions(labels) || !hadCurrent)
        return;
    const int index = labels.indexOf(current.value<EnumOption>().getLabel());
    if (index >= 0 && index != setting->get()) {
        setting->remapValue(index);
        emit setting->valueChanged(setting);
    }
}
