// The video chain as the AI takes it: the rings read from the compositor's
// registers, a model run on frames the compositor announces, its results
// reaching the scan statistics and its overlay the image area's scene.
#include "TestRoot.h"

#include "aivideo/AiVideoChain.h"
#include "cloud/StatisticsCollector.h"
#include "coral/AiDisplayItemBase.h"
#include "coral/KelbryManager.h"
#include "core/RootPath.h"
#include "fileoperations/Recording.h"
#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/ScanSeqModel.h"
#include "simboard/SimBoard.h"
#include "simboard/SimZerad.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QDir>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cstring>
#include <memory>

using namespace quellmar::sim;
namespace ys = quellmar::pl::yselt;

namespace {

// The compositor and its cine ring, the accelerator and the test models.
struct ChainBench {
    ChainBench()
    {
        const QString target = root.file("/usr/share/quellmar/resources/tflite");
        QDir().mkpath(target);
        const QDir models(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR));
        for (const QString& name : models.entryList({"qvm_*.tflite"}, QDir::Files))
            TestRoot::copyFile(models.filePath(name), target + '/' + name);
        board.addDevice(std::make_shared<CompositorDevice>());
        cine = std::make_shared<FrameBufferDevice>(quellmar::c_CineFrameBufferNode,
                                                   size_t(CompositorDevice::c_CineBuffers) * ys::c_CineBufferBytes);
        board.addDevice(cine);
        board.addDevice(std::make_shared<FrameBufferDevice>(
            quellmar::c_Nv12FrameBufferNode, size_t(CompositorDevice::c_Nv12Buffers) * ys::c_Nv12SingleRegion));
        SimZerad::Timing fast;
        fast.appearMs = 60;
        fast.firmwareMs = 20;
        fast.leaveMs = 20;
        zerad.setTiming(fast);
        zerad.addTo(board);
        board.prepareRoot();
        board.install();
        compositor = board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
    }
    ~ChainBench() { board.uninstall(); }

    // Paints the detector's five stripes into the buffer the compositor
    // fills next and announces it, as the scan converter's write does.
    void pushStripes(const int (&values)[5])
    {
        const int next = m_Written == 0 ? 0 : (m_Current + 1) % int(CompositorDevice::c_CineBuffers);
        uint8_t* frame = cine->memory() + size_t(next) * ys::c_CineBufferBytes;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 760; ++x)
                frame[y * 1024 + 128 + x] = uint8_t(values[x / 152]);
        compositor->frameWritten(uint32_t(m_Written * 33333));
        m_Current = next;
        ++m_Written;
    }

    TestRoot root;
    SimBoard board;
    SimZerad zerad;
    std::shared_ptr<FrameBufferDevice> cine;
    CompositorDevice* compositor = nullptr;

private:
    int m_Current = 0;
    int m_Written = 0;
};

class Overlay : public AiDisplayItemBase {
public:
    explicit Overlay(QObject* parent)
        : AiDisplayItemBase(parent)
    {
        addToGroup(new QGraphicsRectItem(0, 0, 200, 100));
    }
    void handleDetectorResults(const CoralDetectorResult&) override { }
    void handleFeaturesFound(const int&) override { }
    void handleDiagnosticResults(const CoralDiagnosticResult&) override { }
    void handleAgingProgress(const AgingProgress&) override { }
    void handleAiInitializing() override { }
    void reset() override { }
};

class Factory : public AiDisplayFactory {
public:
    AiDisplayItemBase* createPregnancyItem(QObject* parent) override { return new Overlay(parent); }
    AiDisplayItemBase* createAgingItem(QObject* parent) override { return new Overlay(parent); }
};

// The model has come up: its bring-up said it is initialising and then that
// it no longer is.
bool modelReady(const QSignalSpy& initializing)
{
    return QTest::qWaitFor([&] { return !initializing.isEmpty() && !initializing.last().at(0).toBool(); }, 10000);
}

} // namespace

class TestAiVideoChain : public QObject {
    Q_OBJECT

private slots:
    void ringsFollowTheCompositor();
    void modelRunsOnTheCompositorsRing();
    void ageingModelRunsOnThePhantom();
};

void TestAiVideoChain::ringsFollowTheCompositor()
{
    ChainBench bench;
    MultiFrameBufferCtrl compositor(nullptr);
    QVERIFY(compositor.isValid());
    AiVideoChain chain(&compositor, nullptr);
    AiFrameRings* rings = chain.rings();
    QCOMPARE(rings->getCineLoopBufferSize(), int(CompositorDevice::c_CineBuffers * ys::c_CineBufferBytes));
    QCOMPARE(rings->getNV12BufferSize(), int(CompositorDevice::c_Nv12Buffers * ys::c_Nv12SingleRegion));
    QCOMPARE(rings->getCineLoopBufferCount(), 0);
    for (int i = 0; i < 3; ++i)
        bench.pushStripes({250, 0, 0, 0, 0});
    QCOMPARE(rings->getCineLoopBufferCount(), 3);
    QCOMPARE(rings->getCineLoopBufferId(), 2);

    // Without a compositor the rings are empty, not a crash.
    AiVideoChain none(nullptr, nullptr);
    QCOMPARE(none.rings()->getCineLoopBufferSize(), 0);
    QCOMPARE(none.rings()->getCineLoopBufferCount(), 0);
    QCOMPARE(none.pane()->scene(), nullptr);
    QCOMPARE(none.pane()->getActiveArea(), QRect(0, 0, 1024, 768));
    none.setActiveArea(QRectF(100.4, 10, 800, 700.2));
    QCOMPARE(none.pane()->getActiveArea(), QRect(100, 10, 801, 701));
}

void TestAiVideoChain::modelRunsOnTheCompositorsRing()
{
    ChainBench bench;
    MultiFrameBufferCtrl compositor(nullptr);
    QGraphicsScene scene(0, 0, 1024, 768);
    AiVideoChain chain(&compositor, &scene);
    Factory factory;
    // The statistics database lives in the users folder.
    QDir().mkpath(Quellmar::rootPath(QStringLiteral("/home/dunlith/users")));
    StatisticsCollector statistics;
    Recording recording;
    KelbryManager kelbry(chain.rings(), chain.pane());
    kelbry.setDisplayFactory(&factory);
    connectAiConsumers(&kelbry, &recording, &statistics);
    QSignalSpy results(&kelbry, &KelbryManager::aiResult);
    QSignalSpy errors(&kelbry, &KelbryManager::notifyError);
    QSignalSpy initializing(&kelbry, &KelbryManager::notifyModelInitializing);

    QVERIFY(kelbry.loadModel(Quellmar::KelbryModel::BinaryPregnancy));
    // The overlay is in the image area's scene.
    QVERIFY(kelbry.getDisplayItem());
    QCOMPARE(kelbry.getDisplayItem()->scene(), &scene);
    QVERIFY(modelReady(initializing));
    // Each frame, once the model is up, has its results.
    for (int i = 0; i < 5; ++i) {
        const int before = results.count();
        bench.pushStripes({0, 250, 0, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(results.count() > before, 30000);
    }
    QVERIFY(errors.isEmpty());
    kelbry.stopModel();

    // The end of the animal makes one statistics row of what arrived, with
    // the file of the AI recording that ran meanwhile.
    QCoreApplication::processEvents();
    emit recording.aiRecordingStarted("/home/dunlith/data/L7-5-Repro-20261217-07-20-00.mp4");
    emit kelbry.notifyScanDone();
    QSqlQuery query(QSqlDatabase::database(statistics.getDatabaseConnection()));
    QVERIFY(query.exec("SELECT preg_features, uterus_features, ovary_features, fluid_features, recording_filename "
                       "FROM scanevent"));
    QVERIFY(query.next());
    // The feature counts the model reported last are the row's.
    FeatureCounts last;
    for (const QList<QVariant>& arguments : qAsConst(results))
        if (arguments.value(0).canConvert<FeatureCounts>())
            last = arguments.value(0).value<FeatureCounts>();
    const CoralDetectorResult::DetectorIndex columns[] = {CoralDetectorResult::PREGNANT, CoralDetectorResult::HORN,
                                                          CoralDetectorResult::OVARY, CoralDetectorResult::FLUID};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(query.value(i).toInt(), last.value(columns[i], 0));
    QCOMPARE(query.value(4).toString(), QStringLiteral("/home/dunlith/data/L7-5-Repro-20261217-07-20-00.mp4"));
    QVERIFY(!query.next());
}

void TestAiVideoChain::ageingModelRunsOnThePhantom()
{
    // The desktop board's own chain: the phantom written by the scan
    // converter's model into the compositor's ring while the sequencer runs.
    TestRoot root;
    const QString target = root.file("/usr/share/quellmar/resources/tflite");
    QDir().mkpath(target);
    const QDir models(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR));
    for (const QString& name : models.entryList({"qvm_*.tflite"}, QDir::Files))
        TestRoot::copyFile(models.filePath(name), target + '/' + name);
    SimBoard board;
    addVarniskDevices(board);
    board.addDevice(std::make_shared<CompositorDevice>());
    std::unique_ptr<ImageChain> image = addImageChain(board);
    QVERIFY(image);
    SimZerad zerad;
    SimZerad::Timing fast;
    fast.appearMs = 60;
    fast.firmwareMs = 20;
    fast.leaveMs = 20;
    zerad.setTiming(fast);
    zerad.addTo(board);
    board.prepareRoot();
    board.install();
    board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode)->modelAs<ScanSeqModel>()->setReported(4); // running

    MultiFrameBufferCtrl compositor(nullptr);
    QGraphicsScene scene(0, 0, 1024, 768);
    AiVideoChain chain(&compositor, &scene);
    Factory factory;
    KelbryManager kelbry(chain.rings(), chain.pane());
    kelbry.setDisplayFactory(&factory);
    QSignalSpy results(&kelbry, &KelbryManager::aiResult);
    QSignalSpy errors(&kelbry, &KelbryManager::notifyError);
    QSignalSpy initializing(&kelbry, &KelbryManager::notifyModelInitializing);
    QVERIFY(kelbry.loadModel(Quellmar::KelbryModel::Aging));
    QVERIFY(modelReady(initializing));
    // Each period of the chain, once the model is up, writes a frame the
    // model takes.
    for (int i = 0; i < 5; ++i) {
        const int before = results.count();
        image->step();
        QTRY_VERIFY_WITH_TIMEOUT(results.count() > before, 30000);
    }
    kelbry.stopModel();
    QVERIFY2(results.count() >= 5, qPrintable(QString::number(results.count())));
    QVERIFY(errors.isEmpty());
    image.reset();
    board.uninstall();
}

QTEST_MAIN(TestAiVideoChain)
#include "tst_aivideochain.moc"
