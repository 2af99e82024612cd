// The gain page: overall, near and far gain and the TGC bands, over the
// live image. While one of its sliders has the focus, a bar beside the
// image marks the depth band that control acts on.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QPointer>

class RangeIndicatorItem;

class GainSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Gain Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    // TGC rows shown at most: the eighth point has none.
    static constexpr int c_MaxTgcRows = 7;

    GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    GainSettingsDialog(const QString& title, QWidget* parent);
    explicit GainSettingsDialog(QWidget* parent);
    ~GainSettingsDialog() override;

    RangeIndicatorItem* rangeIndicator() const;

public slots:
    void focusSlider(QObject* obj);

private:
    // The scene deletes its items when it goes first (the main window's
    // image area at shutdown): guarded.
    QPointer<RangeIndicatorItem> m_RangeIndicator;
};
