// The initializer of a setting whose "options" are plain values of type T
// (int, float or QString): the base parse, then each option converted to T.
#pragma once

#include "settings/SettingsObjectJsonInitializer.h"

#include <QList>
#include <QVariant>

#include <typeinfo>

template <typename T>
class SimpleOptCtrlJsonInit : public SettingsObjectJsonInitializer {
public:
    SimpleOptCtrlJsonInit() = default;

    bool parseOptions(QJsonValue value, JsonPlog* plog, bool* provided) override
    {
        if (!SettingsObjectJsonInitializer::parseOptions(value, plog, provided))
            return false;
        QList<T> values;
        for (const QVariant& option : m_Options) {
            // A nested array, an object or a null has no T at all; a text
            // that is no number becomes 0.
            const int type = option.userType();
            if (!option.isValid() || option.isNull() || type == QMetaType::QVariantList ||
                type == QMetaType::QVariantMap || !option.canConvert<T>()) {
                if (plog)
                    plog->pushError(QStringLiteral("Invalid Options '%1' failed to convert to '%2'")
                                        .arg(option.toString(), QLatin1String(typeid(T).name())));
                return false;
            }
            values.append(option.value<T>());
        }
        m_Values = values;
        return true;
    }

    QList<T> getValues() const { return m_Values; }

private:
    QList<T> m_Values;
};
