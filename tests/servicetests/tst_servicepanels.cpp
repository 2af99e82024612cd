// The probe and wavelet panels over the simulated board with the shipped
// probe scripts and descriptions: the probe panel renames the plugged
// probe's EEPROM and attaches it again (and refuses a typed name that is
// not a plain probe name), and hands the probe's service test to the
// maintenance image through Debian's fw_setenv on a file-backed
// environment; the wavelet panel writes the stage's registers level by
// level and puts scan-line writing and the synthesis back when it closes.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "ProbeBench.h"
#include "WaitMarks.h"

#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "servicetests/ProbeTestDialog.h"
#include "servicetests/WaveletTestDialog.h"
#include "simboard/ProbeEeprom.h"
#include "varnisk/Proc.h"
#include "varnisk/Wavelet.h"
#include "varnisk/WaveletLevelCfg.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {

// A file-backed U-Boot environment for Debian's tools below the root, and
// the programs a maintenance reboot starts.
bool makeEnvironment(TestRoot& root)
{
    const QString image = root.file("/flash/uboot-env.img");
    QDir().mkpath(QFileInfo(image).absolutePath());
    const QString text = root.writeFile("/flash/initial.txt", "serial=QYR-0042\n");
    root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    root.addFakeProgram("flash_unlock");
    root.addFakeProgram("sudo");
    root.addFakeProgram("sync");
    return QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", image, text}) == 0;
}

QStringList envDump(const TestRoot& root)
{
    QProcess p;
    p.start("/usr/bin/fw_printenv", {"-c", root.file("/etc/fw_env.config")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void writeDefinitions(TestRoot& root, const QJsonArray& tests)
{
    root.writeFile("/usr/share/quellmar/resources/json/serviceTests.json",
                   QJsonDocument(QJsonObject{{"tests", tests}}).toJson());
}

QJsonObject def(const QString& id, bool needsProbe)
{
    return QJsonObject{{"id", id}, {"label", id}, {"cmd", "run " + id}, {"needsProbe", needsProbe}};
}

template <class T>
T* control(QWidget* dialog, const QString& name, int tab = -1)
{
    QWidget* scope = dialog;
    if (tab >= 0)
        scope = dialog->findChild<QTabWidget*>()->widget(tab);
    return scope->findChild<T*>(name);
}

} // namespace

class TestServicePanels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void probeNamesComeFromDescriptionFiles();
    void updateRenamesAndReattachesTheProbe();
    void typedNameMustBeAPlainProbeName_data();
    void typedNameMustBeAPlainProbeName();
    void frontEndTestHandsOverTheFirstProbeTest_data();
    void frontEndTestHandsOverTheFirstProbeTest();
    void frontEndTestWithoutProbeTestWarns();
    void waveletGlobalControlsFanOut();
    void waveletStageControlsAndClose();
    void waveletWithoutIpShowsOnlyALabel();
    void panelsOpenOnTheirFirstControl();
};

namespace {

// Select as the keypad gives it, through the window system's input (XTest)
// where there is one (the Xvfb run of this case); offscreen, to the focused
// widget.
// Sees the release of Return come into the application: the window system
// gives a key's events in order, so its press has been handled by then.
class ReleaseSeen : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return)
            seen = true;
        return false;
    }
};

void pressSelect()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ReleaseSeen release;
        qApp->installEventFilter(&release);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(release.seen, 30000);
        qApp->removeEventFilter(&release);
        // What the press set off may be queued.
        QVERIFY(postedEventsHandled());
        return;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace

// Opened from the menu, each panel has the focus on its first control, so
// that the first Select does not close it.
void TestServicePanels::panelsOpenOnTheirFirstControl()
{
    ProbeBench bench;
    KitFixture kit;
    kit.show();
    QVERIFY(bench.attached());
    {
        auto* probe = new ProbeTestDialog(&kit.window);
        probe->show();
        QVERIFY(QTest::qWaitForWindowActive(probe));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && (focus == probe->probeNameBox() || probe->probeNameBox()->isAncestorOf(focus)),
                 focus ? focus->metaObject()->className() : "nothing");
        QPointer<ProbeTestDialog> open(probe);
        pressSelect();
        QVERIFY(open && open->isVisible());
        delete probe;
    }
    {
        auto* wavelet = new WaveletTestDialog(&kit.window);
        wavelet->show();
        QVERIFY(QTest::qWaitForWindowActive(wavelet));
        QWidget* freeze = control<BaseSliderToggle>(wavelet, "Freeze")->getSlider();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == freeze, focus ? focus->metaObject()->className() : "nothing");
        QPointer<WaveletTestDialog> open(wavelet);
        pressSelect();
        QVERIFY(open && open->isVisible());
        delete wavelet;
    }
}

void TestServicePanels::probeNamesComeFromDescriptionFiles()
{
    ProbeBench bench;
    KitFixture kit;
    const QString dir = bench.root.path() + "/probes";
    bench.root.writeFile("/probes/A1.jsonc", "// a probe\n{\"Name\": \"A1\", \"ProbeConfig\": {}}");
    bench.root.writeFile("/probes/B2.jsonc", "{\"Name\": \"B2\"}");
    bench.root.writeFile("/probes/x.y.jsonc", "{\"ProbeConfig\": {}}");
    bench.root.writeFile("/probes/notes.txt", "{\"ProbeConfig\": {}}");
    bench.settings.setProbeJsonDir(dir);
    ProbeTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList names;
    for (int i = 0; i < dialog.probeNameBox()->count(); ++i)
        names << dialog.probeNameBox()->itemText(i);
    QCOMPARE(names, (QStringList{"A1", "x"}));
    // The plugged probe's stored name shows though no file has it.
    QCOMPARE(dialog.probeNameBox()->currentText(), QString("L7.5"));
    QCOMPARE(dialog.getTitleText(), QString("Probe"));
}

void TestServicePanels::updateRenamesAndReattachesTheProbe()
{
    ProbeBench bench;
    KitFixture kit;
    kit.show();
    Probe* probe = bench.attached();
    QVERIFY(probe);
    // The image area of the window, below the top bar and beside the side
    // column, and the scan converter's polygon of the image in it.
    const QRectF imageArea(0, 40, 900, 690);
    const QPolygonF polygon(QVector<QPointF>{{300, 45}, {600, 45}, {600, 700}, {300, 700}});
    QCOMPARE(probe->detachProbe(), 0);
    QCOMPARE(probe->attachCurrentProbe(imageArea.toRect()), 0);
    probe->updateBoundingPoly(polygon);
    QCOMPARE(probe->getFormat().activeArea, imageArea);
    QSignalSpy changed(probe, &Probe::probeChanged);
    QPointer<ProbeTestDialog> dialog = new ProbeTestDialog(&kit.window);
    dialog->show();
    QCOMPARE(dialog->probeNameBox()->currentText(), QString("L7.5"));
    dialog->probeNameBox()->setCurrentText("C3.5");
    dialog->updateButton()->setFocus();
    QTest::keyClick(dialog->updateButton(), Qt::Key_Return);
    const QString eeprom = bench.root.file(QStringLiteral("/sys/devices/w1_bus_master1/") +
                                           quellmar::sim::c_ProbeEepromId + QStringLiteral("/eeprom"));
    QCOMPARE(ProbeBench::read(eeprom), QByteArray("C3.5\n") + QByteArray(27, '\0') + QByteArray(96, '\xff'));
    QCOMPARE(probe->getAttachedProbe(), QString("C3.5"));
    // Attached again in the area it had, not over the whole screen: the
    // converter's next polygon comes with that area.
    probe->updateBoundingPoly(polygon);
    const QRectF kept = probe->getFormat().activeArea;
    QVERIFY2(
        kept == imageArea,
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(kept.x()).arg(kept.y()).arg(kept.width()).arg(kept.height())));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString("C3.5"));
    QVERIFY(bench.capture.contains("Wrote 'C3.5' to the EEPROM"));
    delete dialog;
}

void TestServicePanels::typedNameMustBeAPlainProbeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("climbs out") << "../../etc/L7";
    QTest::newRow("separator") << "probes/L7.5";
    QTest::newRow("blank") << "L7 5";
    QTest::newRow("Lua quote") << "L7\"..os.exit()..\"";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("empty") << "";
    // The record holds the name, a line feed and a zero byte: 30 bytes at
    // most, so the probe is neither detached nor renamed.
    QTest::newRow("31 bytes") << QString(31, QLatin1Char('L'));
    QTest::newRow("33 bytes") << "L7.5-" + QString(28, QLatin1Char('x'));
}

void TestServicePanels::typedNameMustBeAPlainProbeName()
{
    QFETCH(QString, name);
    ProbeBench bench;
    KitFixture kit;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    const QString eeprom = bench.root.file(QStringLiteral("/sys/devices/w1_bus_master1/") +
                                           quellmar::sim::c_ProbeEepromId + QStringLiteral("/eeprom"));
    const QByteArray before = ProbeBench::read(eeprom);
    QVERIFY(probe->setState(Probe::Run, true));
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    ProbeTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.probeNameBox()->setCurrentText(name);
    dialog.updateButton()->click();
    QVERIFY(answerer.saw("The probe name was not written:"));
    QCOMPARE(ProbeBench::read(eeprom), before);
    QVERIFY(!bench.capture.mentions("Detach"));
    QCOMPARE(probe->getAttachedProbe(), QString("L7.5"));
    // Still attached and scanning as before.
    QVERIFY(probe->isProbeAttached());
    QCOMPARE(probe->getState(), Probe::Run);
    QVERIFY(!QFileInfo::exists(bench.root.file("/etc/L7.lua")));
}

void TestServicePanels::frontEndTestHandsOverTheFirstProbeTest_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<QString>("position");
    // The shipped definitions: the probe test follows the channel test.
    QTest::newRow("shipped") << true << "1";
    // An entry that is no test still holds its position.
    QTest::newRow("after an invalid entry") << false << "2";
}

void TestServicePanels::frontEndTestHandsOverTheFirstProbeTest()
{
    QFETCH(bool, shipped);
    QFETCH(QString, position);
    ProbeBench bench;
    KitFixture kit;
    QVERIFY(makeEnvironment(bench.root));
    if (!shipped)
        writeDefinitions(bench.root, {def("a", false), QJsonObject(), def("p", true), def("q", true)});
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    answerer.answers = {StaticMessageBox::No, StaticMessageBox::Yes};
    ProbeTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.runButton()->click();
    QVERIFY(answerer.saw("The system will reboot into maintenance and run the front-end probe test."));
    QVERIFY(!envDump(bench.root).join('\n').contains("run_tests"));
    dialog.runButton()->click();
    const QStringList env = envDump(bench.root);
    QVERIFY(env.contains("boot_maint=1"));
    QVERIFY2(env.contains("run_tests=" + position), qPrintable(env.join('\n')));
    QTRY_COMPARE(bench.root.fakeCalls("sudo"), QStringList{"/sbin/reboot"});
}

void TestServicePanels::frontEndTestWithoutProbeTestWarns()
{
    ProbeBench bench;
    KitFixture kit;
    writeDefinitions(bench.root, {def("a", false)});
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    ProbeTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.runButton()->click();
    QVERIFY(answerer.saw("No probe service test is defined.\n"));
    QFile::remove(bench.root.file("/usr/share/quellmar/resources/json/serviceTests.json"));
    dialog.runButton()->click();
    QVERIFY(answerer.saw(
        "No probe service test is defined.\nFile not found: /usr/share/quellmar/resources/json/serviceTests.json"));
}

void TestServicePanels::waveletGlobalControlsFanOut()
{
    ProbeBench bench;
    KitFixture kit;
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(CtrlVarnisk::Instance()->isReady() && wavelet);
    WaveletTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(dialog.tabs()->count(), 7);
    QCOMPARE(dialog.tabs()->tabText(6), QString("Level 6"));
    const auto bandThresholds = [wavelet] {
        QList<int> values;
        for (int level = 0; level < 6; ++level)
            for (auto band : {WaveletLevelCfg::LH, WaveletLevelCfg::HL, WaveletLevelCfg::HH})
                if (band == WaveletLevelCfg::LH)
                    values << wavelet->getLevelConfig(level)->getBandThreshold(band);
                else if (wavelet->getLevelConfig(level)->getBandThreshold(band) != values.last())
                    values << -1000; // the three bands differ
        return values;
    };
    control<BaseSliderRange>(&dialog, "GlbThScale")->setRangePosition(50);
    control<BaseSliderRange>(&dialog, "GlbTh")->setRangePosition(100);
    QCOMPARE(bandThresholds(), (QList<int>{100, 50, 25, 12, 6, 3}));
    control<BaseSliderRange>(&dialog, "GlbTh")->setRangePosition(200);
    control<BaseSliderRange>(&dialog, "GlbThScale")->setRangePosition(250);
    QCOMPARE(bandThresholds(), (QList<int>{200, 255, 255, 255, 255, 255}));
    control<BaseSliderRange>(&dialog, "GlbThScale")->setRangePosition(0);
    QCOMPARE(bandThresholds(), (QList<int>{200, 0, 0, 0, 0, 0}));

    control<BaseSliderRange>(&dialog, "GlbEdgeScale")->setRangePosition(200);
    control<BaseSliderRange>(&dialog, "GlbEdgeTh")->setRangePosition(300);
    QList<int> edges;
    for (int level = 0; level < 6; ++level)
        edges << wavelet->getLevelConfig(level)->getEdgePreserveThreshold();
    QCOMPARE(edges, (QList<int>{300, 600, 1200, 2047, 2047, 2047}));
    control<BaseSliderRange>(&dialog, "GlbEdgeTh")->setRangePosition(-1);
    for (int level = 0; level < 6; ++level)
        QVERIFY(!wavelet->getLevelConfig(level)->isEdgePreservationEnabled());

    control<BaseSliderToggle>(&dialog, "GblThMode")->setTogglePosition(1);
    for (int level = 0; level < 6; ++level)
        for (auto band : {WaveletLevelCfg::LH, WaveletLevelCfg::HL, WaveletLevelCfg::HH})
            QCOMPARE(wavelet->getLevelConfig(level)->getBandThresholdMode(band), WaveletLevelCfg::Soft);

    // The filter goes to every level whose box shows another one.
    const QStringList filters = wavelet->getFilterNames();
    QVERIFY(filters.size() >= 2);
    control<BaseComboBox>(&dialog, "Filter", 0)->setCurrentText(filters.last());
    for (int level = 0; level < 6; ++level)
        QCOMPARE(wavelet->getFilterName(level), filters.last());
}

void TestServicePanels::waveletStageControlsAndClose()
{
    ProbeBench bench;
    KitFixture kit;
    kit.show();
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    QVERIFY(ctrl->isReady());
    ctrl->getProc()->setScanLineWriteEnable(true); // as while scanning
    QPointer<WaveletTestDialog> dialog = new WaveletTestDialog(&kit.window);
    dialog->show();
    control<BaseSliderToggle>(dialog, "Freeze")->setTogglePosition(1);
    QVERIFY(!ctrl->getProc()->isScanLineWriteEnable());
    control<BaseSliderToggle>(dialog, "Debug")->setTogglePosition(1);
    QVERIFY(ctrl->getWavelet()->isSynthesisDisabled());
    control<BaseSliderToggle>(dialog, "Enable")->setTogglePosition(1);
    control<BaseSliderRange>(dialog, "Levels")->setRangePosition(4);
    QVERIFY(ctrl->getWavelet()->isEnabled());
    QCOMPARE(ctrl->getWavelet()->getActiveLevels(), 4);
    QTest::keyClick(dialog, Qt::Key_Escape); // Freeze closes it
    QTRY_VERIFY(!dialog);
    QVERIFY(ctrl->getProc()->isScanLineWriteEnable());
    QVERIFY(!ctrl->getWavelet()->isSynthesisDisabled());
    QCOMPARE(ctrl->getWavelet()->getActiveLevels(), 4); // kept
}

void TestServicePanels::waveletWithoutIpShowsOnlyALabel()
{
    ProbeBench bench;
    KitFixture kit;
    QFile::remove(bench.root.file("/usr/share/quellmar/resources/json/waveletFilterCoefficients.jsonc"));
    QVERIFY(!CtrlVarnisk::Instance()->isReady());
    {
        WaveletTestDialog dialog(&kit.window);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(!dialog.tabs());
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains("The Ultrasound IP is not ready!"));
    }
}

QTEST_MAIN(TestServicePanels)
#include "tst_servicepanels.moc"
