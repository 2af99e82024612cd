// Decides whether the live RTSP stream of the image runs: wanted by the
// user ("DunlithStream") and Wi-Fi up with an IPv4 address.
//
// Partial: the decision and its logging. The RTSP server over the frame
// buffers and the Wi-Fi manager's signals come with the streaming and
// network subsystems; until then the "server" is the address it would
// serve on.
#pragma once

#include <QObject>
#include <QString>

class DunlithStreamControl : public QObject {
    Q_OBJECT

public:
    static const QString SettingsFile; // "dunlithStreamSettings.jsonc"
    static const quint16 c_RtspPort = 8554;

    explicit DunlithStreamControl(QObject* parent = nullptr);

    bool setDunlithStreamEnabled(bool enabled);
    // The Wi-Fi state; the same re-evaluation runs on every change.
    void setWifiState(bool on, const QString& ipv4Address);

    bool isStreaming() const { return !m_ServerAddress.isEmpty(); }
    QString serverAddress() const { return m_ServerAddress; }
    // How many servers were started, for the "keeps a running server" rule.
    int serverStarts() const { return m_ServerStarts; }

private:
    void updateStream();

    bool m_Wanted = false;
    bool m_WifiOn = false;
    QString m_WifiAddress;
    QString m_ServerAddress; // empty: no server
    int m_ServerStarts = 0;
};
