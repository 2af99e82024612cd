// One option of an enumerated setting: the enumerator's key text and value
// and the label shown to the user. Travels in QVariants (meta type
// "EnumOption", registered before main runs).
#pragma once

#include <QMetaEnum>
#include <QMetaType>
#include <QString>

class EnumOption {
public:
    EnumOption();
    // A null label falls back to the key; an empty one stays empty.
    EnumOption(const QString& key, const int& value, const QString& label = QString());
    // The enumerator at position index of the meta-enumeration.
    EnumOption(const QMetaEnum& metaEnum, const int& index, const QString& label = QString());
    EnumOption(const EnumOption& other) = default;
    EnumOption& operator=(const EnumOption& other) = default;

    bool isValid() const { return m_Valid; }
    QString getLabel() const { return m_Label; }
    QString getKey() const { return m_Key; }
    int getValue() const { return m_Value; }

    // QVariant equality of two options (set(QVariant) looks options up by it).
    bool operator==(const EnumOption& other) const;
    bool operator!=(const EnumOption& other) const { return !(*this == other); }

private:
    bool m_Valid = false;
    QString m_Label;
    QString m_Key;
    int m_Value = -1;
};

Q_DECLARE_METATYPE(EnumOption)
