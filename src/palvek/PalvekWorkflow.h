// The phone-app workflow ("Ferrowyn"): while the scanner is joined, as a
// Wi-Fi station, to the phone's hotspot, the companion app drives it over
// the command channel (exam type, display rows, GUID, font size, upload
// addresses), hears of AI recordings ("RecStarted", "RecDone") and lists,
// fetches and deletes them over the video channel, which runs on its own
// thread. The set-up dialog hands over the connected command socket; a
// reconnect cycle every 3000 ms brings both channels back after a loss of
// TCP or Wi-Fi, only while the station is on the phone's network.
//
// The phone is an unauthenticated peer: what it can reach is confined
// (PalvekRecordings), the GUID it sets is checked before it can reach a
// recording's metadata, and a "RecDone" that finds the channel down waits
// for the channel to come back.
#pragma once

#include "connectivity/WifiCommon.h"
#include "palvek/PalvekRecordings.h"
#include "workflows/Workflow.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class PalvekClient;
class PalvekDialog;
class ClockTimer;
class PalvekUI;
class PalvekVideoClient;
class QGraphicsScene;
class QTcpSocket;
class QThread;
class Recording;
class WifiManager;

class PalvekWorkflow : public Workflow {
    Q_OBJECT

public:
    static constexpr quint16 c_VideoPort = 8366;
    static constexpr int c_ReconnectMs = 3000;
    static constexpr uint64_t c_UrlExpirySeconds = 604800; // seven days
    // SetDisplay's bounds: the overlay has room for a dozen rows of a line
    // each; a request past any of them (elements of "fields", members of
    // one, characters of a label or a text) is refused whole, nothing shown.
    static constexpr int c_MaxDisplayFields = 16;
    static constexpr int c_MaxDisplayMembers = 4;
    static constexpr int c_MaxDisplayChars = 200;

    explicit PalvekWorkflow(WorkflowManager* manager);
    ~PalvekWorkflow() override;

    // Before activation: the presigned-address maker and the recordings
    // folder (default: the AI data directory under the root).
    void setUrlMaker(PresignedUrlMaker maker) { m_urlMaker = std::move(maker); }
    void setRecordingsDirectory(const QString& directory);
    // The video channel's port on the phone (8366).
    void setVideoPort(quint16 port) { m_videoPort = port; }

    bool initializeFrom(PalvekDialog* dialog);
    bool activated(QString& error) override;
    void deactivated() override;

    // For the tests and the desktop check.
    PalvekUI* getUI() const { return m_ui; }
    PalvekClient* getClient() const { return m_client; }
    bool isReconnecting() const { return m_reconnecting; }
    bool isVideoConnected() const { return m_videoConnected; }
    int pendingRecDoneCount() const { return m_pendingRecDone.size(); }
    std::shared_ptr<PalvekRecordings> recordings() const { return m_recordings; }
    // "None", "AP" ... of the state the dialog found.
    WifiCommon::WifiState getPreviousWifiState() const { return m_previousWifiState; }
    bool wasWifiSwitched() const { return m_wifiSwitched; }
    // GUID text the phone may set: empty (no exam), or up to 64 of the
    // letters, digits and "-", "_", ".", ":", "{", "}" of the GUID forms.
    static bool isValidGuid(const QString& guid);

signals:
    void notifyConnected(const QString& ssid);
    void notifyDisconnected();
    void notifyError(const QString& msg);
    void updateDisplayText(const QList<QPair<QString, QString>>& fields);
    void notifyAck();
    void notifyProtocolError(const QString& msg);

private slots:
    void handleClientConnected();
    void handleClientDisconnected();
    void handleClientError(const QString& msg);
    void handleClientAck(const QString& command);
    void handleClientErr(const QString& command, const QString& msg);
    void handleVideoClientConnected();
    void handleVideoClientDisconnected();
    void handleVideoClientError(const QString& msg);
    void handleReconnectTimer();
    void handleWifiReconnected(WifiBss bssid);
    void handleWifiLost(WifiBss bssid);
    void handleAiRecordingStarted(const QString& filename);
    void handleAiRecordingDone(const QString& errMsg);
    void handleRecordingTagsWritten(const QString& path, bool ok);

private:
    enum class ReconnectSkip { None, NoWifi, OtherNetwork };

    static WifiManager* wifi();
    void registerCommands();
    void sendRecStarted();
    void sendPendingRecDone();
    // A loss starts the cycle and closes the command channel; a failed
    // video connect (announceLoss false) only retries the video channel.
    void startReconnect(bool announceLoss = true);
    void finishReconnect();
    QString connectedText() const;
    QJsonObject recordingMessage(const QString& command) const;
    void stopVideoChannel();

    bool handleGetExamType(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleSetExamType(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleSetDisplay(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleSetGUID(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleShowGUID(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleGetUploadUrls(const QJsonObject& request, QJsonObject& response, QString& error);
    bool handleSetFontSize(const QJsonObject& request, QJsonObject& response, QString& error);

    QTcpSocket* m_transferSocket = nullptr;
    QHostAddress m_phoneAddress;
    PalvekClient* m_client = nullptr;
    PalvekUI* m_ui = nullptr;
    Recording* m_recording = nullptr;
    QString m_recordingPath;
    QString m_guid;
    QThread* m_videoThread = nullptr;
    PalvekVideoClient* m_videoClient = nullptr;
    WifiCommon::WifiState m_previousWifiState = WifiCommon::Off;
    bool m_wifiSwitched = false;
    QString m_phoneSsid;
    ClockTimer* m_reconnectTimer = nullptr;
    bool m_reconnecting = false;
    ReconnectSkip m_reconnectSkip = ReconnectSkip::None;
    QString m_skippedSsid;

    bool m_lossAnnounced = false; // the running cycle closed the command channel
    bool m_videoConnected = false;
    bool m_closing = false; // deactivated: losses start no cycle
    quint16 m_videoPort = c_VideoPort;
    QGraphicsScene* m_scene = nullptr;
    QString m_inProgressPath; // the AI recording being written, for the confinement
    QList<QJsonObject> m_pendingRecDone; // "RecDone" waiting for the channel
    PresignedUrlMaker m_urlMaker;
    std::shared_ptr<PalvekRecordings> m_recordings;
};
