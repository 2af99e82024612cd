// The engineers' monitor and recorder of the idle detector on the R5 core.
// Normal: the detector runs ACTIVE and the dialog shows its telemetry ten
// times a second with a rolling chart of the score (NLL) against its
// threshold, the idle-detection settings and a switch that halts the R5.
// Capture: the detector runs CAPTURE and hands over its 32 x 32 bin matrix
// whenever one is ready; "Acquire Idle" and "Acquire Anatomy" save one
// matrix, every matrix, or those of 2 s as CSV and JPG files below the
// idle capture folder of the device-path table and show the last one as a
// grey heat map.
//
// While open it is a filter of the remote-control server, which it opens to
// every address: "start-idle-capture" and "stop-idle-capture" stream the
// matrices on the command connection, "request-stream-port" opens a
// one-shot port for 5000 ms. The port's reply carries a token beside the
// port number ("OK: <port> <token>"); the peer must connect from the
// requesting client's address and send the token as its first message (the
// remote-control framing) before frames flow. Each frame is a JSON header
// in that framing followed by the 4096 bytes of bin words.
#pragma once

#include "connectivity/IpcServer.h"
#include "pages/SettingsBaseDialog.h"
#include "probe/Probe.h"

#include <QHostAddress>
#include <QImage>
#include <QPointer>
#include <QTimer>

class BasePushButton;
class BaseRadioButton;
class BaseSliderToggle;
class NllRollingChart;
class Proc;
class QAbstractSocket;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QTcpServer;
class QTcpSocket;

class IdleCaptureDialog : public SettingsBaseDialog, public IpcMessageFilter {
    Q_OBJECT

public:
    enum CaptureMode { Normal = 0, Single = 1, Continuous = 2, Burst = 3, Stream = 4 };
    static constexpr const char* c_Title = "Idle Capture";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    static constexpr int c_StreamPortWindowMs = 5000;
    static constexpr qint64 c_StreamHighWater = 65536;

    IdleCaptureDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    IdleCaptureDialog(const QString& title, QWidget* parent);
    explicit IdleCaptureDialog(QWidget* parent);
    ~IdleCaptureDialog() override;

    int getCaptureMode() const;
    bool filterIpcMessage(IpcClient* client, const QString& message) override;

    // What tests and the streaming look at.
    QString statusText() const;
    QString scoreText() const;
    QString externalAccessText() const;
    const QImage& heatmap() const { return m_heatmap; }
    BaseSliderToggle* modeToggle() const { return m_modeToggle; }
    BaseSliderToggle* haltToggle() const { return m_haltToggle; }
    NllRollingChart* chart() const { return m_nllChart; }
    BasePushButton* pinButton() const { return m_pinButton; }
    void selectCaptureMode(int mode);

    void startCapture(const QString& label);
    void stopCapture();
    void saveCapture(const QString& label);
    void updateHeatmap();
    void enterCaptureMode();
    void exitCaptureMode();
    void enterStreamingUi(const QString& peer);
    void exitStreamingUi();

private slots:
    void handleCaptureReady();
    void handleAcquireIdle();
    void handleAcquireAnatomy();
    void handleBurstTimeout();
    void handleStreamingClientDisconnected();
    void handleScanStateChanged(const Probe::ScanState& state);
    void handleModeToggleChanged(int value);
    void handleHaltR5ToggleChanged(int value);
    void handleScoreTimerTick();
    void handlePinNllChart();
    void handleLogScaleToggleChanged(int value);
    void handlePairingRequest(const QUuid& pendingId, const QString& clientName, const QString& code);
    void handleKnownClientsChanged();
    void handlePairingStorageFailed(const QString& clientName);
    void handleStreamingPortConnection();
    void handleStreamingPortExpiry();
    void handleStreamingPortControlGone();

private:
    void setupUi();
    void setupRemoteControl();
    void teardownRemoteControl();
    void sendStreamFrame();
    void startCommandStream(IpcClient* client);
    bool stopCommandStream(IpcClient* client);
    void requestStreamPort(IpcClient* client);
    void checkStreamToken(QTcpSocket* socket);
    void acceptStreamSocket(QTcpSocket* socket);
    void beginStream(QAbstractSocket* socket);
    void endStream();
    // A stream has ended: its screen goes and the capture mode follows the
    // mode toggle again.
    void returnFromStream();
    void closeStreamPort();
    // The port closed and the client that asked for it forgotten.
    void closeStreamPortOfControl();
    void dropCandidate(QTcpSocket* socket, const QString& why);
    void setR5State(int state);

    Proc* m_proc = nullptr;
    BaseSliderToggle* m_modeToggle = nullptr;
    QStackedWidget* m_modeStack = nullptr;
    QGroupBox* m_captureModeBox = nullptr;
    BaseRadioButton* m_singleButton = nullptr;
    BaseRadioButton* m_continuousButton = nullptr;
    BaseRadioButton* m_burstButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_scoreLabel = nullptr;
    NllRollingChart* m_nllChart = nullptr;
    QTimer m_scoreTimer;
    BasePushButton* m_acquireIdleButton = nullptr;
    BasePushButton* m_acquireAnatomyButton = nullptr;
    QLabel* m_heatmapLabel = nullptr;
    QImage m_heatmap;
    QTimer m_burstTimer;
    QString m_captureLabel;
    QString m_captureTimestamp;
    qint32 m_frameCounter = 0;
    bool m_capturing = false;
    IpcServer* m_ipcServer = nullptr;
    QPointer<QAbstractSocket> m_streamingClient;
    bool m_externalAccessEnabled = false;
    qint32 m_savedCaptureMode = 1;
    QLabel* m_externalAccessLabel = nullptr;
    QTcpServer* m_streamPortServer = nullptr;
    QTimer m_streamPortExpiryTimer;
    QHostAddress m_expectedPeerAddress;
    QPointer<IpcClient> m_streamControlClient;
    bool m_chartPinned = false;

    BaseSliderToggle* m_haltToggle = nullptr;
    BaseSliderToggle* m_yScaleToggle = nullptr;
    BasePushButton* m_pinButton = nullptr;
    bool m_publishHeld = false;
    // The stream's end is tied to its own socket and client only: a client
    // that stopped earlier, or never streamed, cannot end another's stream.
    QMetaObject::Connection m_streamSocketGone;
    QMetaObject::Connection m_streamClientGone;
    // The one-shot port's token and the peers that connected from the
    // expected address and have not shown it yet.
    QByteArray m_streamToken;
    QList<QPointer<QTcpSocket>> m_streamCandidates;
};
