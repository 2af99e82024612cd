// The initializer of a setting whose "options" are records T, each built by
// T(const QJsonValue&, JsonPlog*) and carried in a QVariant.
#pragma once

#include "settings/SettingsObjectJsonInitializer.h"

#include <QJsonArray>
#include <QVariant>

template <typename T>
class ControlOptionSettingJsonInitializer : public SettingsObjectJsonInitializer {
public:
    ControlOptionSettingJsonInitializer() = default;

    bool parseOptions(QJsonValue value, JsonPlog* plog, bool* provided) override
    {
        if (!value.isArray()) {
            if (plog)
                plog->pushTypeError(QStringLiteral("options"), value, QStringLiteral("Array"));
            return false;
        }
        const QJsonArray array = value.toArray();
        QVariantList records;
        for (int i = 0; i < array.size(); ++i) {
            const T record(array.at(i), plog);
            if (!record.isValid()) {
                if (plog)
                    plog->pushError(QStringLiteral("option %1 is invalid").arg(i));
                return false;
            }
            records.append(QVariant::fromValue(record));
        }
        setOptions(records, provided);
        return true;
    }

    // A label selects its record; a number is an index when it is one.
    int getOptionIndex(const QJsonValue& value) const override
    {
        if (value.isString())
            return getAvailableOptions().indexOf(value.toString());
        const int index = value.toInt(-1);
        return index < m_Options.size() ? index : -1;
    }

    QStringList getAvailableOptions() const override
    {
        QStringList labels;
        for (const QVariant& option : m_Options)
            labels.append(option.value<T>().getLabel());
        return labels;
    }
};
