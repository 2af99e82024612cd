#include "settings/EnumOption.h"

namespace {

// Registered when the program is loaded, so that QVariant comparisons and
// conversions know the type before any setting is made.
const int c_EnumOptionTypeId = [] {
    const int id = qRegisterMetaType<EnumOption>("EnumOption");
    QMetaType::registerEqualsComparator<EnumOption>();
    return id;
}();

} // namespace

EnumOption::EnumOption() = default;

EnumOption::EnumOption(const QString& key, const int& value, const QString& label)
    : m_Valid(true)
    , m_Label(label.isNull() ? key : label)
    , m_Key(key)
    , m_Value(value)
{
}

EnumOption::EnumOption(const QMetaEnum& metaEnum, const int& index, const QString& label)
    : EnumOption(QString::fromLatin1(metaEnum.key(index)), metaEnum.value(index), label)
{
}

bool EnumOption::operator==(const EnumOption& other) const
{
    return m_Valid == other.m_Valid && m_Value == other.m_Value && m_Key == other.m_Key && m_Label == other.m_Label;
}
