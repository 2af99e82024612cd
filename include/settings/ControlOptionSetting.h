// A setting whose options are records T (copyable, getLabel(), registered as
// a meta type); the member receives the selected record. The records parsed
// from the catalogue are the master list; the current option list is always
// a selection of it, picked by label through setOptions().
#pragma once

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/ControlledObjectWatch.h"
#include "settings/EnumOption.h"
#include "settings/SettingsObject.h"
#include "settings/SettingsObjectJsonInitializer.h"

#include <type_traits>

template <typename M, typename T>
class ControlOptionSetting : public SettingsObject {
public:
    ControlOptionSetting(SettingsObjectJsonInitializer* initializer, M* object, bool (M::*member)(const T&),
                         int category)
        : SettingsObject(initializer, category)
        , m_Object(object)
        , m_Member(member)
        , m_Records(initializer->getOptions())
    {
        SettingsWatch::watch(this, m_Object);
    }

    bool elaborateSet(int index) override
    {
        if (!m_Object || !m_Member)
            return false;
        const QVariant option = getOption(index);
        if (!holdsRecord(option))
            return false;
        return (m_Object->*m_Member)(option.value<T>());
    }

    using SettingsObject::set;
    SetResult set(const QVariant& value) override
    {
        if (holdsRecord(value))
            return SettingsObject::set(value);
        if (value.userType() == QMetaType::QString) {
            const int index = getOptionsAsStringList().indexOf(value.toString());
            if (index >= 0)
                return SettingsObject::set(index);
        }
        return SET_ERR_INV_OPT;
    }

    // `options` holds option texts, each naming one record by its label.
    bool setOptions(const QVariantList& options) override
    {
        const QVariant current = getCurrentOption();
        if (!holdsRecord(current)) {
            LOGE << "Failed to retrieve the current option for " << getName();
            return false;
        }
        const QString currentLabel = current.value<T>().getLabel();
        bool resetNeeded = get() > 0;
        QVariantList selection;
        for (const QVariant& text : options) {
            const QString label = text.toString();
            int found = -1;
            for (int i = 0; i < m_Records.size(); ++i) {
                if (holdsRecord(m_Records.at(i)) && m_Records.at(i).template value<T>().getLabel() == label) {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                return false;
            selection.append(m_Records.at(found));
            if (label == currentLabel)
                resetNeeded = false;
        }

        if (resetNeeded) {
            LOGW << "Current option " << currentLabel << " is no longer available " << getName()
                 << " in the new options an therefore reset!";
            if constexpr (std::is_same<T, EnumOption>::value) {
                // Selects, among the options still in place, the enumerator
                // with the value 0.
                const SetResult result = set(QVariant(0));
                if (result != SET_SUCC) {
                    LOGE << "Failed to reset " << getName() << ": " << Quellmar::enumToString(result);
                    return false;
                }
            } else {
                // A record setting cannot be set by the integer 0; select
                // the first new option instead, and put the old list back
                // when that is refused.
                const QVariantList previous = getOptions();
                if (!SettingsObject::setOptions(selection))
                    return false;
                const SetResult result = SettingsObject::set(0);
                if (result != SET_SUCC) {
                    LOGE << "Failed to reset " << getName() << ": " << Quellmar::enumToString(result);
                    SettingsObject::setOptions(previous);
                    return false;
                }
                return true;
            }
        }
        return SettingsObject::setOptions(selection);
    }

    QString convertOptionToString(const QVariant& option) override
    {
        if (!option.isValid() || option.isNull())
            return QString();
        if (holdsRecord(option))
            return option.value<T>().getLabel();
        LOGE << "Invalid option for " << getName() << ": " << (option.typeName() ? option.typeName() : "(null)");
        return QString();
    }

    bool useStringForTracker() override { return true; }

    QVariantList getRecords() const { return m_Records; }

protected:
    static bool holdsRecord(const QVariant& value) { return value.userType() == qMetaTypeId<T>(); }

    M* m_Object;
    bool (M::*m_Member)(const T&);
    QVariantList m_Records;
};
