// Reads the catalogue entry of an enumerated setting: its "options" are
// labels (the enumerator keys unless custom labels are given), turned into
// EnumOption values. A shorter list is a subset: the setting still knows
// every enumerator, and offers only the listed ones.
#pragma once

#include "settings/EnumOption.h"
#include "settings/SettingsObjectJsonInitializer.h"

#include <QMetaEnum>
#include <QStringList>
#include <QVariantList>

class EnumSettingsObjectJsonInitializer : public SettingsObjectJsonInitializer {
    Q_OBJECT

public:
    // Empty labels: the enumerator keys are the labels.
    EnumSettingsObjectJsonInitializer(const QMetaEnum& metaEnum, const QStringList& labels = QStringList());
    ~EnumSettingsObjectJsonInitializer() override;

    using SettingsObjectJsonInitializer::parse;
    bool parse(QJsonValue value, JsonPlog* plog) override;
    bool parseOptions(QJsonValue value, JsonPlog* plog, bool* flags) override;
    int getOptionIndex(const QJsonValue& value) const override;
    QStringList getAvailableOptions() const override;

    bool isSubset() const { return m_Subset; }
    QVariantList getOptionsSubset() const { return m_OptionsSubset; }
    QMetaEnum getMetaEnum() const { return m_MetaEnum; }

private:
    QMetaEnum m_MetaEnum;
    QStringList m_Labels;
    bool m_CustomLabels = false;
    bool m_Subset = false;
    QVariantList m_OptionsSubset;
};
