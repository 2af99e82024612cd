// The model thread and the facade on the simulated board with the test
// models: the stream of results of each model (order, counts, the verdict
// and the ageing progress), start-up failures and stops, shutdown while a
// model initialises, the end of a scan from the scan states, and where the
// overlay goes.
#include "CoralBench.h"
#include "LogCapture.h"

#include "coral/AgingManager.h"
#include "coral/BinaryPregnancyManager.h"
#include "coral/KelbryManager.h"
#include "core/Quellmar.h"
#include "simboard/SimClock.h"

#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

namespace {

using State = CoralManagerBase::ScanState;

// An overlay that records what reaches it; one child of 200 x 100.
class RecordingOverlay : public AiDisplayItemBase {
public:
    explicit RecordingOverlay(QObject* parent)
        : AiDisplayItemBase(parent)
    {
        auto* body = new QGraphicsRectItem(0, 0, 200, 100);
        body->setPen(Qt::NoPen);
        addToGroup(body);
    }
    void handleDetectorResults(const CoralDetectorResult&) override { ++detector; }
    void handleFeaturesFound(const int& n) override { features = n; }
    void handleDiagnosticResults(const CoralDiagnosticResult&) override { ++verdicts; }
    void handleAgingProgress(const AgingProgress&) override { ++progress; }
    void handleAiInitializing() override { ++initializing; }
    void reset() override { ++resets; }
    int detector = 0;
    int features = 0;
    int verdicts = 0;
    int progress = 0;
    int initializing = 0;
    int resets = 0;
};

class Factory : public AiDisplayFactory {
public:
    AiDisplayItemBase* createPregnancyItem(QObject* parent) override { return last = new RecordingOverlay(parent); }
    AiDisplayItemBase* createAgingItem(QObject* parent) override { return last = new RecordingOverlay(parent); }
    RecordingOverlay* last = nullptr;
};

class Pane : public AiOverlayHost {
public:
    void addItem(QGraphicsItem* item) override
    {
        if (withScene)
            m_Scene.addItem(item);
    }
    QGraphicsScene* scene() const override { return withScene ? &m_Scene : nullptr; }
    QRect getActiveArea() const override { return QRect(0, 0, 900, 768); }
    mutable QGraphicsScene m_Scene;
    bool withScene = true;
};

// The payload types of the facade's result stream, in order.
QStringList kinds(const QSignalSpy& spy)
{
    QStringList names;
    for (const QList<QVariant>& args : spy)
        names << QString::fromLatin1(args.at(0).typeName());
    return names;
}

bool waitReady(KelbryManager& facade, QSignalSpy& initializing)
{
    if (!QTest::qWaitFor([&] { return !initializing.isEmpty() && !initializing.last().at(0).toBool(); }, 4000))
        return false;
    return facade.getCurrentModel() && facade.getCurrentModel()->isRunning();
}

int64_t processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int detectorResults(const QSignalSpy& results)
{
    int count = 0;
    for (const QList<QVariant>& args : results)
        count += args.at(0).userType() == qMetaTypeId<CoralDetectorResult>() ? 1 : 0;
    return count;
}

// One frame into the ring, then the detector's result of it: the model
// takes the newest frame, so frames pushed one at a time are none skipped.
bool pushFrame(CoralBench& bench, const QSignalSpy& results, const QVector<int>& stripes)
{
    const int before = detectorResults(results);
    bench.pushStripes(stripes);
    return QTest::qWaitFor([&] { return detectorResults(results) > before; }, 5000);
}

} // namespace

class TestKelbry : public QObject {
    Q_OBJECT

private slots:
    void pregnancyStream()
    {
        CoralBench bench;
        Pane pane;
        Factory factory;
        KelbryManager facade(&bench.rings, &pane);
        facade.setDisplayFactory(&factory);
        QSignalSpy results(&facade, &KelbryManager::aiResult);
        QSignalSpy initializing(&facade, &KelbryManager::notifyModelInitializing);
        QSignalSpy errors(&facade, &KelbryManager::notifyError);
        QVERIFY(facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy));
        QVERIFY(waitReady(facade, initializing));
        QCOMPARE(initializing.first().at(0).toBool(), true);
        // Background frames: the detector runs, nothing is encoded.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(pushFrame(bench, results, {250, 0, 0, 0, 0}));
        }
        QTRY_VERIFY(results.count() >= 3);
        QVERIFY(!kinds(results).contains("FeatureCount"));
        // Pregnant frames: one encoding each; the head runs on the 21st.
        // Frames until the verdict.
        for (int i = 0; i < 400 && !kinds(results).contains("CoralDiagnosticResult"); ++i) {
            QVERIFY(pushFrame(bench, results, {0, 250, 0, 0, 0}));
        }
        QTRY_VERIFY(kinds(results).contains("CoralDiagnosticResult"));
        QVERIFY(errors.isEmpty());
        const QStringList k = kinds(results);
        QList<int> counts;
        for (const QList<QVariant>& args : results)
            if (args.at(0).userType() == qMetaTypeId<FeatureCount>())
                counts << args.at(0).value<FeatureCount>().count;
        QCOMPARE(counts.mid(0, 21),
                 (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
        // Per encoded frame: the detector's result, FeatureCount, FeatureCounts;
        // the verdict after the 21st.
        const int firstCount = k.indexOf("FeatureCount");
        QCOMPARE(k.at(firstCount - 1), QString("CoralDetectorResult"));
        QCOMPARE(k.at(firstCount + 1), QString("FeatureCounts"));
        const int verdict = k.indexOf("CoralDiagnosticResult");
        int twentyFirst = -1;
        for (int i = 0; i < results.count(); ++i)
            if (results.at(i).at(0).userType() == qMetaTypeId<FeatureCount>() &&
                results.at(i).at(0).value<FeatureCount>().count == 21)
                twentyFirst = i;
        QVERIFY(twentyFirst >= 0 && verdict > twentyFirst);
        // 21 rows of encodings whose 38 of 192 bytes are 250, the rest zero.
        const int score = results.at(verdict).at(0).value<CoralDiagnosticResult>().score;
        QVERIFY2(qAbs(score - 5) <= 1, qPrintable(QString::number(score)));
        const CoralDetectorResult first = results.at(0).at(0).value<CoralDetectorResult>();
        QCOMPARE(first.getFrameSize(), 786432);
        QVERIFY(first.getFrameBuffer() != nullptr);
        // Scores as painted: the background frames (after the ring's empty first one).
        QVERIFY(results.at(1).at(0).value<CoralDetectorResult>().getBackground() > 0.97f);
        QVERIFY(first.getFrameMapping());
        // PREGNANT above 0.95 counted once per frame.
        const FeatureCounts lastCounts = results.at(twentyFirst + 1).at(0).value<FeatureCounts>();
        QCOMPARE(lastCounts.value(CoralDetectorResult::PREGNANT), 21);
        QCOMPARE(lastCounts.value(CoralDetectorResult::HORN), 0);
        // The overlay took the same stream from the manager.
        QVERIFY(factory.last);
        QTRY_VERIFY(factory.last->verdicts >= 1);
        QVERIFY(factory.last->detector >= 25);
        facade.stopModel();
        QVERIFY(!facade.getCurrentModel());
        QCOMPARE(int(facade.getCurrentModelType()), int(Quellmar::KelbryModel::None));
    }

    void agingStream()
    {
        CoralBench bench;
        KelbryManager facade(&bench.rings, nullptr);
        facade.handleProbeFormatChanged(50000);
        QSignalSpy results(&facade, &KelbryManager::aiResult);
        QSignalSpy initializing(&facade, &KelbryManager::notifyModelInitializing);
        QSignalSpy errors(&facade, &KelbryManager::notifyError);
        LogCapture log;
        QVERIFY(facade.loadModel(Quellmar::KelbryModel::Aging));
        QVERIFY(waitReady(facade, initializing));
        // The reset before the first frame announces a default value.
        QTRY_VERIFY(!results.isEmpty());
        QCOMPARE(results.first().at(0).typeName(), "AgingProgress");
        QCOMPARE(results.first().at(0).value<AgingProgress>().state, 0);
        // Ten foetus frames admit the scan; the head runs at the next frame
        // 100 ms after the reset.
        for (int i = 0; i < 400 && !log.mentions("Aging "); ++i) {
            QVERIFY(pushFrame(bench, results, {0, 250, 0, 0, 0}));
        }
        QTRY_VERIFY2(log.mentions("Aging "), qPrintable(log.all().right(3000)));
        QVERIFY(log.contains("Update depth scale: 50000 nm/pixel"));
        QList<AgingProgress> progress;
        for (const QList<QVariant>& args : results)
            if (args.at(0).userType() == qMetaTypeId<AgingProgress>())
                progress << args.at(0).value<AgingProgress>();
        QVERIFY(progress.size() >= 3);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].progress >= progress[i - 1].progress);
        QTRY_VERIFY([&] {
            for (const QList<QVariant>& args : results)
                if (args.at(0).userType() == qMetaTypeId<AgingProgress>() &&
                    args.at(0).value<AgingProgress>().state == 1)
                    return true;
            return false;
        }());
        QVERIFY(errors.isEmpty());
        // A format change while the model runs reaches the head at its
        // next run, on the model thread.
        facade.handleProbeFormatChanged(60000);
        for (int i = 0; i < 400 && !log.contains("Update depth scale: 60000 nm/pixel"); ++i) {
            QVERIFY(pushFrame(bench, results, {0, 250, 0, 0, 60}));
        }
        QTRY_VERIFY(log.contains("Update depth scale: 60000 nm/pixel"));
        facade.stopModel();
    }

    void startUpFailures()
    {
        {
            BinaryPregnancyManager manager(nullptr, nullptr);
            QSignalSpy initializing(&manager, &CoralManagerBase::notifyInitializing);
            QSignalSpy errors(&manager, &CoralManagerBase::notifyError);
            manager.start();
            QVERIFY(manager.wait(30000));
            QCOMPARE(initializing.count(), 2);
            QCOMPARE(initializing.at(0).at(0).toBool(), true);
            QCOMPARE(initializing.at(1).at(0).toBool(), false);
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), QString("Framebuffers not mapped"));
        }
        {
            // No model files: the detector does not load.
            CoralBench bench(false);
            BinaryPregnancyManager manager(nullptr, &bench.rings);
            QSignalSpy errors(&manager, &CoralManagerBase::notifyError);
            manager.start();
            QVERIFY(manager.wait(30000));
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), QString("Detector interpreter failed to load model"));
        }
        {
            // A model that would crash the engine, in an update: refused
            // with the same error, the thread ends and the scanner goes on.
            CoralBench bench;
            const QString detector =
                bench.root.file("/usr/share/quellmar/resources/tflite/") + BinaryPregnancyManager::c_DetectorFile;
            QVERIFY(QFile::remove(detector));
            QVERIFY(
                TestRoot::copyFile(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR "/test_bad_pool_stride.tflite"), detector));
            LogCapture log;
            BinaryPregnancyManager manager(nullptr, &bench.rings);
            QSignalSpy errors(&manager, &CoralManagerBase::notifyError);
            manager.start();
            QVERIFY(manager.wait(30000));
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), QString("Detector interpreter failed to load model"));
            QVERIFY2(log.contains("model refused: operator 0: pooling stride 0 x 76 over 384 x 384"),
                     qPrintable(log.all()));
        }
        {
            CoralBench bench;
            bench.zerad.setNeverAppears(true);
            BinaryPregnancyManager manager(nullptr, &bench.rings);
            QSignalSpy errors(&manager, &CoralManagerBase::notifyError);
            QSignalSpy initializing(&manager, &CoralManagerBase::notifyInitializing);
            LogCapture log;
            manager.start();
            // The accelerator is switched on and never appears: the bring-up waits.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("Enable Zerad"), 30000);
            QVERIFY(manager.isInitializing());
            manager.quit();
            QVERIFY(manager.wait(30000));
            QCOMPARE(errors.count(), 0);
            QCOMPARE(initializing.last().at(0).toBool(), false);
        }
    }

    void shutdownWhileInitialising()
    {
        CoralBench bench;
        bench.zerad.setNeverAppears(true);
        QElapsedTimer timer;
        QSignalSpy* errors = nullptr;
        {
            LogCapture log;
            KelbryManager facade(&bench.rings, nullptr);
            QVERIFY(facade.loadModel(Quellmar::KelbryModel::Aging));
            errors = new QSignalSpy(&facade, &KelbryManager::notifyError);
            // The accelerator is switched on and never appears: the bring-up waits.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("Enable Zerad"), 30000);
            QVERIFY(facade.isModelInitializing());
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(errors->count(), 0);
        delete errors;
        // The accelerator is switched off again.
        QVERIFY(!bench.zerad.powered());
    }

    void facadeWithoutModel()
    {
        LogCapture log;
        KelbryManager facade(nullptr, nullptr);
        QVERIFY(log.contains("VideoPane is null"));
        QVERIFY(!facade.loadModel(Quellmar::KelbryModel::Aging));
        QVERIFY(log.contains("MultiFrameBufferCtrl not set"));
        QVERIFY(!facade.getDisplayItem());
        QVERIFY(!facade.isModelInitializing());
        facade.resetCurrent();
        facade.installDefaultDisplayItem();
        facade.removeDisplayFromScene();
        QVERIFY(facade.setAiDisplayItemPosition(1));

        CoralBench bench;
        bench.zerad.setNeverAppears(true);
        KelbryManager running(&bench.rings, nullptr);
        QVERIFY(running.loadModel(Quellmar::KelbryModel::BinaryPregnancy));
        QVERIFY(!running.loadModel(Quellmar::KelbryModel::None));
        QVERIFY(!running.getCurrentModel());
        QCOMPARE(int(running.getCurrentModelType()), int(Quellmar::KelbryModel::None));
    }

    void placement()
    {
        CoralBench bench;
        bench.zerad.setNeverAppears(true);
        Pane pane;
        Factory factory;
        KelbryManager facade(&bench.rings, &pane);
        facade.setDisplayFactory(&factory);
        QVERIFY(facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy));
        RecordingOverlay* overlay = factory.last;
        QVERIFY(overlay);
        QCOMPARE(overlay->scene(), &pane.m_Scene);
        // Right edge of the active area 900: 900 - 200 - 16.
        QCOMPARE(overlay->pos(), QPointF(684, 32));
        QVERIFY(facade.setAiDisplayItemPosition(1));
        QCOMPARE(overlay->pos(), QPointF(0, 32));
        QVERIFY(facade.setAiDisplayItemPosition(0));
        // The battery icon at the image's top corner under the overlay's
        // place: the overlay goes below it, on either side.
        {
            struct Battery : QGraphicsRectItem {
                using QGraphicsRectItem::QGraphicsRectItem;
                int type() const override { return Quellmar::GraphicsType_Battery; }
            };
            Battery battery(0, 0, 24, 18);
            battery.setPen(Qt::NoPen);
            battery.setPos(700, 25);
            pane.m_Scene.addItem(&battery);
            facade.updateDisplayItemPosition(overlay);
            QCOMPARE(overlay->pos(), QPointF(684, 25 + 18 + 4));
            battery.setPos(20, 25);
            QVERIFY(facade.setAiDisplayItemPosition(1));
            QCOMPARE(overlay->pos(), QPointF(0, 25 + 18 + 4));
            battery.hide();
            facade.updateDisplayItemPosition(overlay);
            QCOMPARE(overlay->pos(), QPointF(0, 32));
            pane.m_Scene.removeItem(&battery);
            QVERIFY(facade.setAiDisplayItemPosition(0));
        }
        QCOMPARE(overlay->pos(), QPointF(684, 32));
        pane.withScene = false;
        facade.updateDisplayItemPosition(overlay);
        QCOMPARE(overlay->pos(), QPointF(808, 32));
        pane.withScene = true;
        // A second install adds no second connection.
        facade.installDefaultDisplayItem();
        emit facade.getCurrentModel()->aiResult(QVariant::fromValue(FeatureCount{7}));
        QCOMPARE(overlay->features, 7);
        facade.getCurrentModel()->reset();
        QCOMPARE(overlay->resets, 1);
        // A plain item takes the overlay's place and gets no results.
        auto* custom = new QGraphicsRectItem(0, 0, 50, 50);
        facade.installCustomDisplayItem(custom);
        QVERIFY(!overlay->scene());
        QCOMPARE(custom->scene(), &pane.m_Scene);
        facade.installDefaultDisplayItem();
        QVERIFY(!custom->scene());
        QCOMPARE(overlay->scene(), &pane.m_Scene);
        delete custom;
        facade.removeDisplayFromScene();
        QVERIFY(!overlay->scene());
        // A workflow's overlay that goes with its workflow while installed:
        // the model forgets it instead of touching it when it stops.
        auto* workflowItem = new QGraphicsTextItem("cow 12");
        facade.installCustomDisplayItem(workflowItem);
        QCOMPARE(facade.getCurrentModel()->getCustomDisplayItem(), workflowItem);
        delete workflowItem;
        QCOMPARE(facade.getCurrentModel()->getCustomDisplayItem(), overlay);
        facade.stopModel();
    }

    // Between frames the model thread waits: live for the next frame, frozen
    // for a cine step or live again. The process's CPU over 600 ms without a
    // frame stays a small part of it (a loop that polls takes all of it), and
    // the next frame still reaches the detector.
    void waitsForFramesWithoutCpu_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("live, the compositor writes nothing") << int(State::Run);
        QTest::newRow("frozen") << int(State::Freeze);
        QTest::newRow("probe powered down") << int(State::DeepPowerDown);
    }

    void waitsForFramesWithoutCpu()
    {
        QFETCH(int, state);
        CoralBench bench;
        KelbryManager facade(&bench.rings, nullptr);
        QSignalSpy results(&facade, &KelbryManager::aiResult);
        QSignalSpy initializing(&facade, &KelbryManager::notifyModelInitializing);
        QVERIFY(facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy));
        QVERIFY(waitReady(facade, initializing));
        facade.handleScanStateChanged(State::Run);
        QVERIFY(pushFrame(bench, results, {250, 0, 0, 0, 0}));
        facade.handleScanStateChanged(State(state));
        // The frame's result comes out before the model has done with the
        // frame (the pregnancy model's encoder runs after it): the window
        // opens once the process's CPU holds still for 100 ms.
        int64_t startNs = processCpuNs();
        for (int settle = 0; settle < 60; ++settle) {
            QTest::qWait(100);
            const int64_t now = processCpuNs();
            const bool still = now - startNs < 5000000;
            startNs = now;
            if (still)
                break;
        }
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(600);
        const int64_t cpuMs = (processCpuNs() - startNs) / 1000000;
        QVERIFY2(cpuMs * 10 < wall.elapsed(),
                 qPrintable(QString("%1 ms of CPU in %2 ms without a frame").arg(cpuMs).arg(wall.elapsed())));
        // A frame while frozen is a cine step: it is still looked at.
        QVERIFY(pushFrame(bench, results, {250, 0, 0, 0, 0}));
        facade.handleScanStateChanged(State::Run);
        QVERIFY(pushFrame(bench, results, {250, 0, 0, 0, 0}));
        facade.stopModel();
    }

    void scanEnd_data()
    {
        QTest::addColumn<QVector<int>>("states");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("resets");
        QTest::addColumn<QString>("logged");
        const int U = State::Update, R = State::Run, I = State::RunIdle, F = State::Freeze;
        QTest::newRow("short run, no anatomy")
            << QVector<int>{U, R, I} << 500 << false << 0 << 1 << "scan done suppressed: no anatomy and Run lasted ";
        QTest::newRow("run over a second")
            << QVector<int>{U, R, I} << 1050 << false << 1 << 1 << "Scan done (anatomy -> idle)";
        QTest::newRow("anatomy, then freeze")
            << QVector<int>{U, R, F} << 300 << true << 1 << 1 << "Scan done (user pressed freeze)";
        QTest::newRow("short freeze round trip") << QVector<int>{U, R, F} << 100 << false << 0 << 1
                                                 << "freeze scan done suppressed: no anatomy and Run lasted ";
        QTest::newRow("run entered from freeze") << QVector<int>{F, R, F} << 100 << true << 0 << 1 << "";
        QTest::newRow("two runs") << QVector<int>{R, I, R} << 0 << false << 0 << 2 << "";
    }

    void scanEnd()
    {
        QFETCH(QVector<int>, states);
        QFETCH(int, runMs);
        QFETCH(bool, activity);
        QFETCH(QString, logged);
        // The Run's length is measured on the process clock: the test moves it.
        quellmar::sim::SimClock clock;
        const quellmar::sim::SimClock::Scope clockScope(clock);
        BinaryPregnancyManager manager(nullptr, nullptr);
        QSignalSpy done(&manager, &CoralManagerBase::notifyScanDone);
        QSignalSpy resets(&manager, &CoralManagerBase::resetUi);
        LogCapture log;
        for (int i = 0; i < states.size(); ++i) {
            if (i == states.size() - 1) {
                clock.advanceUs(int64_t(runMs) * 1000);
                if (activity)
                    manager.recordScanActivity();
            }
            manager.handleScanStateChanged(State(states[i]));
        }
        QTEST(int(done.count()), "done");
        QTEST(int(resets.count()), "resets");
        if (!logged.isEmpty())
            QVERIFY2(log.mentions(logged), qPrintable(log.all()));
    }

    void featureCountingAndReshape()
    {
        // The pregnancy thresholds: PREGNANT above 0.95 counts, exactly 0.95
        // does not; the head input keeps the newest 192 encodings, oldest
        // first, padded with zeros.
        struct Probe : BinaryPregnancyManager {
            Probe()
                : BinaryPregnancyManager(nullptr, nullptr)
            {
            }
            using CoralManagerBase::m_Encodings;
        } manager;
        for (int i = 0; i < 19; ++i)
            manager.m_Encodings << QByteArray(192, char(i + 1));
        QVERIFY(!manager.reshapeEncodings());
        QVERIFY(manager.headInput().isEmpty());
        for (int i = 19; i < 250; ++i)
            manager.m_Encodings << QByteArray(192, char(i + 1));
        QVERIFY(manager.reshapeEncodings());
        QCOMPARE(manager.headInput().size(), 36864);
        QCOMPARE(int(uint8_t(manager.headInput().at(0))), 59);
        QCOMPARE(int(uint8_t(manager.headInput().at(36863))), 250);
        manager.m_Encodings = manager.m_Encodings.mid(0, 25);
        QVERIFY(manager.reshapeEncodings());
        QCOMPARE(manager.headInput().size(), 36864);
        QCOMPARE(manager.headInput().mid(4800), QByteArray(32064, '\0'));
        QVERIFY(manager.runEncoder(CoralDetectorResult({0, 0.5f, 0.31f, 0, 0})));
        QVERIFY(!manager.runEncoder(CoralDetectorResult({0, 0.5f, 0.3f, 0, 0.93f})));
        QVERIFY(manager.runEncoder(CoralDetectorResult({0, 0, 0, 0, 0.94f})));
        QVERIFY(!manager.runEncoder(CoralDetectorResult()));
    }
};

QTEST_MAIN(TestKelbry)
#include "tst_kelbry.moc"
