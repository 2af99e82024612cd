// The engineers' live view of the power and temperature readings: the
// system monitor's logging switch, period and URL on top, then three framed
// grids: "System Monitor" (reboot count, PL and PS temperature and system
// power with maximum and average, the six PL monitor rails with minimum and
// maximum, "Clear Min/Max"), "Sequencer" (the input and four output rails)
// and "Battery". It refreshes on every cycle of the system monitor, which
// reads every sensor group while the dialog is visible.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QMap>
#include <QPair>

class QGridLayout;
class SystemMonitor;

class PowerTestDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Power Testing";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    struct SettingLabelParameters {
        QString labelKey;
        QString settingName;
        float scale;
        int precision;
        int fieldWidth;
        int row;
        int column;
        void (PowerTestDialog::*handler)(const QVariant&);
    };

    PowerTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    PowerTestDialog(const QString& title, QWidget* parent);
    explicit PowerTestDialog(QWidget* parent);

    // The text of the value label of key; null when there is none.
    QString labelText(const QString& key) const;
    // Where a value label sits: its group's title, row and column.
    bool labelCell(const QString& key, QString* group, int* row, int* column) const;

private slots:
    void update();
    void handleMaxPLTempChanged(const QVariant& value);
    void handleMaxPSTempChanged(const QVariant& value);
    void handleMaxSystemPowerChanged(const QVariant& value);
    void handleAvgPLTempChanged(const QVariant& value);
    void handleAvgPSTempChanged(const QVariant& value);
    void handleAvgSystemPowerChanged(const QVariant& value);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createNewLabel(QString key, float scale, int precision, int fieldWidth, float value);
    void createNewLabel(QString key, float scale, int precision, int fieldWidth, int value);
    void updateLabel(QString key, float scale, int precision, int fieldWidth, float value);
    void updateLabel(QString key, float scale, int precision, int fieldWidth, int value);
    QString valueText(const QString& key, float scale, int precision, int fieldWidth, float value) const;
    void place(QGridLayout* grid, const QString& key, int row, int column);
    void settingChanged(const QString& labelKey, const QVariant& value);

    QMap<QString, QPair<QString, QString>> m_captionsAndUnits;
    QMap<QString, QLabel*> m_valueLabels;
    QList<SettingLabelParameters> m_statistics;
    SystemMonitor* m_monitor = nullptr;
};
