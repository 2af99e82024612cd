// An enumerated setting: its options are EnumOption records of the
// enumeration E (registered with the meta-object system), and the member
// receives the selected enumerator. E may be written as a const reference.
#pragma once

#include "core/Log.h"
#include "settings/ControlOptionSetting.h"
#include "settings/ControlledObjectWatch.h"
#include "settings/EnumOption.h"
#include "settings/EnumSettingsObjectJsonInitializer.h"

#include <type_traits>

// Turns enumerators into option positions on the way in and back into enumerators on the way out.
// The setting names itself as the base's controlled object: set() finds the position of the wanted
// enumerator, the base's elaborateSet fetches the record there and calls setEnum, and setEnum
// casts its value to the enumeration for the real object's member. The real object is therefore
// kept and watched here, apart from the base's m_Object, which is this setting.
template <typename M, typename E>
class EnumControlSetting : public ControlOptionSetting<EnumControlSetting<M, E>, EnumOption> {
    using Base = ControlOptionSetting<EnumControlSetting<M, E>, EnumOption>;

public:
    using EnumType = std::decay_t<E>;
    using SetResult = SettingsObject::SetResult;

    EnumControlSetting(SettingsObjectJsonInitializer* initializer, M* object, bool (M::*member)(E), int category)
        : Base(initializer, this, &EnumControlSetting::setEnum, category)
        , m_Controlled(object)
        , m_EnumMember(member)
    {
        auto* enumInitializer = qobject_cast<EnumSettingsObjectJsonInitializer*>(initializer);
        if (!enumInitializer) {
            LOGE << "Initializer is not a EnumSettingsObjectJsonInitializer!";
        } else if (enumInitializer->isSubset()) {
            // Keep the default option selected at its place in the subset
            // (the entry's default is an index into the whole enumeration).
            const QVariant current = this->getCurrentOption();
            QVariantList labels;
            for (const QVariant& option : enumInitializer->getOptionsSubset()) {
                // Subset entries may be records or plain texts; setOptions finds records by label,
                // so both are reduced to labels first.
                labels.append(option.userType() == qMetaTypeId<EnumOption>() ? option.value<EnumOption>().getLabel()
                                                                             : option.toString());
            }
            // With options A, B, C, D and default index 2 (C), the subset B, C puts C at index 1,
            // so value and default both become 1. The current option is read before setOptions
            // because the old index means another option in the new list. A default outside the
            // subset gives -1 and is not remapped.
            if (this->setOptions(labels) && current.isValid()) {
                const int index = this->getOptions().indexOf(current);
                if (index >= 0) {
                    this->remapValue(index);
                    this->m_Default = index;
                }
            }
        }
        if (!m_Controlled)
            LOGE << this->getName() << ": controllable is a nullptr!";
        else
            SettingsWatch::watch(this, m_Controlled);
    }

    using Base::set;
    // A number here is an enumerator's value, not a position: with options valued 0, 10 and 20,
    // QVariant(10) selects position 1, while QVariant(1) is refused with SET_ERR_INV_OPT.
    SetResult set(const QVariant& value) override
    {
        if (holdsEnumerator(value)) {
            int number = 0;
            if (value.userType() == qMetaTypeId<EnumType>()) {
                number = static_cast<int>(value.value<EnumType>());
            } else {
                bool ok = false;
                number = value.toInt(&ok);
                if (!ok)
                    number = 0;
            }
            const QVariantList options = this->getOptions();
            for (int i = 0; i < options.size(); ++i) {
                if (options.at(i).userType() == qMetaTypeId<EnumOption>() &&
                    options.at(i).template value<EnumOption>().getValue() == number)
                    return SettingsObject::set(i);
            }
            return SettingsObject::SET_ERR_INV_OPT;
        }
        return Base::set(value);
    }

    // Reached from elaborateSet through the base's member pointer.
    virtual bool setEnum(const EnumOption& option)
    {
        if (!m_Controlled && m_EnumMember) {
            LOGE << "Controllable object is nullptr!";
            return false;
        }
        if (m_Controlled && !m_EnumMember) {
            LOGE << "Controllable object member function is nullptr!";
            return false;
        }
        // With neither object nor member there is nothing to call, and the selection is accepted.
        if (!m_Controlled && !m_EnumMember)
            return true;
        // When E is a const reference it binds to a temporary that ends with this call, so the
        // member must not keep the reference.
        return (m_Controlled->*m_EnumMember)(static_cast<EnumType>(option.getValue()));
    }

protected:
    // An enumerator or a number; texts are always option texts.
    static bool holdsEnumerator(const QVariant& value)
    {
        const int type = value.userType();
        // Checked first because QVariant can convert a string to int, and a label such as "10"
        // would otherwise be taken as a number.
        if (type == QMetaType::QString || type == qMetaTypeId<EnumOption>())
            return false;
        if (type == qMetaTypeId<EnumType>())
            return true;
        return type < QMetaType::User && type != QMetaType::QByteArray && value.canConvert<int>();
    }

    M* m_Controlled;
    bool (M::*m_EnumMember)(E);
};
