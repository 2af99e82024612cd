// Decides whether the live RTSP stream of the image runs: wanted by the
// user ("DunlithStream") and Wi-Fi up with an IPv4 address.
//
// The Wi-Fi manager's mode and address changes drive it; where no Wi-Fi
// daemon reports them (the desktop, tests) the state is handed in through
// setWifiState.
//
// The server (rtsp/RtspServer.h) listens on all interfaces; the Wi-Fi
// address only decides whether one runs and when it is replaced.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MultiFrameBufferCtrl;
class RtspServer;
class WifiManager;

class DunlithStreamControl : public QObject {
    Q_OBJECT

public:
    static const QString SettingsFile; // "dunlithStreamSettings.jsonc"
    static constexpr quint16 c_RtspPort = 8554;

    // Without frame buffers only the decision is kept (no server runs).
    explicit DunlithStreamControl(QObject* parent = nullptr);
    DunlithStreamControl(MultiFrameBufferCtrl* frameBuffers, WifiManager* wifi, QObject* parent);
    ~DunlithStreamControl() override;

    bool setDunlithStreamEnabled(bool enabled);
    // The Wi-Fi state; the same re-evaluation runs on every change.
    void setWifiState(bool on, const QString& ipv4Address);

public slots:
    // Takes the Wi-Fi manager's mode and address.
    void handleWifiChanged();

public:
    bool isStreaming() const { return !m_ServerAddress.isEmpty(); }
    QString serverAddress() const { return m_ServerAddress; }
    // How many servers were started, for the "keeps a running server" rule.
    int serverStarts() const { return m_ServerStarts; }
    RtspServer* server() const { return m_Server.get(); }

private:
    void updateStream();

    bool m_Wanted = false;
    bool m_WifiOn = false;
    QString m_WifiAddress;
    QString m_ServerAddress; // empty: no server
    int m_ServerStarts = 0;
    MultiFrameBufferCtrl* m_FrameBuffers = nullptr; // not owned
    WifiManager* m_Wifi = nullptr; // not owned
    std::unique_ptr<RtspServer> m_Server;
};
