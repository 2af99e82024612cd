// The main screen's two information bars. Neither takes input; labels are
// kept current by the slots the shell connects to the probe and the scan
// converter (the kit does not see them).
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class QSvgWidget;
class SettingKey;

// Where the side bar's grey-map picture comes from: 256 output levels,
// entry i for input level i. The bar does not own it; the shell's source
// over the scan converter is a child of the bar, so it outlives every call.
class GrayMapSource {
public:
    virtual ~GrayMapSource() = default;
    virtual QByteArray getGrayMap() const = 0;
};

class SideInfoBar : public QWidget {
    Q_OBJECT

public:
    explicit SideInfoBar(QWidget* parent = nullptr, GrayMapSource* grayMap = nullptr);

    QSvgWidget* getUsbIcon() const { return m_UsbIcon; }

signals:
    // Shown again: the probe is asked to send its depth, frequency and rate.
    void refreshRequested();

public slots:
    void updateGrayMap();
    // The current user of the registry; on every switch of the user and on
    // every show.
    void updateUser();
    void setProbeText(const QString& text) { m_Probe->setText(text); }
    void setDepthText(const QString& text) { m_Depth->setText(text); }
    void setFrequencyText(const QString& text) { m_Frequency->setText(text); }
    void setGainText(const QString& text) { m_Gain->setText(text); }
    void setNearGainText(const QString& text) { m_NearGain->setText(text); }
    void setFarGainText(const QString& text) { m_FarGain->setText(text); }
    void setFrameRateText(const QString& text) { m_FrameRate->setText(text); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "prefix value unit"; the unit given here stands where the setting has
    // none, so the bar never shows a bare number before the probe reports.
    QLabel* settingLabel(const SettingKey& setting, const char* fallback, const char* unit, const char* objectName,
                         const char* prefix);

    QLabel* m_Probe;
    QLabel* m_Mode;
    QLabel* m_Depth;
    QLabel* m_Frequency;
    QLabel* m_Gain;
    QLabel* m_NearGain;
    QLabel* m_FarGain;
    QLabel* m_FrameRate;
    QLabel* m_User;
    QLabel* m_GrayMap;
    QSvgWidget* m_UsbIcon;
    GrayMapSource* m_GrayMapSource;
};

class TopScanningInfo : public QWidget {
    Q_OBJECT

public:
    explicit TopScanningInfo(QWidget* parent = nullptr);

    void setFormat24h(bool format24h);
    QString dateTimeText() const { return m_DateTime->text(); }
    // The format the clock uses now: "MMM dd, yyyy hh:mm" or "MMM dd, yyyy h:mm AP".
    QString dateTimeFormat() const;

public slots:
    void updateDateTime();
    void updateClinicName(const QVariant& value);

private:
    QLabel* m_ClinicName;
    QLabel* m_DateTime;
    bool m_Format24h = false;
    QLabel* m_ExamType;
};
