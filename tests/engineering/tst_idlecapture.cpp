// The idle capture dialog on the simulated R5: the telemetry it shows, the
// CSV and JPG files of the capture modes, and its remote control: the
// stream on the command connection, the one-shot port that streams only
// after its token, a stopped client that cannot end another's stream, and
// the publish request of a chart pinned from the dialog.
#include "EngineeringFixture.h"
#include "IpcTestPeer.h"
#include "OutsideText.h"
#include "RegistryFixture.h"
#include "VarniskBench.h"
#include "WaitMarks.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "connectivity/IpcServer.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/IdleCaptureDialog.h"
#include "engineering/NllRollingChart.h"
#include "input/BaseSliders.h"
#include "platform/DevicePaths.h"
#include "simboard/SennicDevices.h"
#include "varnisk/Proc.h"
#include "widgets/KeypadButtons.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QtCharts/QLineSeries>
#include <QtEndian>

#include <memory>

namespace {

class QuietProbe : public Probe { };

// Everything the dialog reaches: a registry with the remote-control
// server, the simulated IP with its R5, the kit's window and the host.
struct IdleBench {
    IdleBench()
    {
        Probe::setInstance(&probe);
        registry.settings().setIpcServerMaker([this](Settings* settings, const QHostAddress& address, quint16 port) {
            return new IpcServer(settings, address, port, store.filePath("clients.json"), settings);
        });
        registry.settings().startIpcServer(QHostAddress::LocalHost, 0);
        server = qobject_cast<IpcServer*>(registry.settings().getIpcServer());
        r5 = &varnisk.board.deviceAs<quellmar::sim::SennicTelemetryDevice>(quellmar::sennic::c_TelemetryNode)->model();
        proc = CtrlVarnisk::Instance()->getProc();
        kit.show();
    }
    ~IdleBench()
    {
        delete dialog.data();
        registry.settings().stopIpcServer();
        Probe::setInstance(nullptr);
    }
    IdleCaptureDialog* open()
    {
        dialog = new IdleCaptureDialog(&kit.window);
        dialog->show();
        return dialog;
    }
    // A capture matrix from the R5: every bin a count and a sum of its own.
    bool publish(uint32_t base = 1)
    {
        std::vector<uint32_t> bins(quellmar::sennic::c_BinWords);
        for (size_t i = 0; i < bins.size(); ++i)
            bins[i] = (uint32_t(i % 7) << 20) | uint32_t(base + i);
        return r5->publishCapture(bins);
    }
    QStringList files(const QString& label) const
    {
        return QDir(Quellmar::rootPath(QString(quellmar::c_IdleCaptureDir) + "/" + label))
            .entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir store;
    RegistryFixture registry;
    VarniskBench varnisk; // its root is the test's from here on
    EngineeringFixture kit;
    QuietProbe probe;
    IpcServer* server = nullptr;
    quellmar::sim::R5IdleModel* r5 = nullptr;
    Proc* proc = nullptr;
    QPointer<IdleCaptureDialog> dialog;
};

// The stream as a peer reads it: framed messages and raw bytes.
class StreamReader {
public:
    explicit StreamReader(QTcpSocket& socket)
        : m_Socket(socket)
    {
    }
    bool fill(int size, int timeoutMs = 5000)
    {
        m_Buffer += m_Socket.readAll();
        (void)QTest::qWaitFor(
            [&] {
                m_Buffer += m_Socket.readAll();
                return m_Buffer.size() >= size || m_Socket.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        m_Buffer += m_Socket.readAll();
        return m_Buffer.size() >= size;
    }
    QJsonObject header()
    {
        if (!fill(4))
            return {};
        const int total = 4 + int(qFromBigEndian<quint32>(m_Buffer.constData()));
        if (!fill(total))
            return {};
        QDataStream in(m_Buffer.left(total));
        in.setVersion(QDataStream::Qt_5_12);
        QString text;
        in >> text;
        m_Buffer.remove(0, total);
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    QByteArray bytes(int size)
    {
        if (!fill(size))
            return {};
        const QByteArray out = m_Buffer.left(size);
        m_Buffer.remove(0, size);
        return out;
    }

private:
    QTcpSocket& m_Socket;
    QByteArray m_Buffer;
};

// One frame's header and payload, checked against the matrix of publish().
void verifyFrame(StreamReader& reader, int seq, uint32_t base = 1)
{
    const QJsonObject header = reader.header();
    QCOMPARE(header.value("type").toString(), QString("idleCaptureFrame"));
    QCOMPARE(header.value("seq").toInt(), seq);
    QCOMPARE(header.value("rows").toInt(), 32);
    QCOMPARE(header.value("cols").toInt(), 32);
    QCOMPARE(header.value("size").toInt(), 4096);
    const QByteArray payload = reader.bytes(4096);
    QCOMPARE(payload.size(), 4096);
    // Row 0, column 1 is the second bin word, big-endian.
    QCOMPARE(qFromBigEndian<quint32>(payload.constData() + 4), (1u << 20) | (base + 1));
}

} // namespace

class TestIdleCapture : public QObject {
    Q_OBJECT

private slots:
    void normalModeShowsTheTelemetry();
    void captureModesWriteTheirFiles_data();
    void captureModesWriteTheirFiles();
    void commandConnectionStreams();
    void streamPortWantsItsToken_data();
    void streamPortWantsItsToken();
    void stoppedClientCannotEndAnotherStream();
    void pinnedChartKeepsOnlyItsOwnRequest();
    void pairingShowsTheClientsNameAsText();
};

void TestIdleCapture::normalModeShowsTheTelemetry()
{
    IdleBench bench;
    QVERIFY(bench.server);
    bench.r5->setNll(12.5f);
    IdleCaptureDialog* dialog = bench.open();
    QCOMPARE(bench.r5->state(), quellmar::sennic::Active);
    QVERIFY(bench.r5->publishing());
    QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Normal));
    QVERIFY2(dialog->scoreText().contains("R5: ACTIVE"), qPrintable(dialog->scoreText()));
    QVERIFY(dialog->scoreText().contains("nll:       12.5"));
    QVERIFY(dialog->scoreText().contains("weights: loaded"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->chart()->nllSeries()->count() >= 2, 30000);
    // Open to every address while the dialog is, and closed again after.
    QVERIFY(bench.server->isExternalAccessEnabled());
    QCOMPARE(dialog->externalAccessText(),
             QString::fromUtf8("External access: ON / port %1 \u2014 0 paired clients").arg(bench.server->boundPort()));
    dialog->close();
    QTRY_VERIFY(bench.dialog.isNull());
    QVERIFY(!bench.server->isExternalAccessEnabled());
    QCOMPARE(bench.proc->publishRequests(), 0);
    QVERIFY(!bench.r5->publishing());
}

void TestIdleCapture::captureModesWriteTheirFiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("suffixes");
    QTest::newRow("single: the first matrix only") << int(IdleCaptureDialog::Single) << QStringList{".csv", ".jpg"};
    QTest::newRow("continuous: every matrix")
        << int(IdleCaptureDialog::Continuous) << QStringList{"-0.csv", "-0.jpg", "-1.csv", "-1.jpg"};
}

void TestIdleCapture::captureModesWriteTheirFiles()
{
    QFETCH(int, mode);
    QFETCH(QStringList, suffixes);
    IdleBench bench;
    IdleCaptureDialog* dialog = bench.open();
    dialog->modeToggle()->setTogglePosition(1);
    QCOMPARE(bench.r5->state(), quellmar::sennic::Capture);
    QCOMPARE(dialog->statusText(), QString("Status: Ready (Capture mode)"));
    dialog->selectCaptureMode(mode);
    dialog->startCapture("idle");
    QCOMPARE(dialog->statusText(), QString("Status: Capturing (idle)..."));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(bench.publish());
        // Each matrix is handed back to the R5 once handled.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.r5->bufferHeld(), 30000);
    }
    const QStringList files = bench.files("idle");
    QCOMPARE(files.size(), suffixes.size());
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(files.at(i).endsWith(suffixes.at(i)) && files.at(i).contains(QRegularExpression("^\\d{8}-\\d{6}[-.]")),
                 qPrintable(files.join(' ')));
    QFile csv(Quellmar::rootPath(QString(quellmar::c_IdleCaptureDir) + "/idle/" + files.first()));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 33); // 32 rows and the last line's end
    // Sum:count per bin, the row's bins after one another.
    QVERIFY2(lines.first().startsWith("1:0,2:1,3:2,"), lines.first().constData());
    QCOMPARE(lines.first().count(',') + 1, 32);
    QCOMPARE(dialog->heatmap().size(), QSize(256, 256));
    QCOMPARE(dialog->statusText(),
             mode == IdleCaptureDialog::Single ? QString("Status: Ready") : QString("Status: Capturing (idle)..."));
}

void TestIdleCapture::commandConnectionStreams()
{
    IdleBench bench;
    IdleCaptureDialog* dialog = bench.open();
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server->boundPort()));
    IpcTestPeer other;
    QVERIFY(other.connectTo(QHostAddress::LocalHost, bench.server->boundPort()));
    QCOMPARE(other.command("cli;stop-idle-capture"), QString("ERROR: not streaming client"));
    QCOMPARE(peer.command("cli;start-idle-capture"), QString("OK: streaming started"));
    QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Stream));
    QCOMPARE(bench.r5->state(), quellmar::sennic::Capture);
    QCOMPARE(dialog->statusText(), QString("Streaming to 127.0.0.1"));
    QCOMPARE(other.command("cli;start-idle-capture"), QString("ERROR: streaming session already active"));
    QCOMPARE(other.command("cli;request-stream-port"), QString("ERROR: streaming session already active"));
    StreamReader reader(peer.socket);
    for (int seq = 0; seq < 2; ++seq) {
        QVERIFY(bench.publish(1));
        verifyFrame(reader, seq);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(peer.command("cli;stop-idle-capture"), QString("OK: streaming stopped"));
    QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Normal));
    QCOMPARE(bench.r5->state(), quellmar::sennic::Active);
    QCOMPARE(dialog->statusText(), QString::fromUtf8("Status: Normal mode (ACTIVE \u2014 live classifier monitor)"));
}

void TestIdleCapture::streamPortWantsItsToken_data()
{
    QTest::addColumn<QString>("sent"); // "<token>" stands for the reply's token
    QTest::addColumn<bool>("streams");
    QTest::newRow("the token") << "<token>" << true;
    QTest::newRow("another token of its length") << QString(32, 'a') << false;
    QTest::newRow("a shorter one") << "abc" << false;
    QTest::newRow("nothing framed") << QString() << false;
}

void TestIdleCapture::streamPortWantsItsToken()
{
    QFETCH(QString, sent);
    QFETCH(bool, streams);
    IdleBench bench;
    IdleCaptureDialog* dialog = bench.open();
    IpcTestPeer control;
    QVERIFY(control.connectTo(QHostAddress::LocalHost, bench.server->boundPort()));
    const QString reply = control.command("cli;request-stream-port");
    const QRegularExpressionMatch match = QRegularExpression("^OK: (\\d+) ([0-9a-f]{32})$").match(reply);
    QVERIFY2(match.hasMatch(), qPrintable(reply));
    QCOMPARE(control.command("cli;request-stream-port"), QString("ERROR: streaming session already active"));
    QTcpSocket stream;
    stream.connectToHost(QHostAddress::LocalHost, quint16(match.captured(1).toUInt()));
    QVERIFY(stream.waitForConnected(3000));
    // Connected but silent: no stream yet, once the server has taken the
    // connection in.
    drainQueuedEvents();
    QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Normal));
    if (sent.isNull())
        stream.write("GET / HTTP/1.0\r\n\r\n");
    else
        stream.write(IpcTestPeer::frame(sent == "<token>" ? match.captured(2) : sent));
    stream.flush();
    StreamReader reader(stream);
    if (!streams) {
        QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::UnconnectedState, 30000);
        QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Normal));
        QVERIFY(bench.varnisk.capture.mentions("Streaming port: wrong token from 127.0.0.1"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialog->getCaptureMode(), int(IdleCaptureDialog::Stream), 30000);
    QVERIFY(bench.publish(5));
    verifyFrame(reader, 0, 5);
    // The stream ends with its socket.
    stream.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->getCaptureMode(), int(IdleCaptureDialog::Normal), 30000);
    QCOMPARE(dialog->statusText(), QString::fromUtf8("Status: Normal mode (ACTIVE \u2014 live classifier monitor)"));
}

void TestIdleCapture::stoppedClientCannotEndAnotherStream()
{
    IdleBench bench;
    IdleCaptureDialog* dialog = bench.open();
    auto first = std::make_unique<IpcTestPeer>();
    QVERIFY(first->connectTo(QHostAddress::LocalHost, bench.server->boundPort()));
    QCOMPARE(first->command("cli;start-idle-capture"), QString("OK: streaming started"));
    QCOMPARE(first->command("cli;stop-idle-capture"), QString("OK: streaming stopped"));
    IpcTestPeer second;
    QVERIFY(second.connectTo(QHostAddress::LocalHost, bench.server->boundPort()));
    QCOMPARE(second.command("cli;start-idle-capture"), QString("OK: streaming started"));
    // The first client leaves; its connection has gone on the server's side
    // once the server counts one client.
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(bench.server->getClients().size(), 1, 30000);
    drainQueuedEvents();
    QCOMPARE(dialog->getCaptureMode(), int(IdleCaptureDialog::Stream));
    StreamReader reader(second.socket);
    QVERIFY(bench.publish());
    verifyFrame(reader, 0);
}

void TestIdleCapture::pinnedChartKeepsOnlyItsOwnRequest()
{
    IdleBench bench;
    bench.varnisk.root.addFakeProgram("fw_printenv", 0, "model_id=PRO\n"); // the Pro pins charts
    BaseVideoPane pane;
    ProbeFormat format;
    format.activeArea = QRectF(100, 50, 800, 600);
    static_cast<BaseScene*>(pane.getScene())->handleProbeFormatChanged(format);
    bench.kit.host.scene = pane.getScene();
    IdleCaptureDialog* dialog = bench.open();
    QCOMPARE(bench.proc->publishRequests(), 1);
    dialog->pinButton()->click();
    QTRY_VERIFY(bench.dialog.isNull());
    QCOMPARE(bench.kit.host.transitions, QList<int>{int(Quellmar::Normal)});
    // The pinned chart's request alone, and the R5 still publishing.
    QCOMPARE(bench.proc->publishRequests(), 1);
    QVERIFY(bench.r5->publishing());
    QCOMPARE(bench.r5->state(), quellmar::sennic::Active);
    NllRollingChart* chart = nullptr;
    for (QGraphicsItem* item : pane.getScene()->items())
        if (auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item))
            chart = qobject_cast<NllRollingChart*>(proxy->widget());
    QVERIFY(chart);
    // A dialog opened again takes the pinned chart down with its request.
    bench.open();
    QCOMPARE(bench.proc->publishRequests(), 1);
    bench.dialog->close();
    QTRY_VERIFY(bench.dialog.isNull());
    QCOMPARE(bench.proc->publishRequests(), 0);
    QVERIFY(!bench.r5->publishing());
}

// A client that names itself with markup asks to pair: the question shows
// the name as its characters, and the unit's own code below it; when its
// credentials cannot be saved, the external-access line names it so too.
void TestIdleCapture::pairingShowsTheClientsNameAsText()
{
    IdleBench bench;
    bench.open();
    for (const QString& markup : OutsideText::c_Markups) {
        // As the server hands on a remote client's pair-init (a client on
        // loopback needs no pairing).
        const QString code = "042042";
        emit bench.server->notifyPairingRequest(QUuid::createUuid(), markup, code);
        const auto question = [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<StaticMessageBox*>(window); box && box->isVisible())
                    return box;
            return static_cast<StaticMessageBox*>(nullptr);
        };
        QTRY_VERIFY(question());
        QPointer<StaticMessageBox> box = question();
        QCOMPARE(OutsideText::misread(box, markup), QString());
        const QLabel* text = box->findChild<QLabel*>("MessageBoxText");
        QVERIFY(text && OutsideText::drawn(text).contains(code));
        box->close();
        QTRY_VERIFY(!box);
        // As the server tells of an accepted pairing whose store refused it.
        emit bench.server->notifyPairingStorageFailed(markup);
        QVERIFY2(bench.dialog->externalAccessText().contains(markup), qPrintable(bench.dialog->externalAccessText()));
        QCOMPARE(OutsideText::misread(bench.dialog, markup), QString());
    }
}

QTEST_MAIN(TestIdleCapture)
#include "tst_idlecapture.moc"
