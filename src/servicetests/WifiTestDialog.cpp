#include "servicetests/WifiTestDialog.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "utilities/SafeProcess.h"
#include "widgets/KeypadButtons.h"

#include <QFormLayout>
#include <QFrame>
#include <QHostAddress>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include <array>
#include <memory>

namespace {

const QString c_Calibrator = QStringLiteral("calibrator");
const QString c_Interface = QStringLiteral("wlan0");

// The three bandwidth entries of the transmit page with their location,
// tuning and width values.
struct TxBandwidth {
    const char* text;
    const char* location;
    const char* tuning;
    const char* width;
};
const TxBandwidth c_TxBandwidths[] = {
    {"-1 40MHz Lower Primary", "-1", "3", "1"}, {" 0 20MHz", "0", "0", "0"}, {" 1 40MHz Upper Primary", "1", "2", "1"}};

struct RxBandwidth {
    const char* text;
    const char* value;
};
const RxBandwidth c_RxBandwidths[] = {
    {"0/1 (20Mhz)", "0"}, {"2  (40 Mhz Upper Primary)", "2"}, {"3  (40 Mhz Lower Primary)", "3"}};

QStringList rateEntries()
{
    const char* const rates[] = {"(1.0 Mbps @ 802.11b) (DSSS)",
                                 "(2.0 Mbps @ 802.11b) (DSSS)",
                                 "(5.0 Mbps @ 802.11b) (CCK)",
                                 "(11.0 Mbps @ 802.11b) (CCK)",
                                 "(6.0 Mbps @ 802.11g) (OFDM)",
                                 "(9.0 Mbps @ 802.11g) (OFDM)",
                                 "(12.0 Mbps @ 802.11g) (OFDM)",
                                 "(18.0 Mbps @ 802.11g) (OFDM)",
                                 "(24.0 Mbps @ 802.11g) (OFDM)",
                                 "(36.0 Mbps @ 802.11g) (OFDM)",
                                 "(48.0 Mbps @ 802.11g) (OFDM)",
                                 "(54.0 Mbps @ 802.11g) (OFDM)",
                                 "(MCS0 802.11n) (MM 4k)",
                                 "(MCS1 802.11n) (MM 4k)",
                                 "(MCS2 802.11n) (MM 4k)",
                                 "(MCS3 802.11n) (MM 4k)",
                                 "(MCS4 802.11n) (MM 4k)",
                                 "(MCS5 802.11n) (MM 4k)",
                                 "(MCS6 802.11n) (MM 4k)",
                                 "(MCS7 802.11n) (MM 4k)",
                                 "(MCS8/MCS4 MIMO 40Mhz) (MM 4k)",
                                 "(MCS9/MCS5 MIMO 40Mhz) (MM 4k)",
                                 "(MCS10/MCS6 MIMO 40Mhz) (MM 4k)",
                                 "(MCS11/MCS7 MIMO 40Mhz) (MM 4k)",
                                 "(MCS12/MCS7 MIMO 40Mhz SGI) (MM 4k)",
                                 "(MCS13 MIMO 40Mhz) (MM 4k)",
                                 "(MCS14 MIMO 40Mhz) (MM 4k)",
                                 "(MCS15 MIMO 40Mhz) (MM 4k)"};
    QStringList entries;
    for (int i = 0; i < int(sizeof(rates) / sizeof(rates[0])); ++i)
        entries << QStringLiteral("%1%2%3").arg(i).arg(i < 10 ? QStringLiteral("  ") : QStringLiteral(" "),
                                                       QString::fromLatin1(rates[i]));
    return entries;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    return line;
}

// A page of the dialog: margins 5, the dark background, a form.
QFormLayout* makePage(QWidget* page, int spacing)
{
    page->setContentsMargins(5, 5, 5, 5);
    page->setStyleSheet(QStringLiteral("background-color: #444"));
    auto* form = new QFormLayout(page);
    if (spacing >= 0) {
        form->setVerticalSpacing(spacing);
        form->setHorizontalSpacing(spacing);
    }
    return form;
}

BaseComboBox* makeCombo(const QString& label, const QString& objectName, const QStringList& items, int current,
                        QWidget* parent)
{
    auto* box = new BaseComboBox(label, items, parent);
    box->setObjectName(objectName);
    box->setCurrentIndex(current);
    return box;
}

// Output shown on the pages: up to the first NUL, as Latin-1.
QString shownText(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(bytes);
}

QString leadingDigits(const QString& entry)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(^\\d+)\\s.*")).match(entry);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The widgets of `layout` that take the focus, in the order they are laid
// out (a form's rows top to bottom, a row's items left to right).
void collectFocusable(QLayout* layout, QList<QWidget*>& widgets)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout())
            collectFocusable(inner, widgets);
        else if (QWidget* widget = item->widget(); widget && (widget->focusPolicy() & Qt::TabFocus))
            widgets << widget;
    }
}

} // namespace

QStringList WifiTestDialog::channelEntries()
{
    QStringList entries;
    for (int channel = 1; channel <= 14; ++channel) {
        const double ghz = channel == 14 ? 2.484 : 2.407 + 0.005 * channel;
        entries << QStringLiteral("%1 (%2 GHz)%3")
                       .arg(channel, 2, 10, QLatin1Char('0'))
                       .arg(ghz, 0, 'f', 3)
                       .arg(channel >= 12 ? QStringLiteral(" (non-US)") : QString());
    }
    const int fiveGhz[] = {8,   12,  16,  36,  40,  44,  48,  34,  38,  42,  46,  52,  56,  60,  64, 100,
                           104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 149, 153, 157, 161, 165};
    for (const int channel : fiveGhz) {
        const bool nonUs = channel == 8 || channel == 12 || channel == 16 || channel == 34 || channel == 38 ||
            channel == 42 || channel == 46;
        entries << QStringLiteral("%1 (%2 GHz)%3")
                       .arg(channel, channel < 100 ? 2 : 3, 10, QLatin1Char('0'))
                       .arg(5.000 + 0.005 * channel, 0, 'f', 3)
                       .arg(nonUs ? QStringLiteral(" (non-US)") : QString());
    }
    return entries;
}

WifiTestDialog::WifiTestDialog(QWidget* parent)
    : WifiTestDialog(QString::fromUtf8(c_Title), 0, c_Type, parent)
{
}

WifiTestDialog::WifiTestDialog(const QString& title, QWidget* parent)
    : WifiTestDialog(title, 0, c_Type, parent)
{
}

WifiTestDialog::WifiTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : WifiTestDialog(title, 0, type, parent)
{
}

WifiTestDialog::WifiTestDialog(const QString& title, int tab, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
    , m_ParentWidget(parent)
{
    setObjectName(title);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("background-color: #444"));
    auto* layout = new QVBoxLayout;
    m_Tabs = new QTabWidget(this);
    m_IperfTestWidget = createIperfTestWidget();
    m_Tabs->addTab(createTxTestWidget(), QStringLiteral("WiFi Transmit Test"));
    m_Tabs->addTab(createRxTestWidget(), QStringLiteral("WiFi Receive Test"));
    m_Tabs->addTab(createTxBTWidget(), QStringLiteral("BT Transmit Test"));
    m_Tabs->addTab(createRxBTWidget(), QStringLiteral("BT Receive Test"));
    m_Tabs->addTab(m_IperfTestWidget, QStringLiteral("iperf3 Test"));
    m_Tabs->tabBar()->setExpanding(true);
    m_Tabs->setDocumentMode(true);
    layout->addWidget(m_Tabs);
    // The address fields are made on the dialog's parent and placed later,
    // which puts them at the end of the focus chain: Up and Down follow the
    // pages' rows instead, from the tab bar down.
    QWidget* previous = m_Tabs->tabBar();
    for (int i = 0; i < m_Tabs->count(); ++i) {
        QList<QWidget*> widgets;
        if (QLayout* pageLayout = m_Tabs->widget(i)->layout())
            collectFocusable(pageLayout, widgets);
        for (QWidget* widget : widgets) {
            setTabOrder(previous, widget);
            previous = widget;
        }
    }
    if (tab >= 0 && tab < m_Tabs->count())
        m_Tabs->setCurrentIndex(tab);
    addToContentLayout(layout);

    m_WlRxTimer.setInterval(c_RxStatsPeriodMs);
    connect(&m_WlRxTimer, &ClockTimer::timeout, this, &WifiTestDialog::pollRxStats);

    WifiManager* wifi = ConnectivityServices::Instance()->wifiManager();
    if (!wifi) {
        LOGE << "WifiManager unavailable; cannot take the diagnostic hold";
        m_Tabs->setEnabled(false);
        return;
    }
    if (wifi->getWifiState() != WifiCommon::Off || wifi->isGuiLocked() || wifi->isHardwareErrorPending()) {
        startReleaseWait(wifi);
        return;
    }
    wifi->setDiagnosticHold(true);
    if (!loadModules())
        // Told once the dialog is on screen, then closed.
        QTimer::singleShot(0, this,
                           [this] { failAndClose(QStringLiteral("Failed to load needed modules for calibrator")); });
}

WifiTestDialog::~WifiTestDialog()
{
    LOGI << "Restoring wl18xx";
    m_WlRxTimer.stop();
    stopTxTest();
    stopPLT();
    unloadModules();
    if (WifiManager* wifi = ConnectivityServices::Instance()->wifiManager())
        wifi->setDiagnosticHold(false);
    if (m_WlRxProcess && m_WlRxProcess->state() != QProcess::NotRunning) {
        m_WlRxProcess->kill();
        m_WlRxProcess->waitForFinished(1000);
    }
    if (m_IperfProcess->state() != QProcess::NotRunning) {
        m_IperfProcess->disconnect(this);
        m_IperfProcess->kill();
        m_IperfProcess->waitForFinished(1000);
    }
}

void WifiTestDialog::startReleaseWait(WifiManager* wifi)
{
    m_Tabs->setEnabled(false);
    // Whichever handler acts first drops all three connections, so the
    // completion runs at most once and a later time-out finds nothing to do.
    auto handles = std::make_shared<std::array<QMetaObject::Connection, 3>>();
    const auto dropAll = [handles] {
        for (QMetaObject::Connection& c : *handles)
            QObject::disconnect(c);
    };
    (*handles)[0] = connect(wifi, &WifiManager::unlockGui, this, [this, wifi, dropAll] {
        if (wifi->isDiagnosticHoldActive() && !wifi->isGuiLocked()) {
            dropAll();
            completeRelease();
        }
    });
    (*handles)[1] = connect(wifi, &WifiManager::notifyDiagnosticHoldChanged, this, [this, wifi, dropAll](bool) {
        if (wifi->getWifiState() == WifiCommon::Off && !wifi->isHardwareErrorPending() &&
            wifi->isDiagnosticHoldActive() && !wifi->isGuiLocked()) {
            dropAll();
            completeRelease();
        }
    });
    (*handles)[2] = connect(wifi, &WifiManager::notifyRadioReleaseFailed, this, [this, dropAll](const QString& reason) {
        dropAll();
        failAndClose(QStringLiteral("Wi-Fi hardware could not be released for the calibrator:\n%1").arg(reason));
    });
    QTimer::singleShot(c_ReleaseTimeoutMs, this, [this, handles, dropAll] {
        if (!(*handles)[0])
            return;
        dropAll();
        LOGW << "Wi-Fi release timed out; aborting calibrator";
        failAndClose(QStringLiteral("Wi-Fi hardware was not released in time for the calibrator."));
    });
    wifi->setDiagnosticHold(true);
}

void WifiTestDialog::completeRelease()
{
    if (loadModules())
        m_Tabs->setEnabled(true);
    else
        failAndClose(QStringLiteral("Failed to load needed modules for calibrator"));
}

void WifiTestDialog::failAndClose(const QString& text)
{
    BaseMessageBox* box = BaseMessageBox::criticalOk(QStringLiteral("Failed"), text, nullptr);
    box->adjustSize();
    box->exec();
    close();
}

int WifiTestDialog::runCalibrator(const QStringList& arguments, QByteArray* out, QByteArray* err)
{
    LOGI << c_Calibrator << " " << arguments.join(QLatin1Char(' '));
    QProcess process;
    process.start(SafeProcess::resolveProgram(c_Calibrator), arguments, QIODevice::ReadWrite);
    const bool finished = process.waitForFinished(m_CommandTimeoutMs);
    int code = process.exitCode();
    if (!finished) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
            LOGE << c_Calibrator << " " << arguments.join(QLatin1Char(' ')) << " did not finish within "
                 << m_CommandTimeoutMs << " ms; killed";
        } else {
            LOGE << c_Calibrator << " could not be run: " << process.errorString();
        }
        code = -1;
    } else if (process.exitStatus() != QProcess::NormalExit) {
        LOGE << c_Calibrator << " " << arguments.join(QLatin1Char(' ')) << " crashed";
        code = -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return code;
}

int WifiTestDialog::startPLT()
{
    QByteArray out;
    QByteArray err;
    const int code = runCalibrator({c_Interface, "plt", "power_mode", "on"}, &out, &err);
    if (code != 0) {
        LOGI << "Failed to set PLT mode!";
        LOGI << out;
        LOGI << err;
    }
    return code;
}

int WifiTestDialog::stopPLT()
{
    QByteArray out;
    QByteArray err;
    const int code = runCalibrator({c_Interface, "plt", "power_mode", "off"}, &out, &err);
    if (code != 0) {
        LOGI << out;
        LOGI << err;
        LOGI << "Failed to set PLT mode off!";
    }
    return code;
}

namespace {

bool runModprobe(const QStringList& arguments, const char* debugText, const char* errorText)
{
    LOGD << debugText;
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QString::fromLatin1(quellmar::c_ModprobeProgram), arguments, WifiTestDialog::c_ModuleTimeoutMs, 0, false);
    if (result.state == SafeProcess::SuccessfulExit)
        return true;
    if (result.state == SafeProcess::TimedOutExit)
        LOGW << "Safe process timed out";
    else
        LOGE << errorText;
    return false;
}

} // namespace

bool WifiTestDialog::loadModules()
{
    return runModprobe({QStringLiteral("wl18xx")}, "Load wifi modules", "Failed to load wl18xx module");
}

bool WifiTestDialog::unloadModules()
{
    return runModprobe({QStringLiteral("-r"), QStringLiteral("wl18xx")}, "Unload wifi modules",
                       "Failed to unload wl18xx module");
}

// ---- Transmit --------------------------------------------------------------

QWidget* WifiTestDialog::createTxTestWidget()
{
    auto* page = new QWidget;
    QFormLayout* form = makePage(page, 10);
    m_WlTxSrcAddress = new BaseLineEdit(QStringLiteral("00:11:22:33:44:55"), m_ParentWidget);
    m_WlTxSrcAddress->setObjectName(QStringLiteral("m_WlTxSrcAddress"));
    m_WlTxDstAddress = new BaseLineEdit(QStringLiteral("01:02:03:04:05:06"), m_ParentWidget);
    m_WlTxDstAddress->setObjectName(QStringLiteral("m_WlTxDstAddress"));
    m_WlChannel = makeCombo(QStringLiteral("channel"), QStringLiteral("m_WlChannel"), channelEntries(), 0, page);
    QStringList bandwidths;
    for (const TxBandwidth& b : c_TxBandwidths)
        bandwidths << QString::fromLatin1(b.text);
    m_WlTxChannelLocationBox =
        makeCombo(QStringLiteral("channel location"), QStringLiteral("m_WlTxChannelLocationBox"), bandwidths, 1, page);
    m_WlBitRate = makeCombo(QStringLiteral("bitrate"), QStringLiteral("m_WlBitRate"), rateEntries(), 0, page);
    m_WlTxAntennaBox = makeCombo(QStringLiteral("antenna"), QStringLiteral("m_WlTxAntennaBox"),
                                 {"0 Auto Mode", "1 Force TX1", "2 Force TX2", "3 Force TX1/TX2"}, 0, page);
    m_WlGuardIntervalBox = makeCombo(QStringLiteral("guardInterval"), QStringLiteral("m_WlGuardIntervalBox"),
                                     {"0 Short", "1 Long"}, 1, page);
    m_WlNonServingChannel = makeCombo(QStringLiteral("nonservingchannel"), QStringLiteral("m_WlNonServingChannel"),
                                      {"0 Serving", "1 Non Serving"}, 1, page);
    m_TransmitPowerGroup = new BaseButtonGroup(QStringLiteral("m_TransmitPowerGroup"),
                                               {"17300 (Nominal mdBm)", "18800 (Maximum mdBm)"}, page);
    m_WlTxManualPowerLineEdit = new BaseLineEdit(m_ParentWidget);
    m_WlTxManualPowerLineEdit->setObjectName(QStringLiteral("m_WlTxManualPowerLineEdit"));
    m_TestTypeGroup = new BaseButtonGroup(QStringLiteral("m_TestTypeGroup"),
                                          {"Packetized", "Tone Silence", "Tone Carrier", "Tone Single"}, page);
    const QList<QPair<QString, QWidget*>> rows{{QStringLiteral("Source Address"), m_WlTxSrcAddress},
                                               {QStringLiteral("Destination Address"), m_WlTxDstAddress},
                                               {QStringLiteral("Channel"), m_WlChannel},
                                               {QStringLiteral("Bandwidth"), m_WlTxChannelLocationBox},
                                               {QStringLiteral("Bitrate"), m_WlBitRate},
                                               {QStringLiteral("Antenna"), m_WlTxAntennaBox},
                                               {QStringLiteral("Guard Interval"), m_WlGuardIntervalBox},
                                               {QStringLiteral("Non Serving Channel"), m_WlNonServingChannel}};
    for (const auto& row : rows) {
        form->addRow(row.first, row.second);
        form->addRow(separator(page));
    }
    form->addRow(QStringLiteral("Transmit Power"), m_TransmitPowerGroup->getLayout());
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Power Override"), m_WlTxManualPowerLineEdit);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Test Type"), m_TestTypeGroup->getLayout());
    form->addRow(separator(page));
    m_WlTxStartButton = new BasePushButton(QStringLiteral("Start Test"), page);
    m_WlTxStartButton->setObjectName(QStringLiteral("wlTxTextStartButton"));
    form->addRow(m_WlTxStartButton);
    connect(m_WlTxStartButton, &QPushButton::clicked, this, &WifiTestDialog::startTxTest);
    m_WlTxRunning = false;
    return page;
}

QString WifiTestDialog::txPowerValue() const
{
    const QString text = m_WlTxManualPowerLineEdit->text();
    if (text.isEmpty())
        return m_TransmitPowerGroup->checkedId() == 1 ? QStringLiteral("18800") : QStringLiteral("17300");
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        LOGE << "Invalid power value, must be an int <= 20000";
        return QStringLiteral("17300");
    }
    if (value > 20000) {
        LOGE << "Invalid power value, max is 20000";
        return QStringLiteral("20000");
    }
    return QString::number(value);
}

void WifiTestDialog::startTxTest()
{
    LOGI << "WL Tx Test Start";
    if (m_WlTxRunning) {
        stopTxTest();
        stopPLT();
        m_WlTxStartButton->setText(QStringLiteral("Start Test"));
        m_WlTxRunning = false;
        return;
    }
    m_WlTxStartButton->setText(QStringLiteral("Starting"));
    const auto giveUp = [this] {
        m_WlTxStartButton->setText(QStringLiteral("Start Test"));
        stopTxTest();
        stopPLT();
    };
    if (startPLT() != 0) {
        giveUp();
        return;
    }
    const QString channel = leadingDigits(m_WlChannel->currentText());
    LOGI << "Got Wifi Channel " << channel;
    const QString band = m_WlChannel->currentIndex() <= 13 ? QStringLiteral("0") : QStringLiteral("1");
    const TxBandwidth& bandwidth = c_TxBandwidths[qBound(0, m_WlTxChannelLocationBox->currentIndex(), 2)];
    const QString plt = QStringLiteral("wl18xx_plt");
    QByteArray out;
    QByteArray err;
    if (runCalibrator({c_Interface, plt, "tune_channel", channel, band, bandwidth.tuning}, &out, &err) != 0) {
        LOGI << "Failed to tune channel!";
        LOGI << out;
        LOGI << err;
        giveUp();
        return;
    }
    const QString antenna = QString::number(m_WlTxAntennaBox->currentIndex());
    if (runCalibrator({c_Interface, plt, "set_tx_power", txPowerValue(), "0", band, channel, bandwidth.location,
                       antenna, QString::number(m_WlNonServingChannel->currentIndex()), "0", "0", "0", "0", "0"},
                      &out, &err) != 0) {
        LOGI << "Failed to set tx power!";
        LOGI << out;
        LOGI << err;
        giveUp();
        return;
    }
    const int type = m_TestTypeGroup->checkedId();
    const QStringList start = type == 0
        ? QStringList{c_Interface,
                      plt,
                      "start_tx",
                      "500",
                      QString::number(m_WlBitRate->currentIndex()),
                      "1024",
                      "0",
                      "0",
                      QString::number(m_WlGuardIntervalBox->currentIndex()),
                      "0",
                      "0",
                      m_WlTxSrcAddress->text(),
                      m_WlTxDstAddress->text(),
                      bandwidth.width}
        : QStringList{c_Interface, plt, "tx_tone_start", QString::number(type - 1), "0", antenna, "0"};
    if (runCalibrator(start, &out, &err) != 0) {
        LOGI << "Failed to start tx!";
        LOGI << out;
        LOGI << err;
        giveUp();
        return;
    }
    m_WlTxRunning = true;
    m_WlTxStartButton->setText(QStringLiteral("Stop"));
}

int WifiTestDialog::stopTxTest()
{
    QByteArray out;
    QByteArray err;
    const QString command =
        m_TestTypeGroup->checkedId() == 0 ? QStringLiteral("stop_tx") : QStringLiteral("tx_tone_stop");
    const int code = runCalibrator({c_Interface, QStringLiteral("wl18xx_plt"), command}, &out, &err);
    if (code != 0) {
        LOGI << out;
        LOGI << err;
        LOGI << "Failed to stop tx!";
    }
    return code;
}

QWidget* WifiTestDialog::createTxBTWidget()
{
    auto* page = new QWidget;
    QFormLayout* form = makePage(page, -1);
    const QList<QPair<QString, BaseButtonGroup*>> groups{
        {QStringLiteral("Type"), new BaseButtonGroup(QStringLiteral("typeGroup"), {"Continuous", "Packetized"}, page)},
        {QStringLiteral("Mode"), new BaseButtonGroup(QStringLiteral("modeGroup"), {"Standard", "Low Energy"}, page)},
        {QStringLiteral("Modulation"),
         new BaseButtonGroup(QStringLiteral("modulationGroup"),
                             {"0 - Unmodulated", "1 - GFSK", "2 - DQPSK", "3 - 8DPSK"}, page)},
        {QStringLiteral("Pattern"),
         new BaseButtonGroup(QStringLiteral("patternGroup"),
                             {"0 - PN9", "1 - PN15", "2 - Z0Z0", "3 - All 1", "4 - All 0", "5 - F0F0", "6 - FF00"},
                             page)},
        {QStringLiteral("Power Level"),
         new BaseButtonGroup(QStringLiteral("powerLevelGroup"), {"0", "1", "2", "3", "4", "5", "6", "7"}, page)}};
    for (const auto& group : groups) {
        form->addRow(group.first, group.second->getLayout());
        form->addRow(separator(page));
    }
    QStringList channels;
    for (int channel = 1; channel <= 79; ++channel)
        channels << QStringLiteral("%1 (%2 Mhz)").arg(channel, -2).arg(2401 + channel);
    form->addRow(QStringLiteral("Channel: "),
                 makeCombo(QStringLiteral("channel"), QStringLiteral("BtTxChannel"), channels, 0, page));
    form->addRow(separator(page));
    // The page defines no Bluetooth command: its button starts nothing.
    form->addRow(new BasePushButton(QStringLiteral("Start Test"), page));
    return page;
}

// ---- Receive ---------------------------------------------------------------

QWidget* WifiTestDialog::createRxTestWidget()
{
    auto* page = new QWidget;
    QFormLayout* form = makePage(page, -1);
    form->setVerticalSpacing(10);
    m_WlRxTextBrowser = new QTextBrowser(page);
    m_WlRxTextBrowser->setObjectName(QStringLiteral("m_WlRxTextBrowser"));
    m_WlRxTextBrowser->setText(QStringLiteral("Current Status: IDLE"));
    m_WlRxTextBrowser->setFocusPolicy(Qt::ClickFocus);
    m_WlRxSrcMacAddrLine = new BaseLineEdit(QStringLiteral("aa:bb:cc:dd:ee:ff"), m_ParentWidget);
    m_WlRxSrcMacAddrLine->setObjectName(QStringLiteral("m_WlRxSrcMacAddrLine"));
    m_WlRxDstMacAddrLine = new BaseLineEdit(QStringLiteral("dd:ee:aa:dd:bb:ee"), m_ParentWidget);
    m_WlRxDstMacAddrLine->setObjectName(QStringLiteral("m_WlRxDstMacAddrLine"));
    m_WlRxChannelBox =
        makeCombo(QStringLiteral("channel"), QStringLiteral("m_WlRxChannelBox"), channelEntries(), 0, page);
    QStringList bandwidths;
    for (const RxBandwidth& b : c_RxBandwidths)
        bandwidths << QString::fromLatin1(b.text);
    m_WlRxBandwidthBox =
        makeCombo(QStringLiteral("bandwidth"), QStringLiteral("m_WlRxBandwidthBox"), bandwidths, 0, page);
    m_WlRxStartButton = new BasePushButton(QStringLiteral("Start Test"), page);
    m_WlRxStartButton->setObjectName(QStringLiteral("m_WlRxStartButton"));
    form->addRow(m_WlRxTextBrowser);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Source Address: "), m_WlRxSrcMacAddrLine);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Destination Address: "), m_WlRxDstMacAddrLine);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Channel: "), m_WlRxChannelBox);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Bandwidth: "), m_WlRxBandwidthBox);
    form->addRow(separator(page));
    form->addRow(m_WlRxStartButton);
    connect(m_WlRxStartButton, &QPushButton::clicked, this, &WifiTestDialog::startRxTest);
    m_WlRxRunning = false;
    return page;
}

void WifiTestDialog::startRxTest()
{
    if (m_WlRxRunning) {
        stopRxPLT();
        stopPLT();
        m_WlRxRunning = false;
        m_WlRxStartButton->setText(QStringLiteral("Start Test"));
        m_WlRxTimer.stop();
        if (m_WlRxProcess)
            m_WlRxProcess->kill();
        return;
    }
    if (m_WlRxProcess) {
        m_WlRxProcess->disconnect(this);
        m_WlRxProcess->kill();
        m_WlRxProcess->waitForFinished(1000);
        delete m_WlRxProcess;
    }
    m_WlRxProcess = new QProcess(this);
    LOGI << "Starting wlRxTest";
    if (startPLT() != 0) {
        LOGE << "Failed to start wlRxTest";
        stopRxPLT();
        stopPLT();
        return;
    }
    const QString channel = leadingDigits(m_WlRxChannelBox->currentText());
    LOGI << "Got Wifi RX Channel " << channel;
    const QString band = m_WlRxChannelBox->currentIndex() <= 13 ? QStringLiteral("0") : QStringLiteral("1");
    const QString bandwidth =
        QString::fromLatin1(c_RxBandwidths[qBound(0, m_WlRxBandwidthBox->currentIndex(), 2)].value);
    const QString plt = QStringLiteral("wl18xx_plt");
    QByteArray out;
    QByteArray err;
    if (runCalibrator({c_Interface, plt, "tune_channel", channel, band, bandwidth}, &out, &err) != 0) {
        LOGI << "Failed to tune channel!";
        LOGI << out;
        LOGI << err;
        m_WlRxStartButton->setText(QStringLiteral("Start Test"));
        stopRxPLT();
        stopPLT();
        return;
    }
    if (runCalibrator({c_Interface, plt, "start_rx", m_WlRxSrcMacAddrLine->text(), m_WlRxDstMacAddrLine->text()}) !=
        0) {
        LOGE << "Failed to start wlRxTest";
        stopRxPLT();
        stopPLT();
        m_WlRxStartButton->setText(QStringLiteral("Start Test"));
        return;
    }
    connect(m_WlRxProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &WifiTestDialog::logRxMessages);
    connect(m_WlRxProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            logRxMessages();
    });
    LOGI << c_Calibrator << " " << c_Interface << " " << plt << " get_rx_stats, every " << c_RxStatsPeriodMs << " ms";
    m_WlRxStartButton->setText(QStringLiteral("Stop Test"));
    m_WlRxRunning = true;
    pollRxStats();
    m_WlRxTimer.start();
}

// One read of the statistics per period; a read still running after the
// command time-out is killed and reported.
void WifiTestDialog::pollRxStats()
{
    if (!m_WlRxProcess)
        return;
    if (m_WlRxProcess->state() != QProcess::NotRunning) {
        const int64_t runningMs =
            m_WlRxReadStartedNs >= 0 ? (quellmar::monotonicNs() - m_WlRxReadStartedNs) / 1000000 : 0;
        if (m_WlRxReadStartedNs >= 0 && runningMs > m_CommandTimeoutMs && !m_WlRxReadTimedOut) {
            m_WlRxReadTimedOut = true;
            m_WlRxProcess->kill();
            m_WlRxTextBrowser->clear();
            m_WlRxTextBrowser->append(QStringLiteral("Receive statistics could not be read: %1 did not answer within "
                                                     "%2 ms")
                                          .arg(c_Calibrator)
                                          .arg(m_CommandTimeoutMs));
        }
        return;
    }
    m_WlRxReadStartedNs = quellmar::monotonicNs();
    m_WlRxReadTimedOut = false;
    m_WlRxProcess->start(SafeProcess::resolveProgram(c_Calibrator),
                         {c_Interface, QStringLiteral("wl18xx_plt"), QStringLiteral("get_rx_stats")},
                         QIODevice::ReadWrite);
}

void WifiTestDialog::logRxMessages()
{
    if (!m_WlRxRunning || !m_WlRxProcess)
        return;
    const QByteArray out = m_WlRxProcess->readAllStandardOutput();
    const QByteArray err = m_WlRxProcess->readAllStandardError();
    // A read killed for its time-out ends as a crash; the page says what
    // happened, the time-out.
    if (m_WlRxReadTimedOut)
        return;
    m_WlRxTextBrowser->clear();
    if (m_WlRxProcess->error() == QProcess::FailedToStart) {
        m_WlRxTextBrowser->append(
            QStringLiteral("Receive statistics could not be read: %1 could not be started").arg(c_Calibrator));
        return;
    }
    if (m_WlRxProcess->exitStatus() != QProcess::NormalExit || m_WlRxProcess->exitCode() != 0) {
        const QString detail = shownText(err).trimmed();
        m_WlRxTextBrowser->append(QStringLiteral("Receive statistics could not be read: %1 exited with %2%3")
                                      .arg(c_Calibrator)
                                      .arg(m_WlRxProcess->exitStatus() == QProcess::NormalExit
                                               ? QString::number(m_WlRxProcess->exitCode())
                                               : QStringLiteral("a crash"))
                                      .arg(detail.isEmpty() ? QString() : QStringLiteral("\n") + detail));
        return;
    }
    m_WlRxTextBrowser->append(shownText(out));
}

int WifiTestDialog::stopRxPLT()
{
    QByteArray out;
    QByteArray err;
    const int code = runCalibrator({c_Interface, QStringLiteral("wl18xx_plt"), QStringLiteral("stop_rx")}, &out, &err);
    if (code != 0) {
        LOGI << out;
        LOGI << err;
    }
    return code;
}

QWidget* WifiTestDialog::createRxBTWidget()
{
    auto* page = new QWidget;
    QFormLayout* form = makePage(page, -1);
    form->setVerticalSpacing(10);
    auto* browser = new QTextBrowser(page);
    browser->setObjectName(QStringLiteral("receiveTextBrowser"));
    browser->setText(QStringLiteral("Current Status: IDLE"));
    browser->setFocusPolicy(Qt::ClickFocus);
    form->addRow(browser);
    form->addRow(separator(page));
    auto* continuous = new BaseRadioButton(QString(), QStringLiteral("Continuous"), page);
    continuous->setChecked(true);
    form->addRow(QStringLiteral("Type"), continuous);
    form->addRow(separator(page));
    auto* mode = new BaseButtonGroup(QStringLiteral("btModeGroup"), {"Standard", "Low Energy"}, page);
    form->addRow(QStringLiteral("Mode"), mode->getLayout());
    form->addRow(separator(page));
    form->addRow(new BasePushButton(QStringLiteral("Start Test"), page));
    return page;
}

// ---- iperf3 ----------------------------------------------------------------

QWidget* WifiTestDialog::createIperfTestWidget()
{
    auto* page = new QWidget;
    QFormLayout* form = makePage(page, -1);
    form->setVerticalSpacing(10);
    m_IperfLog = new QTextBrowser(page);
    m_IperfLog->setObjectName(QStringLiteral("m_IperfLog"));
    m_IperfLog->setText(QStringLiteral("Not Running"));
    m_IperfLog->setFocusPolicy(Qt::ClickFocus);
    m_IperfServerIP = new BaseLineEdit(m_ParentWidget);
    m_IperfServerIP->setObjectName(QStringLiteral("m_IperfServerIP"));
    m_IperfRuntime = new BaseLineEdit(m_ParentWidget);
    m_IperfRuntime->setObjectName(QStringLiteral("m_IperfRuntime"));
    m_TcpUdpGroup = new BaseButtonGroup(QStringLiteral("m_TcpUdpGroup"), {"TCP", "UDP"}, page);
    m_IperfStart = new BasePushButton(QStringLiteral("Start Test"), page);
    m_IperfStart->setObjectName(QStringLiteral("m_IperfStart"));
    form->addRow(m_IperfLog);
    form->addRow(separator(page));
    form->addRow(QStringLiteral("Server IP"), m_IperfServerIP);
    form->addRow(QStringLiteral("Runtime"), m_IperfRuntime);
    form->addRow(QStringLiteral("Packet Type"), m_TcpUdpGroup->getLayout());
    form->addRow(m_IperfStart);
    m_IperfProcess = new QProcess(this);
    m_IperfProcess->setObjectName(QStringLiteral("m_IperfProcess"));
    connect(m_IperfStart, &QPushButton::clicked, this, &WifiTestDialog::startIpref);
    connect(m_IperfProcess, &QProcess::readyReadStandardOutput, this, &WifiTestDialog::logIprefMessages);
    connect(m_IperfProcess, &QProcess::readyReadStandardError, this, &WifiTestDialog::logIprefMessages);
    connect(m_IperfProcess, &QProcess::started, this, &WifiTestDialog::handleIprefStarted);
    connect(m_IperfProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &WifiTestDialog::handleIprefFinished);
    return page;
}

void WifiTestDialog::startIpref()
{
    if (m_IperfProcess->state() != QProcess::NotRunning) {
        m_IperfProcess->kill();
        return;
    }
    const QHostAddress address(m_IperfServerIP->text());
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        m_IperfLog->append(QStringLiteral("Invalid IP Address: %1.").arg(address.toString()));
        return;
    }
    QStringList arguments{QStringLiteral("-c") + address.toString(), QStringLiteral("--forceflush")};
    if (m_TcpUdpGroup->checkedText() == QLatin1String("UDP"))
        arguments << QStringLiteral("-u") << QStringLiteral("-b 100M");
    bool ok = false;
    const int runtime = m_IperfRuntime->text().toInt(&ok, 10);
    arguments << (ok ? QStringLiteral("-t %1").arg(runtime) : QStringLiteral("-t 10"));
    m_IperfLog->append(QStringLiteral("Starting iperf3 with IP %1").arg(address.toString()));
    m_IperfLog->append(QStringLiteral("iperf3 ") + arguments.join(QLatin1Char(' ')));
    m_IperfOutputStarts = true;
    m_IperfProcess->start(SafeProcess::resolveProgram(QStringLiteral("iperf3")), arguments, QIODevice::ReadWrite);
}

void WifiTestDialog::appendIperfOutput()
{
    QTextCursor cursor = m_IperfLog->textCursor();
    cursor.movePosition(QTextCursor::End);
    const QString out = shownText(m_IperfProcess->readAllStandardOutput());
    // A run's output starts below its command line, not at the end of it.
    if (m_IperfOutputStarts && !out.isEmpty()) {
        cursor.insertBlock();
        m_IperfOutputStarts = false;
    }
    cursor.insertText(out);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shownText(m_IperfProcess->readAllStandardError()));
    cursor.movePosition(QTextCursor::End);
    m_IperfLog->setTextCursor(cursor);
}

void WifiTestDialog::logIprefMessages()
{
    appendIperfOutput();
}

void WifiTestDialog::handleIprefStarted()
{
    m_IperfStart->setText(QStringLiteral("Stop"));
}

void WifiTestDialog::handleIprefFinished(int, QProcess::ExitStatus)
{
    appendIperfOutput();
    m_IperfStart->setText(QStringLiteral("Start"));
}
