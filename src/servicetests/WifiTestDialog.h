// The production-line radio tests of the Wi-Fi and Bluetooth chip (the
// wl18xx driver's chip): Wi-Fi transmit and receive through the chip's
// production test tool "calibrator" in PLT mode, the Bluetooth forms, and an
// iperf3 throughput run. While the dialog is open the Wi-Fi daemon gives the
// hardware up (the Wi-Fi manager's diagnostic hold) and the dialog loads the
// driver itself; closing stops a transmission, switches PLT mode off,
// removes the driver and releases the hold.
//
// Every calibrator command runs synchronously, up to 30 s; one that cannot
// start, crashes or is still running then (it is killed) counts as failed
// like a non-zero exit code. The receive statistics are read by running the
// tool once a second, with no terminal program in between.
#pragma once

#include "core/ClockTimer.h"
#include "dialogs/BaseDialog.h"

#include <QProcess>

#include <cstdint>

class BaseButtonGroup;
class BaseComboBox;
class BaseLineEdit;
class BasePushButton;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class WifiManager;

class WifiTestDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Wifi Test";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;
    static constexpr int c_CommandTimeoutMs = 30000;
    static constexpr int c_ModuleTimeoutMs = 10000;
    static constexpr int c_ReleaseTimeoutMs = 30000;
    static constexpr int c_RxStatsPeriodMs = 1000;

    WifiTestDialog(const QString& title, int tab, BaseDialog::DialogType type, QWidget* parent);
    WifiTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    WifiTestDialog(const QString& title, QWidget* parent);
    explicit WifiTestDialog(QWidget* parent);
    ~WifiTestDialog() override;

    int startPLT();
    int stopPLT();
    static bool loadModules();
    static bool unloadModules();
    int stopTxTest();
    int stopRxPLT();

    // The calibrator command's time-out (tests shorten it).
    void setCommandTimeout(int ms) { m_CommandTimeoutMs = ms; }

    QTabWidget* tabs() const { return m_Tabs; }
    QPushButton* txStartButton() const { return m_WlTxStartButton; }
    QPushButton* rxStartButton() const { return m_WlRxStartButton; }
    QTextBrowser* rxBrowser() const { return m_WlRxTextBrowser; }
    QTextBrowser* iperfLog() const { return m_IperfLog; }
    BasePushButton* iperfStartButton() const { return m_IperfStart; }
    bool isTxRunning() const { return m_WlTxRunning; }
    bool isRxRunning() const { return m_WlRxRunning; }

    // The 45 Wi-Fi channel entries ("01 (2.412 GHz)" ... "165 (5.825 GHz)").
    static QStringList channelEntries();

public slots:
    void startTxTest();
    void startRxTest();
    void logRxMessages();
    void startIpref();
    void logIprefMessages();
    void handleIprefStarted();
    void handleIprefFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    QWidget* createTxTestWidget();
    QWidget* createTxBTWidget();
    QWidget* createRxTestWidget();
    QWidget* createRxBTWidget();
    QWidget* createIperfTestWidget();

    // Runs one calibrator command; the exit code, or -1 when it did not end
    // by itself within the time-out (or never started, or crashed).
    int runCalibrator(const QStringList& arguments, QByteArray* out = nullptr, QByteArray* err = nullptr);
    void startReleaseWait(WifiManager* wifi);
    void completeRelease();
    void failAndClose(const QString& text);
    void pollRxStats();
    QString txPowerValue() const;
    void appendIperfOutput();

    QWidget* m_ParentWidget = nullptr;
    QWidget* m_IperfTestWidget = nullptr;
    QTabWidget* m_Tabs = nullptr;
    int m_CommandTimeoutMs = c_CommandTimeoutMs;

    // Wi-Fi transmit page.
    BaseLineEdit* m_WlTxSrcAddress = nullptr;
    BaseLineEdit* m_WlTxDstAddress = nullptr;
    BaseComboBox* m_WlChannel = nullptr;
    BaseComboBox* m_WlTxChannelLocationBox = nullptr;
    BaseComboBox* m_WlBitRate = nullptr;
    BaseComboBox* m_WlTxAntennaBox = nullptr;
    BaseComboBox* m_WlGuardIntervalBox = nullptr;
    BaseComboBox* m_WlNonServingChannel = nullptr;
    BaseButtonGroup* m_TransmitPowerGroup = nullptr;
    BaseLineEdit* m_WlTxManualPowerLineEdit = nullptr;
    BaseButtonGroup* m_TestTypeGroup = nullptr;
    QPushButton* m_WlTxStartButton = nullptr;
    bool m_WlTxRunning = false;

    // Wi-Fi receive page.
    QTextBrowser* m_WlRxTextBrowser = nullptr;
    BaseLineEdit* m_WlRxSrcMacAddrLine = nullptr;
    BaseLineEdit* m_WlRxDstMacAddrLine = nullptr;
    BaseComboBox* m_WlRxChannelBox = nullptr;
    BaseComboBox* m_WlRxBandwidthBox = nullptr;
    QPushButton* m_WlRxStartButton = nullptr;
    QProcess* m_WlRxProcess = nullptr; // the statistics read of the current run
    // The period and a read's time-out are on the process clock, so a test
    // moves them on.
    ClockTimer m_WlRxTimer;
    int64_t m_WlRxReadStartedNs = -1;
    // The current read was killed for its time-out: its end keeps the
    // time-out's text.
    bool m_WlRxReadTimedOut = false;
    bool m_WlRxRunning = false;

    // iperf3 page.
    QTextBrowser* m_IperfLog = nullptr;
    BaseLineEdit* m_IperfServerIP = nullptr;
    BaseLineEdit* m_IperfRuntime = nullptr;
    BaseButtonGroup* m_TcpUdpGroup = nullptr;
    BasePushButton* m_IperfStart = nullptr;
    QProcess* m_IperfProcess = nullptr;
    bool m_IperfOutputStarts = false;
};
