// The settings page of the live image, opened with the first soft key: the
// exam type, AI model, workflow, scan direction, depth, standby and
// auto-record, and behind a switch of its own the advanced image settings.
#pragma once

#include "pages/SettingsBaseDialog.h"

class SettingsSlider;

class ScanDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Scan Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    ScanDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);
    ScanDialog(const QString& title, QWidget* parent);
    explicit ScanDialog(QWidget* parent = nullptr);

    QWidget* advancedGroup() const { return m_advancedGroup; }
    SettingsSlider* advancedSwitch() const { return m_advancedSwitch; }

public slots:
    void showAdvancedSettings(const QVariant& enb);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void makeTransparent(QLayout* layout);

    QWidget* m_advancedGroup = nullptr;
    SettingsSlider* m_advancedSwitch = nullptr;
    bool m_firstShow = true;
    int m_savedRowSpacing = -1;
};
