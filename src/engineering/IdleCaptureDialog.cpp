/*
 * Lets an operator watch the R5's idle classifier live and capture its bin frames to files, or
 * lets a paired remote client receive them as a stream. The mode toggle chooses between a monitor
 * page, polled by a timer, and a capture page. Each frame enters through handleCaptureReady(),
 * which fetches it, saves or sends it according to getCaptureMode(), and then releases the buffer
 * for the next one. Local runs and streams share m_capturing, m_frameCounter and the R5 state, so
 * a stream takes over from a local run and hands back through returnFromStream(). The constructor
 * requests telemetry publishing and the destructor gives it back.
 */
#include "engineering/IdleCaptureDialog.h"

#include "connectivity/IpcClient.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/EngineeringHost.h"
#include "engineering/NllRollingChart.h"
#include "input/BaseSliders.h"
#include "models/BaseModel.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Proc.h"
#include "varnisk/Sennic.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QButtonGroup>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <cstring>

namespace {

const QString c_IdleCaptureDir = QString::fromLatin1(quellmar::c_IdleCaptureDir);
constexpr int c_ScoreIntervalMs = 100;
constexpr int c_BurstMs = 2000;
constexpr int c_NllWindow = 200;
// 16 random bytes become a token of 32 hex characters. The length has to stay a multiple of 4,
// because requestStreamPort() fills the bytes as 32-bit words.
constexpr int c_TokenBytes = 16;

// The placeholders are numbered by the order of the value list in handleScoreTimerTick(); %2 is a
// colour inside a style attribute. Adding a field means changing both places.
const char* const c_ScoreTemplate =
    "<pre style=\"margin:0;\">R5: %1   Probe: <span style=\"color:%2\">%3</span>\nnll: %4   thr: %5   frame: "
    "%6\nweights: %7   md5: %8\nseq: %9   ts_us: %10\nfw: %11</pre>";

// The key of value without its "SENNIC_STATE_" or "SENNIC_FRAME_" prefix;
// "UNKNOWN" for a value without a key.
QString keyWithoutPrefix(const QMetaEnum& meta, int value)
{
    const char* key = meta.valueToKey(value);
    if (!key)
        return QStringLiteral("UNKNOWN");
    QString text = QString::fromLatin1(key);
    // The first matching prefix is cut off, so "SENNIC_STATE_ACTIVE" gives "ACTIVE". A key with
    // neither prefix is returned whole.
    for (const char* prefix : {"SENNIC_STATE_", "SENNIC_FRAME_"})
        if (text.startsWith(QLatin1String(prefix)))
            return text.mid(int(std::strlen(prefix)));
    return text;
}

// %1 ... %99 of the template in one pass, so that a value holding "%n"
// (the firmware's text) is never read as a placeholder.
QString fill(const QString& pattern, const QStringList& values)
{
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            int number = pattern.at(i + 1).digitValue();
            int length = 1;
            // A second digit counts only if the two-digit number still has a value. With 11 values
            // "%11" is the eleventh, while "%12" would be the first value followed by a "2".
            if (i + 2 < pattern.size() && pattern.at(i + 2).isDigit() &&
                number * 10 + pattern.at(i + 2).digitValue() <= values.size()) {
                number = number * 10 + pattern.at(i + 2).digitValue();
                length = 2;
            }
            if (number >= 1 && number <= values.size()) {
                out += values.at(number - 1);
                // Skips the digits just used; the loop's own increment then steps past the last of
                // them. Numbers without a value, such as "%0", fall through and are copied as they
                // stand.
                i += length;
                continue;
            }
        }
        out += pattern.at(i);
    }
    return out;
}

// IPv4 peers of a dual-stack listener in their plain form.
QHostAddress plainAddress(const QHostAddress& address)
{
    // The conversion also succeeds for an IPv4-mapped IPv6 address, so the same peer compares
    // equal whether it was seen by an IPv4 or a dual-stack socket.
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// Gathers the differences of all bytes instead of stopping at the first one, so the time taken
// does not tell how many leading characters of a token were right. Only a difference in length
// returns early.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// One message of the remote-control framing: QDataStream writes a string as a big-endian 32-bit
// byte count followed by its UTF-16 code units. "ab" becomes 4 + 4 = 8 bytes.
QByteArray framed(const QString& text)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_12);
    out.setByteOrder(QDataStream::BigEndian);
    out << text;
    return block;
}

} // namespace

// Without Proc or without loaded weights the constructor returns before setupUi(), so there are
// then no widgets, no timers connected and no publish request to give back.
IdleCaptureDialog::IdleCaptureDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setStyleSheet(QStringLiteral("background-color: #444"));
    m_proc = CtrlVarnisk::Instance()->getProc();
    if (makeErrorDialog(!m_proc, QStringLiteral("Proc module is not available.")))
        return;
    // Starts as "no weights", and a failed read is treated the same way: the dialog is of use only
    // with a known state.
    Sennic::sennic_state state = Sennic::SENNIC_STATE_NO_WEIGHTS;
    if (!m_proc->getIdleDetState(state) || state == Sennic::SENNIC_STATE_NO_WEIGHTS) {
        makeErrorDialog(true, QStringLiteral("No GMM weights are loaded!"));
        return;
    }
    EngineeringHost* host = EngineeringServices::Instance()->host();
    if (QGraphicsScene* scene = host ? host->imageScene() : nullptr) {
        // Charts still pinned to the scene are closed before this dialog builds its own. items()
        // returns a list of its own, so the loop does not walk a container that the scene is
        // changing.
        for (QGraphicsItem* item : scene->items()) {
            auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item);
            if (auto* chart = proxy ? qobject_cast<NllRollingChart*>(proxy->widget()) : nullptr)
                chart->closeAndRemove();
        }
    }
    setupUi();
    m_proc->requestIdleDetTelemetryPublish();
    // Remembers that a request is outstanding. The destructor releases exactly this one, so the
    // flag must be set together with the request.
    m_publishHeld = true;

    connect(m_proc, &Proc::notifyIdleCaptureReady, this, &IdleCaptureDialog::handleCaptureReady);
    connect(Probe::Instance(), &Probe::scanStateChanged, this, &IdleCaptureDialog::handleScanStateChanged);
    m_burstTimer.setSingleShot(true);
    connect(&m_burstTimer, &QTimer::timeout, this, &IdleCaptureDialog::handleBurstTimeout);
    m_streamPortExpiryTimer.setSingleShot(true);
    m_streamPortExpiryTimer.setInterval(c_StreamPortWindowMs);
    connect(&m_streamPortExpiryTimer, &QTimer::timeout, this, &IdleCaptureDialog::handleStreamingPortExpiry);
    m_scoreTimer.setInterval(c_ScoreIntervalMs);
    connect(&m_scoreTimer, &QTimer::timeout, this, &IdleCaptureDialog::handleScoreTimerTick);
    // Needs the widgets of setupUi(), since it writes the external access label straight away.
    setupRemoteControl();
    // Comes last because it puts the R5 into ACTIVE, starts the score timer and fills the labels,
    // all of which rely on the steps above.
    exitCaptureMode();
}

IdleCaptureDialog::IdleCaptureDialog(const QString& title, QWidget* parent)
    : IdleCaptureDialog(title, c_Type, parent)
{
}

IdleCaptureDialog::IdleCaptureDialog(QWidget* parent)
    : IdleCaptureDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

IdleCaptureDialog::~IdleCaptureDialog()
{
    // Ends a running stream, stops the score timer and detaches from the IPC server before the
    // telemetry request is released.
    teardownRemoteControl();
    if (m_proc && m_publishHeld) {
        // The dialog's own request goes in every case; a pinned chart holds
        // one of its own and keeps the R5 publishing (and ACTIVE) for itself.
        m_proc->releaseIdleDetTelemetryPublish();
        if (!m_chartPinned)
            Probe::Instance()->syncR5IdleCaptureMode();
    }
}

// Builds the monitor page (index 0) and the capture page (index 1) inside one stack, with the mode
// toggle above it and the external access line below it.
void IdleCaptureDialog::setupUi()
{
    m_modeToggle = new BaseSliderToggle(QStringLiteral("Mode"), this, 0, 1, 1);
    m_modeToggle->setToggleLabels({QStringLiteral("Normal"), QStringLiteral("Capture")});
    m_modeToggle->setTogglePosition(0);
    addToLayout(m_modeToggle, QString());

    m_modeStack = new QStackedWidget(this);
    auto* monitor = new QWidget(m_modeStack);
    monitor->setContentsMargins(0, 0, 0, 0);
    auto* monitorForm = new HidingFormLayout(monitor);
    monitorForm->setContentsMargins(0, 0, 0, 0);
    // Up to setCurrentLayout(nullptr), addToLayout() and addSettingSlider() fill the monitor page
    // instead of the dialog's own form. A control added after that call lands outside the page.
    setCurrentLayout(monitorForm);
    m_scoreLabel = new QLabel(QStringLiteral("Score: N/A"), monitor);
    m_scoreLabel->setTextFormat(Qt::RichText);
    addToLayout(m_scoreLabel, QString());
    m_nllChart = new NllRollingChart(c_NllWindow, this);
    addToLayout(m_nllChart, QString());
    m_yScaleToggle = new BaseSliderToggle(QStringLiteral("YScale"), this, 0, 1, 1);
    m_yScaleToggle->setToggleLabels({QStringLiteral("Linear"), QStringLiteral("Log")});
    m_yScaleToggle->setTogglePosition(0);
    addToLayout(m_yScaleToggle, QStringLiteral("Y Scale:"));
    // Pinning is offered on the PRO model only; elsewhere m_pinButton is not created here, so
    // other code must not count on it.
    if (BaseModel::getBaseModelId() == BaseModel::PRO) {
        m_pinButton = new BasePushButton(QStringLiteral("Pin chart to scene"), this);
        addToLayout(m_pinButton, QString());
        connect(m_pinButton, &QPushButton::clicked, this, &IdleCaptureDialog::handlePinNllChart);
    }
    m_haltToggle = new BaseSliderToggle(QStringLiteral("HaltR5"), this, 0, 1, 1);
    m_haltToggle->setToggleLabels({QStringLiteral("Run"), QStringLiteral("Halt")});
    m_haltToggle->setTogglePosition(0);
    addToLayout(m_haltToggle, QStringLiteral("Halt R5:"));
    addSettingSlider(QStringLiteral("IdleDetectNllThreshold"), QStringLiteral("Threshold"), QString());
    addSettingSlider(QStringLiteral("IdleDetectFramesIdle"), QStringLiteral("Frames to Idle"), QString());
    addSettingSlider(QStringLiteral("IdleDetectFramesAnatomy"), QStringLiteral("Frames to Active"), QString());
    addSettingSlider(QStringLiteral("IdleDetectFrameRate"), QStringLiteral("Idle FRate (Hz)"), QString());
    addSettingSlider(QStringLiteral("IdleSidecarRecording"), QStringLiteral("Idle Bin Rec."), QString());
    setCurrentLayout(nullptr);

    auto* capture = new QWidget(m_modeStack);
    auto* captureLayout = new QVBoxLayout(capture);
    m_captureModeBox = new QGroupBox(QStringLiteral("Capture Mode"), capture);
    auto* modes = new QHBoxLayout(m_captureModeBox);
    m_singleButton = new BaseRadioButton(QStringLiteral("CaptureMode"), QStringLiteral("Single"), m_captureModeBox);
    m_continuousButton =
        new BaseRadioButton(QStringLiteral("CaptureMode"), QStringLiteral("Continuous"), m_captureModeBox);
    m_burstButton = new BaseRadioButton(QStringLiteral("CaptureMode"), QStringLiteral("2 sec"), m_captureModeBox);
    // The exclusive group together with the button checked below keeps exactly one mode selected,
    // which getCaptureMode() relies on.
    auto* group = new QButtonGroup(m_captureModeBox);
    group->setExclusive(true);
    for (BaseRadioButton* button : {m_singleButton, m_continuousButton, m_burstButton}) {
        group->addButton(button);
        modes->addWidget(button);
    }
    m_singleButton->setChecked(true);
    captureLayout->addWidget(m_captureModeBox);
    m_statusLabel = new OutsideTextLabel(QStringLiteral("Status: Ready"), capture);
    captureLayout->addWidget(m_statusLabel);
    // Each bin is drawn as a block of 8 x 8 pixels, so 32 rows of 64 columns would give an image
    // 512 wide and 256 high. The image is sized once here, and updateHeatmap() paints into it with
    // the dimensions Proc reports then, so the two must agree.
    const int rows = m_proc->getIdleCaptureBinRows();
    const int columns = m_proc->getIdleCaptureBinColumns();
    m_heatmapLabel = new QLabel(capture);
    m_heatmapLabel->setFixedSize(columns * 8, rows * 8);
    m_heatmap = QImage(columns * 8, rows * 8, QImage::Format_RGB32);
    m_heatmap.fill(Qt::black);
    m_heatmapLabel->setPixmap(QPixmap::fromImage(m_heatmap));
    captureLayout->addWidget(m_heatmapLabel);
    auto* buttons = new QHBoxLayout;
    m_acquireIdleButton = new BasePushButton(QStringLiteral("Acquire Idle"), capture);
    m_acquireAnatomyButton = new BasePushButton(QStringLiteral("Acquire Anatomy"), capture);
    buttons->addWidget(m_acquireIdleButton);
    buttons->addWidget(m_acquireAnatomyButton);
    captureLayout->addLayout(buttons);
    captureLayout->addStretch();

    // The order of these two calls fixes the page indices used by enterCaptureMode(),
    // exitCaptureMode() and the streaming look.
    m_modeStack->addWidget(monitor);
    m_modeStack->addWidget(capture);
    m_modeStack->setCurrentIndex(0);
    addToLayout(m_modeStack, QString());

    m_externalAccessLabel = new OutsideTextLabel(QStringLiteral("External access: OFF"), this);
    addToLayout(m_externalAccessLabel, QString());

    // Connected after the toggles were set to their first position, so that building the pages
    // does not run the handlers.
    connect(m_modeToggle, &BaseSliderToggle::valueChanged, this, &IdleCaptureDialog::handleModeToggleChanged);
    connect(m_yScaleToggle, &BaseSliderToggle::valueChanged, this, &IdleCaptureDialog::handleLogScaleToggleChanged);
    connect(m_haltToggle, &BaseSliderToggle::valueChanged, this, &IdleCaptureDialog::handleHaltR5ToggleChanged);
    connect(m_acquireIdleButton, &QPushButton::clicked, this, &IdleCaptureDialog::handleAcquireIdle);
    connect(m_acquireAnatomyButton, &QPushButton::clicked, this, &IdleCaptureDialog::handleAcquireAnatomy);
    finalize();
}

// Empty as long as the label does not exist, as after an early return of the constructor. The two
// getters below behave the same way.
QString IdleCaptureDialog::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

QString IdleCaptureDialog::scoreText() const
{
    return m_scoreLabel ? m_scoreLabel->text() : QString();
}

QString IdleCaptureDialog::externalAccessText() const
{
    return m_externalAccessLabel ? m_externalAccessLabel->text() : QString();
}

// Any value other than Continuous or Burst selects Single.
void IdleCaptureDialog::selectCaptureMode(int mode)
{
    BaseRadioButton* button = mode == Continuous ? m_continuousButton : mode == Burst ? m_burstButton : m_singleButton;
    if (button)
        button->setChecked(true);
}

// Every change of the R5 state made by this class goes through here. It reports nothing back, so
// callers do not learn whether the state was taken.
void IdleCaptureDialog::setR5State(int state)
{
    if (m_proc)
        m_proc->setIdleDetState(Sennic::sennic_state(state));
}

// Worked out from the stream and the widgets at each call, not stored. A stream wins over
// everything, then the mode toggle, then the radio buttons. Choosing another radio button during a
// run therefore takes effect with the next frame: going from Continuous to Single saves one more
// frame and stops.
int IdleCaptureDialog::getCaptureMode() const
{
    if (m_streamingClient)
        return Stream;
    if (!m_modeToggle || m_modeToggle->getPosValue() == 0)
        return Normal;
    if (m_continuousButton && m_continuousButton->isChecked())
        return Continuous;
    if (m_burstButton && m_burstButton->isChecked())
        return Burst;
    return Single;
}

// --- Telemetry ---------------------------------------------------------------

void IdleCaptureDialog::handleScoreTimerTick()
{
    if (!m_proc)
        return;
    Proc::IdleDetTelemetry telemetry;
    // Without telemetry the label turns grey and the chart gets no sample, so an outage does not
    // appear as a value.
    if (!m_proc->getIdleDetTelemetry(telemetry)) {
        m_scoreLabel->setText(QStringLiteral("telemetry: unavailable"));
        m_scoreLabel->setStyleSheet(QStringLiteral("color: #888;"));
        return;
    }
    // Missing weights take precedence over the idle flag, since a verdict without weights means
    // nothing.
    const QString colour = !telemetry.weightsLoaded ? QStringLiteral("#888")
        : telemetry.isIdle                          ? QStringLiteral("#cc872e")
                                                    : QStringLiteral("#2ECC40");
    // The first 8 bytes of the digest are shown, which makes 16 hex digits.
    const QByteArray md5(reinterpret_cast<const char*>(telemetry.weightsMd5), 8);
    // strnlen stops at the end of the array, so a stamp that fills it without a terminating zero
    // is still read within bounds.
    const QString firmware =
        QString::fromUtf8(telemetry.fwBuildStamp, int(strnlen(telemetry.fwBuildStamp, sizeof telemetry.fwBuildStamp)));
    // In the order of %1 to %11. Both scores are padded to ten characters with one decimal, so the
    // text in the preformatted block does not shift as they change. The firmware text is escaped
    // because the label renders rich text.
    const QStringList values{
        keyWithoutPrefix(QMetaEnum::fromType<Sennic::sennic_state>(), int(telemetry.state)),
        colour,
        telemetry.isIdle ? QStringLiteral("IDLE") : QStringLiteral("ACTIVE"),
        QStringLiteral("%1").arg(double(telemetry.nll), 10, 'f', 1, QLatin1Char(' ')),
        QStringLiteral("%1").arg(double(telemetry.nllThreshold), 10, 'f', 1, QLatin1Char(' ')),
        keyWithoutPrefix(QMetaEnum::fromType<Sennic::sennic_frame_status>(), int(telemetry.frameStatus)),
        telemetry.weightsLoaded ? QStringLiteral("loaded") : QStringLiteral("MISSING"),
        QString::fromLatin1(md5.toHex()),
        QString::number(telemetry.seq),
        QString::number(telemetry.timestampUs),
        firmware.toHtmlEscaped(),
    };
    // Removes the grey that a tick without telemetry may have left behind.
    m_scoreLabel->setStyleSheet(QString());
    m_scoreLabel->setText(fill(QString::fromUtf8(c_ScoreTemplate), values));
    if (telemetry.weightsLoaded)
        m_nllChart->appendSample(telemetry.nll, telemetry.nllThreshold);
}

// --- Modes -------------------------------------------------------------------

void IdleCaptureDialog::handleModeToggleChanged(int value)
{
    if (value == 1)
        enterCaptureMode();
    else
        exitCaptureMode();
}

// Only prepares for captures: the first frame is asked for by startCapture(). The score timer
// stops because its label sits on the page that is now hidden.
void IdleCaptureDialog::enterCaptureMode()
{
    if (!m_proc)
        return;
    setR5State(Sennic::SENNIC_STATE_CAPTURE);
    m_scoreTimer.stop();
    m_scoreLabel->setText(QStringLiteral("Score: N/A"));
    m_modeStack->setCurrentIndex(1);
    m_statusLabel->setText(QStringLiteral("Status: Ready (Capture mode)"));
}

// The way back to the monitor, used by the toggle, the constructor, pinning and the end of a
// stream. It can be called when the dialog is already in normal mode.
void IdleCaptureDialog::exitCaptureMode()
{
    if (!m_proc)
        return;
    // Must come before the status text below, because stopCapture() writes a status of its own. It
    // also enables the acquire buttons again for the next visit.
    if (m_capturing)
        stopCapture();
    setR5State(Sennic::SENNIC_STATE_ACTIVE);
    m_modeStack->setCurrentIndex(0);
    m_scoreTimer.start();
    // Fills the label at once instead of leaving it for the first 100 ms.
    handleScoreTimerTick();
    m_statusLabel->setText(QStringLiteral("Status: Normal mode (ACTIVE \u2014 live classifier monitor)"));
}

// Halting disables the mode toggle, so the operator cannot move the R5 out of DORMANT by switching
// modes.
void IdleCaptureDialog::handleHaltR5ToggleChanged(int value)
{
    if (!m_proc)
        return;
    if (value == 1) {
        setR5State(Sennic::SENNIC_STATE_DORMANT);
        if (m_modeToggle)
            m_modeToggle->setEnabled(false);
        m_statusLabel->setText(QStringLiteral("Status: R5 halted (DORMANT) \u2014 register-level debug ok"));
        return;
    }
    if (m_modeToggle) {
        m_modeToggle->setEnabled(true);
        // The state from before the halt is not stored but derived again: CAPTURE if a stream is
        // running or the toggle stands at Capture, otherwise ACTIVE.
        const bool capture = m_streamingClient || m_modeToggle->getPosValue() == 1;
        setR5State(capture ? Sennic::SENNIC_STATE_CAPTURE : Sennic::SENNIC_STATE_ACTIVE);
    }
    m_statusLabel->setText(QStringLiteral("Status: R5 running"));
}

void IdleCaptureDialog::handleLogScaleToggleChanged(int value)
{
    m_nllChart->setLogScale(value != 0);
}

// Hands a chart to the scene and leaves the dialog. Without a scene nothing is pinned, but the
// dialog still closes and the system still goes to Normal.
void IdleCaptureDialog::handlePinNllChart()
{
    // Stops a running capture and puts the R5 back into ACTIVE, the state whose scores the chart
    // shows.
    exitCaptureMode();
    EngineeringHost* host = EngineeringServices::Instance()->host();
    QGraphicsScene* scene = host ? host->imageScene() : nullptr;
    if (scene && m_proc) {
        NllRollingChart::pinToScene(scene, m_proc);
        // Tells the destructor to leave the R5's mode alone, as the pinned chart now depends on
        // it.
        m_chartPinned = true;
    }
    close();
    // The host was fetched before close(), so this step touches no member of the dialog.
    if (host)
        host->transitionTo(Quellmar::Normal);
}

// When scanning starts or goes idle during capture mode or a stream, the R5 is put into CAPTURE
// again and the buffer is released, so that a run in progress goes on. In normal mode nothing is
// done.
void IdleCaptureDialog::handleScanStateChanged(const Probe::ScanState& state)
{
    if ((state != Probe::Run && state != Probe::RunIdle) || !m_proc || getCaptureMode() == Normal)
        return;
    LOGD << "IdleCaptureDialog: scan state changed to " << QMetaEnum::fromType<Probe::ScanState>().valueToKey(state)
         << ", re-enabling idle capture";
    setR5State(Sennic::SENNIC_STATE_CAPTURE);
    if (m_capturing)
        m_proc->releaseIdleCapture();
}

// --- Captures ----------------------------------------------------------------

void IdleCaptureDialog::handleAcquireIdle()
{
    startCapture(QStringLiteral("idle"));
}

void IdleCaptureDialog::handleAcquireAnatomy()
{
    startCapture(QStringLiteral("anatomy"));
}

// Starts a local run and returns at once; the frames come later through handleCaptureReady(). The
// label names both the directory the files go to and the status text.
void IdleCaptureDialog::startCapture(const QString& label)
{
    if (!m_proc)
        return;
    m_captureLabel = label;
    // Taken once for the run: all its files share this stem and are told apart by the frame
    // counter.
    m_captureTimestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    m_frameCounter = 0;
    // Must be set before the buffer is released below, because handleCaptureReady() ignores frames
    // that arrive while it is false.
    m_capturing = true;
    m_statusLabel->setText(QStringLiteral("Status: Capturing (") + label + QStringLiteral(")..."));
    m_acquireIdleButton->setEnabled(false);
    m_acquireAnatomyButton->setEnabled(false);
    if (getCaptureMode() == Burst)
        m_burstTimer.start(c_BurstMs);
    LOGD << "Start capture " << label << ": " << m_captureTimestamp << " mode " << getCaptureMode();
    m_proc->releaseIdleCapture();
}

// Handles one frame: fetch, use, release. The bins are read only between a successful fetch and
// the release at the end.
void IdleCaptureDialog::handleCaptureReady()
{
    if (!m_proc)
        return;
    const bool fetched = m_proc->fetchIdleCaptureBuffer();
    if (!fetched)
        LOGW << "IdleCaptureDialog: failed to fetch capture buffer";
    if (fetched && m_capturing) {
        switch (getCaptureMode()) {
        case Single:
            // The heatmap is painted first because saveCapture() writes its picture from
            // m_heatmap.
            updateHeatmap();
            saveCapture(m_captureLabel);
            stopCapture();
            break;
        case Continuous:
        case Burst:
            updateHeatmap();
            saveCapture(m_captureLabel);
            break;
        case Stream:
            sendStreamFrame();
            break;
        default:
            LOGE << "Invalid capture mode " << getCaptureMode();
            break;
        }
    }
    // Done even if the fetch failed or no run is active. Without this release the cycle would have
    // no step that asks for the next frame.
    m_proc->releaseIdleCapture();
}

// Ends a local run for Single, for the burst timer and for leaving capture mode. Stopping the
// timer also keeps an old burst from cutting off a later run.
void IdleCaptureDialog::stopCapture()
{
    m_capturing = false;
    m_burstTimer.stop();
    m_statusLabel->setText(QStringLiteral("Status: Ready"));
    m_acquireIdleButton->setEnabled(true);
    m_acquireAnatomyButton->setEnabled(true);
}

// A burst is limited by time, not by count: it holds as many frames as arrived within the 2000 ms.
void IdleCaptureDialog::handleBurstTimeout()
{
    LOGD << "Stop burst capture";
    stopCapture();
}

// Draws the bin sums in grey, scaled so that the brightest bin of this frame is white. Brightness
// can therefore not be compared between frames.
void IdleCaptureDialog::updateHeatmap()
{
    if (!m_proc)
        return;
    const int rows = m_proc->getIdleCaptureBinRows();
    const int columns = m_proc->getIdleCaptureBinColumns();
    // Starts at 1 so that a frame of zeros is drawn black instead of dividing by zero.
    unsigned max = 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            max = std::max(max, m_proc->readIdleCaptureBinSum(c, r));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // With a maximum of 400, a sum of 100 gives 100 * 255 / 400 = 63. The product is
            // formed in 64 bits, as 32 bits would overflow for sums above 16843009.
            const unsigned v = std::min(255u, unsigned(quint64(m_proc->readIdleCaptureBinSum(c, r)) * 255u / max));
            const QRgb grey = qRgba(int(v), int(v), int(v), 255);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    m_heatmap.setPixel(c * 8 + x, r * 8 + y, grey);
        }
    }
    m_heatmapLabel->setPixmap(QPixmap::fromImage(m_heatmap));
}

// Writes one frame as a CSV file and a JPG file with the same stem. A failure of one is logged and
// does not keep the other from being tried.
void IdleCaptureDialog::saveCapture(const QString& label)
{
    if (!m_proc)
        return;
    const QString dir = Quellmar::rootPath(c_IdleCaptureDir + QLatin1Char('/') + label);
    QDir().mkpath(dir);
    QString base = m_captureTimestamp;
    // A Single capture uses the bare timestamp; the other modes append "-0", "-1" and so on. The
    // counter also moves on when a file cannot be written, so a gap in the numbers marks a failed
    // frame.
    if (getCaptureMode() != Single)
        base += QLatin1Char('-') + QString::number(m_frameCounter);
    ++m_frameCounter;
    const QString csvPath = dir + QLatin1Char('/') + base + QStringLiteral(".csv");
    QFile csv(csvPath);
    if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&csv);
        const int rows = m_proc->getIdleCaptureBinRows();
        const int columns = m_proc->getIdleCaptureBinColumns();
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const quint32 bin = m_proc->readIdleCaptureBin(c, r);
                if (c > 0)
                    out << ',';
                // Each bin word holds two values, written as the low 20 bits, a colon and the top
                // 12 bits: 0x00300010 becomes "16:3".
                out << (bin & 0xFFFFFu) << ':' << (bin >> 20);
            }
            out << '\n';
        }
        out.flush();
        LOGI << "Idle capture CSV saved: " << csvPath;
    } else {
        LOGE << "Failed to save idle capture CSV: " << csvPath;
    }
    const QString jpgPath = dir + QLatin1Char('/') + base + QStringLiteral(".jpg");
    if (m_heatmap.save(jpgPath, "JPG", 90))
        LOGI << "Idle capture JPG saved: " << jpgPath;
    else
        LOGE << "Failed to save idle capture JPG: " << jpgPath;
}

// --- Streaming look ----------------------------------------------------------

void IdleCaptureDialog::enterStreamingUi(const QString& peer)
{
    // The numbers go back into selectCaptureMode() when the stream ends, so they have to agree
    // with the enumerators Single, Continuous and Burst.
    m_savedCaptureMode = m_continuousButton->isChecked() ? 2 : m_burstButton->isChecked() ? 3 : 1;
    if (m_modeToggle) {
        m_modeToggle->getSlider()->hide();
        m_modeToggle->setEnabled(false);
    }
    m_modeStack->setCurrentIndex(1);
    // A stacked widget takes its size from all its pages, also the hidden ones. Ignoring the
    // monitor page's size is what lets the dialog shrink.
    m_modeStack->widget(0)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_modeStack->updateGeometry();
    m_captureModeBox->hide();
    m_acquireIdleButton->hide();
    m_acquireAnatomyButton->hide();
    m_heatmapLabel->hide();
    m_statusLabel->setText(QStringLiteral("Streaming to %1").arg(peer));
    m_scoreLabel->setText(QStringLiteral("Score: N/A"));
    reflowLayout();
    resize(sizeHint());
    adjustSize();
}

void IdleCaptureDialog::exitStreamingUi()
{
    if (m_modeToggle) {
        m_modeToggle->getSlider()->show();
        m_modeToggle->setEnabled(true);
        m_modeStack->widget(0)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Returns to the page the toggle stood on before the stream; the toggle was disabled when
        // the stream began.
        m_modeStack->setCurrentIndex(m_modeToggle->getPosValue() == 1 ? 1 : 0);
    }
    m_captureModeBox->show();
    m_acquireIdleButton->show();
    m_acquireAnatomyButton->show();
    m_heatmapLabel->show();
    selectCaptureMode(m_savedCaptureMode);
    m_statusLabel->setText(QStringLiteral("Status: Ready"));
    // A local run may have been active when the stream took over, and startCapture() had then
    // disabled these buttons.
    m_acquireIdleButton->setEnabled(true);
    m_acquireAnatomyButton->setEnabled(true);
    reflowLayout();
    adjustSize();
    // Lays out once more from the event loop, after the pending show and layout events. With this
    // dialog as context the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        reflowLayout();
        adjustSize();
    });
}

// --- Remote control ----------------------------------------------------------

void IdleCaptureDialog::setupRemoteControl()
{
    m_ipcServer = IpcServer::running();
    if (!m_ipcServer) {
        LOGE << "No IpcServer registered in Settings";
        return;
    }
    m_ipcServer->installMessageFilter(this);
    connect(m_ipcServer, &IpcServer::notifyPairingRequest, this, &IdleCaptureDialog::handlePairingRequest);
    connect(m_ipcServer, &IpcServer::notifyKnownClientsChanged, this, &IdleCaptureDialog::handleKnownClientsChanged);
    connect(m_ipcServer, &IpcServer::notifyPairingStorageFailed, this, &IdleCaptureDialog::handlePairingStorageFailed);
    // The flag records that access was granted on this dialog's behalf, so the teardown disables
    // it only in that case.
    if (m_ipcServer->enableExternalAccess())
        m_externalAccessEnabled = true;
    else
        LOGE << "External IPC access could not be enabled";
    handleKnownClientsChanged();
}

// Uses endStream() and not returnFromStream(): the dialog is going away, so neither its look nor
// the R5 state is switched back here.
void IdleCaptureDialog::teardownRemoteControl()
{
    if (m_streamingClient)
        endStream();
    closeStreamPort();
    m_streamControlClient = nullptr;
    m_expectedPeerAddress = QHostAddress();
    m_scoreTimer.stop();
    if (m_ipcServer) {
        disconnect(m_ipcServer, nullptr, this, nullptr);
        m_ipcServer->removeMessageFilter(this);
        if (m_externalAccessEnabled) {
            m_ipcServer->disableExternalAccess();
            m_externalAccessEnabled = false;
        }
    }
}

// Called once at setup and again on each change of the paired clients, it rewrites the whole line
// and so also replaces an earlier pairing error.
void IdleCaptureDialog::handleKnownClientsChanged()
{
    if (!m_ipcServer || !m_externalAccessLabel)
        return;
    if (!m_externalAccessEnabled) {
        m_externalAccessLabel->setText(QStringLiteral("External access: OFF"));
        return;
    }
    const int paired = m_ipcServer->getKnownClientCount();
    QString text = QStringLiteral("External access: ON / port %1 \u2014 %2 paired %3")
                       .arg(m_ipcServer->getListeningPort())
                       .arg(paired)
                       .arg(paired == 1 ? QStringLiteral("client") : QStringLiteral("clients"));
    if (paired >= IpcKnownClientsStore::getMaxCount())
        text += QStringLiteral(" (max paired)");
    m_externalAccessLabel->setText(text);
}

// Asks the operator without blocking. The name and the code are escaped because the text is shown
// as markup, and No is the preselected answer.
void IdleCaptureDialog::handlePairingRequest(const QUuid& pendingId, const QString& clientName, const QString& code)
{
    if (!m_ipcServer)
        return;
    const QString text =
        QStringLiteral("Client \"%1\" wants to pair.<br><br>Verify the code matches the client display:<br><br><div "
                       "align=\"center\"><span style=\"font-size: 28pt; font-weight: bold;\">%2</span></div>")
            .arg(clientName.toHtmlEscaped(), code.toHtmlEscaped());
    // Answered through a signal; a peer that leaves first takes its
    // question with it.
    StaticMessageBox* box =
        StaticMessageBox::openMessageBox(StaticMessageBox::Question, QStringLiteral("Pair new client"), text,
                                         StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
                                         StaticMessageBox::No, this, StaticMessageBox::OwnMarkup);
    // The answer can come after the server is gone, hence the guarded pointer checked in the
    // handler.
    QPointer<IpcServer> server = m_ipcServer;
    connect(box, &QDialog::finished, this, [server, box, pendingId, clientName] {
        // Only an explicit Yes accepts; closing the box in some other way counts as a refusal.
        const bool accepted = box->getExitButton() == StaticMessageBox::Yes;
        if (server)
            server->resolvePairingRequest(pendingId, accepted);
        LOGI << "Pair-init " << (accepted ? "accepted" : "rejected") << " for client \"" << clientName << "\"";
    });
    // Several requests may be pending, so a box closes only for its own id. The box is the context
    // object, which ends the connection together with it.
    connect(m_ipcServer, &IpcServer::notifyPairingWithdrawn, box, [box, pendingId](const QUuid& id) {
        if (id == pendingId)
            box->close();
    });
}

void IdleCaptureDialog::handlePairingStorageFailed(const QString& clientName)
{
    if (m_externalAccessLabel)
        m_externalAccessLabel->setText(
            QStringLiteral("Pairing failed for \"%1\": could not save credentials (disk-full or permission?)")
                .arg(clientName));
}

// Answers the three capture commands and returns true for them; everything else returns false. The
// command is the second field, and the first is not looked at here. Empty fields are skipped
// before counting.
bool IdleCaptureDialog::filterIpcMessage(IpcClient* client, const QString& message)
{
    const QStringList fields = message.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (fields.size() < 2 || !client)
        return false;
    const QString& command = fields.at(1);
    const bool start = command == QLatin1String("start-idle-capture");
    if (start || command == QLatin1String("request-stream-port")) {
        // One session at a time: an open stream port blocks a new request just as a running stream
        // does.
        if (m_streamingClient || m_streamPortServer)
            client->sendMsg(QStringLiteral("ERROR: streaming session already active"));
        else if (start)
            startCommandStream(client);
        else
            requestStreamPort(client);
        return true;
    }
    if (command == QLatin1String("stop-idle-capture")) {
        if (!stopCommandStream(client))
            client->sendMsg(QStringLiteral("ERROR: not streaming client"));
        return true;
    }
    return false;
}

// Common start for both kinds of stream. The client and m_capturing are set before the buffer is
// released, so the first frame already finds getCaptureMode() returning Stream.
void IdleCaptureDialog::beginStream(QAbstractSocket* socket)
{
    // The timeout of a local burst would otherwise call stopCapture() in the middle of the stream.
    m_burstTimer.stop();
    m_streamingClient = socket;
    m_frameCounter = 0;
    m_capturing = true;
    setR5State(Sennic::SENNIC_STATE_CAPTURE);
    m_scoreTimer.stop();
    enterStreamingUi(plainAddress(socket->peerAddress()).toString());
    if (m_proc)
        m_proc->releaseIdleCapture();
}

// Forgets the client without closing its socket, which for a command stream is still the client's
// control connection. The look and the R5 state are left to returnFromStream().
void IdleCaptureDialog::endStream()
{
    disconnect(m_streamSocketGone);
    disconnect(m_streamClientGone);
    m_streamingClient = nullptr;
    m_capturing = false;
}

// Streams over the client's own control connection, so commands and frames share one socket.
void IdleCaptureDialog::startCommandStream(IpcClient* client)
{
    QAbstractSocket* socket = client->getSocket();
    if (!socket)
        return;
    // Both the socket closing and the client object going away end the stream. The handles are
    // kept so that endStream() can cut exactly these connections and no others of the same
    // objects.
    m_streamSocketGone =
        connect(socket, &QAbstractSocket::disconnected, this, &IdleCaptureDialog::handleStreamingClientDisconnected);
    m_streamClientGone =
        connect(client, &QObject::destroyed, this, &IdleCaptureDialog::handleStreamingClientDisconnected);
    // Sent before the stream begins, so the reply is ahead of the first frame on the shared
    // socket.
    client->sendMsg(QStringLiteral("OK: streaming started"));
    beginStream(socket);
    LOGI << "Idle capture streaming started for " << plainAddress(socket->peerAddress()).toString();
}

// Only the client whose own socket carries the stream can stop it by command. A stream over a
// separate port ends when that connection closes.
bool IdleCaptureDialog::stopCommandStream(IpcClient* client)
{
    if (!m_streamingClient || m_streamingClient != client->getSocket())
        return false;
    // Frames stop before the reply is written, so none follows "OK: streaming stopped".
    returnFromStream();
    LOGI << "Idle capture streaming stopped";
    client->sendMsg(QStringLiteral("OK: streaming stopped"));
    return true;
}

// endStream() comes first: it clears the client and m_capturing, so the mode functions below see
// an ordinary dialog. The toggle's position then decides between capture and monitor.
void IdleCaptureDialog::returnFromStream()
{
    endStream();
    exitStreamingUi();
    if (m_modeToggle && m_modeToggle->getPosValue() == 1)
        enterCaptureMode();
    else
        exitCaptureMode();
}

void IdleCaptureDialog::handleStreamingClientDisconnected()
{
    // A second signal for a stream already ended finds both cleared and does nothing.
    if (!m_streamingClient && !m_capturing)
        return;
    LOGI << "Streaming client disconnected";
    returnFromStream();
}

// Opens a listener of its own for the frames and sends its port and a token back over the control
// connection. The stream starts only when a peer from the same address presents that token within
// the time window.
void IdleCaptureDialog::requestStreamPort(IpcClient* client)
{
    m_streamPortServer = new QTcpServer(this);
    // Port 0 lets the system choose a free one. On failure the pointer is reset, as
    // filterIpcMessage() would otherwise refuse all later requests as an active session.
    if (!m_streamPortServer->listen(QHostAddress::Any, 0)) {
        LOGE << "request-stream-port: listener bind failed: " << m_streamPortServer->errorString();
        delete m_streamPortServer;
        m_streamPortServer = nullptr;
        client->sendMsg(QStringLiteral("ERROR: streaming unavailable"));
        return;
    }
    QAbstractSocket* socket = client->getSocket();
    // Without a socket the expected address stays null.
    m_expectedPeerAddress = socket ? plainAddress(socket->peerAddress()) : QHostAddress();
    QByteArray random(c_TokenBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                         reinterpret_cast<quint32*>(random.data() + random.size()));
    m_streamToken = random.toHex();
    m_streamControlClient = client;
    connect(client, &QObject::destroyed, this, &IdleCaptureDialog::handleStreamingPortControlGone);
    connect(m_streamPortServer, &QTcpServer::newConnection, this, &IdleCaptureDialog::handleStreamingPortConnection);
    m_streamPortExpiryTimer.start(c_StreamPortWindowMs);
    const quint16 port = m_streamPortServer->serverPort();
    // Sent once the listener, its handler and the expiry timer are in place, so a client that
    // connects at once is already served.
    client->sendMsg(QStringLiteral("OK: %1 %2").arg(port).arg(QString::fromLatin1(m_streamToken)));
    // The log gets the port and the peer, but not the token.
    LOGI << "request-stream-port: ephemeral port " << port << " open for peer " << m_expectedPeerAddress.toString()
         << " (" << c_StreamPortWindowMs << " ms window)";
}

// Disconnects from the dialog first, so closing the socket does not call back into it. The socket
// is deleted later because this can run inside its own readyRead signal.
void IdleCaptureDialog::dropCandidate(QTcpSocket* socket, const QString& why)
{
    LOGW << why;
    m_streamCandidates.removeAll(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->disconnectFromHost();
    socket->deleteLater();
}

void IdleCaptureDialog::handleStreamingPortConnection()
{
    if (!m_streamPortServer)
        return;
    // The pointer is tested again on each round because checkStreamToken() below can accept a
    // socket, which closes the listener and clears it.
    while (m_streamPortServer && m_streamPortServer->hasPendingConnections()) {
        QTcpSocket* socket = m_streamPortServer->nextPendingConnection();
        if (!socket)
            continue;
        // The server would delete its pending sockets with itself.
        socket->setParent(this);
        const QHostAddress peer = plainAddress(socket->peerAddress());
        if (peer != m_expectedPeerAddress) {
            dropCandidate(socket,
                          QStringLiteral("Streaming port: peer mismatch from %1 (expected %2) \u2014 dropping")
                              .arg(peer.toString(), m_expectedPeerAddress.toString()));
            continue;
        }
        if (m_streamingClient) {
            dropCandidate(
                socket,
                QStringLiteral("Streaming port: a stream is already running; dropping %1").arg(peer.toString()));
            return;
        }
        // Several peers may wait here side by side; the first with the right token wins and
        // closeStreamPort() drops the rest.
        m_streamCandidates << socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { checkStreamToken(socket); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // The token may have arrived before readyRead was connected, and that signal would not be
        // repeated for it.
        checkStreamToken(socket);
    }
}

// Runs each time data arrives until the whole token is there. A socket no longer among the
// candidates is left alone, so it is not judged twice.
void IdleCaptureDialog::checkStreamToken(QTcpSocket* socket)
{
    if (!m_streamPortServer || !m_streamCandidates.contains(socket))
        return;
    // The token as one message of the remote-control framing: a 32-bit
    // byte count and the UTF-16 code units.
    const qint64 expected = 4 + qint64(m_streamToken.size()) * 2;
    if (socket->bytesAvailable() < 4)
        return;
    // Peeking leaves the count in the buffer, so the message can later be read in one piece from
    // its start.
    const QByteArray head = socket->peek(4);
    const quint32 length = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
        (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
    const QString peer = plainAddress(socket->peerAddress()).toString();
    // For 32 characters the count must be 64, and the message is 68 bytes long. Checking this
    // first drops a wrong peer without waiting for more data and keeps the stream reader from
    // working with a size the peer made up.
    if (qint64(length) != expected - 4) {
        dropCandidate(socket, QStringLiteral("Streaming port: wrong token from %1 \u2014 dropping").arg(peer));
        return;
    }
    if (socket->bytesAvailable() < expected)
        return;
    // Takes exactly the token message; bytes sent after it stay in the socket.
    QDataStream in(socket->read(expected));
    in.setVersion(QDataStream::Qt_5_12);
    QString token;
    in >> token;
    // Characters outside Latin-1 turn into "?", which is not a hex digit and so cannot match.
    if (!sameBytes(token.toLatin1(), m_streamToken)) {
        dropCandidate(socket, QStringLiteral("Streaming port: wrong token from %1 \u2014 dropping").arg(peer));
        return;
    }
    acceptStreamSocket(socket);
}

void IdleCaptureDialog::acceptStreamSocket(QTcpSocket* socket)
{
    // Has to leave the list before the port is closed, because closeStreamPort() disconnects and
    // deletes all sockets still in it.
    m_streamCandidates.removeAll(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    m_streamPortExpiryTimer.stop();
    closeStreamPortOfControl();
    m_streamSocketGone =
        connect(socket, &QAbstractSocket::disconnected, this, &IdleCaptureDialog::handleStreamingClientDisconnected);
    beginStream(socket);
    LOGI << "Streaming connection accepted from " << plainAddress(socket->peerAddress()).toString();
}

// Closes the listener, drops the waiting peers and clears the token, which is therefore good for
// one session only. The control client and expected address are left to the callers.
void IdleCaptureDialog::closeStreamPort()
{
    m_streamPortExpiryTimer.stop();
    if (m_streamPortServer) {
        m_streamPortServer->close();
        // Deleted later because this can run inside the server's own newConnection signal.
        m_streamPortServer->deleteLater();
        m_streamPortServer = nullptr;
    }
    // The entries are guarded pointers: a peer that has left deletes its socket and leaves a null
    // entry behind.
    for (const QPointer<QTcpSocket>& candidate : m_streamCandidates) {
        if (!candidate)
            continue;
        disconnect(candidate, nullptr, this, nullptr);
        candidate->disconnectFromHost();
        candidate->deleteLater();
    }
    m_streamCandidates.clear();
    m_streamToken.clear();
}

// Also forgets the control client. Once its destroyed signal is cut, it can leave without
// affecting a stream that was accepted on the port.
void IdleCaptureDialog::closeStreamPortOfControl()
{
    closeStreamPort();
    if (m_streamControlClient)
        disconnect(m_streamControlClient, &QObject::destroyed, this,
                   &IdleCaptureDialog::handleStreamingPortControlGone);
    m_streamControlClient = nullptr;
    m_expectedPeerAddress = QHostAddress();
}

// The window ran out without a valid token. The control client is not told, and it may ask for a
// new port afterwards.
void IdleCaptureDialog::handleStreamingPortExpiry()
{
    if (!m_streamPortServer)
        return;
    LOGW << "Streaming port: expiry timer fired, closing listener (no matching peer)";
    closeStreamPortOfControl();
}

void IdleCaptureDialog::handleStreamingPortControlGone()
{
    if (!m_streamPortServer)
        return;
    LOGW << "Streaming port: control client disconnected before peer connected; closing listener";
    // The control client is already being destroyed, so its connection needs no explicit
    // disconnect and only the pointer is dropped.
    closeStreamPort();
    m_streamControlClient = nullptr;
    m_expectedPeerAddress = QHostAddress();
}

// Sends a frame as two parts: a framed JSON header, then the bins as raw data without a length of
// their own. The receiver takes that length from "size".
void IdleCaptureDialog::sendStreamFrame()
{
    if (!m_streamingClient || m_streamingClient->state() != QAbstractSocket::ConnectedState) {
        LOGE << "sendStreamFrame called without a connected streaming socket";
        return;
    }
    const qint64 pending = m_streamingClient->bytesToWrite();
    // A slow receiver loses whole frames instead of letting the send buffer grow. The counter has
    // not moved yet, so the "seq" values sent stay consecutive and do not show the loss.
    if (pending > c_StreamHighWater) {
        LOGW << "Streaming buffer above high-water (" << pending << " B); dropping frame";
        return;
    }
    const int rows = m_proc->getIdleCaptureBinRows();
    const int columns = m_proc->getIdleCaptureBinColumns();
    // Four bytes for each bin: 32 rows of 64 columns would be 8192 bytes.
    const int size = rows * columns * 4;
    const QJsonObject header{{QStringLiteral("type"), QStringLiteral("idleCaptureFrame")},
                             {QStringLiteral("seq"), m_frameCounter++},
                             {QStringLiteral("rows"), rows},
                             {QStringLiteral("cols"), columns},
                             {QStringLiteral("size"), size}};
    m_streamingClient->write(framed(QString::fromUtf8(QJsonDocument(header).toJson(QJsonDocument::Compact))));
    QByteArray payload;
    payload.reserve(size);
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    // Row by row with the column running fastest, in big-endian order. The words go out packed, so
    // the receiver has to split the two values as saveCapture() does.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            out << qint32(m_proc->readIdleCaptureBin(c, r));
    m_streamingClient->write(payload);
    m_streamingClient->flush();
}
