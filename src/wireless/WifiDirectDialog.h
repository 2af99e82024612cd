// The access point's settings, embedded in the Wi-Fi page's "Direct"
// panel: band, the channel of each band, network name and passphrase. Every
// change goes to the manager; the panel shows what the manager reports, so
// a refused change snaps back.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QMetaEnum>
#include <QStringList>

class BaseComboBox;
class BaseLineEdit;
class QStackedWidget;
class WifiManager;

class WifiDirectDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    explicit WifiDirectDialog(QWidget* parent);

    // "Auto", the channel number, or the number with its properties:
    // "36 (40MHz)", "52 (40MHz - DFS)", "100 (DFS)".
    static QStringList buildChannelLabels(const QMetaEnum& channels);
    static QStringList buildBandLabels();

private slots:
    void handleFrequencyChanged(int index);
    void handle2G4ChannelChanged(int index);
    void handle5GChannelChanged(int index);
    void handleApConfigChanged();

private:
    WifiManager* m_Manager = nullptr; // not owned
    BaseComboBox* m_Band = nullptr;
    BaseComboBox* m_Channel2G4 = nullptr;
    BaseComboBox* m_Channel5G = nullptr;
    QStackedWidget* m_ChannelStack = nullptr;
    BaseLineEdit* m_Ssid = nullptr;
    BaseLineEdit* m_Passphrase = nullptr;
    QMetaEnum m_2G4Enum;
    QMetaEnum m_5GEnum;
    bool m_Updating = false;
};
