// The measurement state on a frozen simulated image, driven from the
// keypad: the machine over a host whose caliper state freezes at once with
// a known scale, the phantom rendered for a format, and the keys, cursor
// moves and pictures the measuring tests use. Set
// QUELLMAR_MEASUREMENT_SHOTS to a folder to keep the pictures.
#pragma once

#include "MachineFixture.h"
#include "WaitMarks.h"

#include "measurement/CaliperState.h"
#include "measurement/ReplayCaliperState.h"
#include "simboard/ImageChain.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QTest>

#include <vector>

namespace sim = quellmar::sim;

// The measurement state over a frozen image of known geometry: freezing
// and the scale are what the probe would report for it.
class FrozenCaliperState : public CaliperState {
public:
    FrozenCaliperState(SystemStateMachine* fsm, double cmPerPixel, const QRectF& area, bool freezes)
        : CaliperState(fsm)
        , m_CmPerPixel(cmPerPixel)
        , m_Area(area)
        , m_Freezes(freezes)
    {
    }

protected:
    bool freezeForMeasurement() override { return m_Freezes; }
    double getMeasurementScaling() const override { return m_CmPerPixel; }
    QRectF getMeasurementActiveArea() const override { return m_Area; }

private:
    double m_CmPerPixel;
    QRectF m_Area;
    bool m_Freezes;
};

class MeasuringHost : public FakeStateHost {
public:
    explicit MeasuringHost(bool lite)
        : FakeStateHost(lite)
    {
    }
    SystemState* createCaliperState(SystemStateMachine* fsm) override
    {
        if (live)
            return new CaliperState(fsm);
        return new FrozenCaliperState(fsm, cmPerPixel, area, freezes);
    }
    SystemState* createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources) override
    {
        return ReplayCaliperState::createWithEntries(replay, sources);
    }
    double cmPerPixel = 0.01;
    QRectF area{0, 0, 1024, 768};
    bool freezes = true;
    bool live = false; // the measurement state as the device has it, over the process's probe
};

inline sim::ScanGeometry linear(double pixelsPerMm)
{
    sim::ScanGeometry g;
    g.valid = true;
    g.x = 212;
    g.y = 60;
    g.width = 600;
    g.height = 600;
    g.pixelsPerMmX = g.pixelsPerMmY = pixelsPerMm;
    return g;
}

inline QImage phantomImage(const sim::ScanGeometry& g)
{
    uint8_t gray[256];
    for (int i = 0; i < 256; ++i)
        gray[i] = uint8_t(i);
    std::vector<uint8_t> frame(sim::SpecklePhantom::c_FrameBytes);
    sim::SpecklePhantom phantom;
    phantom.render(g, gray, 0, frame.data());
    QImage image(frame.data(), sim::SpecklePhantom::c_Width, sim::SpecklePhantom::c_Height,
                 sim::SpecklePhantom::c_Width, QImage::Format_Grayscale8);
    return image.copy();
}

// The machine over a measuring host, in live scanning, with the image on
// a view at the screen's origin as the image area has it.
struct MeasuringBench {
    MeasuringBench(double cmPerPixel, const QRectF& area, const QImage& image, bool freezes = true, bool lite = true)
        : m_OwnRoot(std::make_unique<TestRoot>())
        , root(*m_OwnRoot)
        , host(lite)
    {
        host.cmPerPixel = cmPerPixel;
        host.area = area;
        host.freezes = freezes;
        Probe::setInstance(&probe);
        build(image);
    }
    // Over the live image: the real measurement state freezes the probe
    // that scans it and takes its scaling and image area. The probe and
    // the settings it was set up with stay the caller's, and so does the
    // root the probe's board lives in.
    MeasuringBench(const QImage& image, TestRoot& probeRoot, bool lite)
        : root(probeRoot)
        , host(lite)
        , m_OuterSettings(Settings::Instance())
    {
        host.live = true;
        build(image);
    }
    void build(const QImage& image)
    {
        // The shipped catalogue the states read "MenuTimeout" and "DebugMode"
        // from; its recording and tag settings have nothing to act on here.
        settings.loadSettings(Quellmar::cataloguePath(MiscSettingsFactory::SettingsFile),
                              std::make_unique<MiscSettingsFactory>(MiscSettingsFactory::Targets()));
        Settings::setInstance(&settings);
        host.scene.addPixmap(QPixmap::fromImage(image))->setZValue(-1);
        view = new QGraphicsView(&host.scene, &host.window);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setGeometry(0, 0, 1024, 768);
        host.window.move(0, 0);
        host.window.show();
        // As the shell makes them: the recorder before the machine, which
        // is handed it with what else the states drive.
        recorder = std::make_unique<Recording>(host.multiFB, nullptr);
        fsm = std::make_unique<SystemStateMachine>(
            &host, SystemStateMachine::Subsystems{host.multiFB, recorder.get(), host.kelbry, host.wifiControl()});
        // As the shell wires it: the variant follows the modes.
        host.modelHost.fsm = fsm.get();
        QObject::connect(fsm.get(), &SystemStateMachine::stateChanged, host.model.get(),
                         &BaseModel::handleSystemStateChanged);
    }
    ~MeasuringBench()
    {
        host.modelHost.fsm = nullptr;
        fsm.reset();
        recorder.reset();
        if (!host.live)
            Probe::setInstance(nullptr);
        Settings::setInstance(m_OuterSettings);
    }
    // Tells the settings a probe of that name was attached, as the shell
    // passes the probe's news on; its description is the shipped one.
    void plugProbe(const QString& name)
    {
        settings.setProbeJsonDir(root.file(QStringLiteral("/usr/share/quellmar/resources/json")));
        QObject::connect(&probe, &Probe::probeChanged, &settings, &Settings::probeChanged, Qt::UniqueConnection);
        emit probe.probeChanged(name);
    }
    bool startToNormal()
    {
        fsm->start();
        return waitFor(Quellmar::Normal);
    }
    bool waitFor(Quellmar::SystemStateId id, int ms = 5000)
    {
        return QTest::qWaitFor([this, id] { return fsm->getCurrentStateId() == id; }, ms);
    }
    // Into measurement by the Caliper key, once the layer is shown (it
    // centres the cursor then).
    bool enterCaliper()
    {
        key(Quellmar::Key_Caliper);
        return waitFor(Quellmar::Caliper) && scene() && QTest::qWaitFor([this] {
                   return caliper()->getDrawing()->isVisible() && scene()->getView()->isVisible();
               }) &&
            (drainQueuedEvents(), true);
    }
    CaliperState* caliper() const
    {
        if (replayCaliper)
            return replayCaliper;
        return qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper));
    }
    CaliperDrawingScene* scene() const { return caliper() ? caliper()->getScene() : nullptr; }
    // A key as the keypad gives it: to the main window, or, while the
    // drawing layer holds the keyboard, to the drawing scene.
    void key(int key) { QTest::keyClick(&host.window, Qt::Key(key)); }
    void typedKey(int key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(scene(), &press);
        QCoreApplication::processEvents();
    }
    // The trackpad's move to a scene point, as the scene receives it.
    void moveTo(const QPointF& target)
    {
        pointAt(target);
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setScenePos(target);
        QCoreApplication::sendEvent(scene(), &move);
        QCoreApplication::processEvents();
    }
    void drawingKey(int key)
    {
        m_LastKey = key;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(scene(), &press);
        QCoreApplication::processEvents();
    }
    // Puts the cursor on a scene point, as the trackpad would.
    void pointAt(const QPointF& target)
    {
        const QPointF offset = scene()->getCursorScenePos() - QPointF(QCursor::pos());
        QCursor::setPos((target - offset).toPoint());
    }
    // Walks the cursor by whole pixels with the arrow keys, accelerating
    // where it can and breaking the run (a key across and back) where the
    // next step would overshoot.
    void walk(int dx, int dy)
    {
        walkAxis(true, dx);
        walkAxis(false, dy);
    }
    void walkAxis(bool horizontal, int distance)
    {
        const QPointF target =
            scene()->getCursorScenePos() + (horizontal ? QPointF(distance, 0) : QPointF(0, distance));
        auto remaining = [&]() {
            const QPointF p = scene()->getCursorScenePos();
            return qRound(horizontal ? target.x() - p.x() : target.y() - p.y());
        };
        for (int guard = 0; remaining() != 0 && guard < 1000; ++guard) {
            const int left = remaining();
            const int forward = horizontal ? (left > 0 ? Quellmar::Key_Right : Quellmar::Key_Left)
                                           : (left > 0 ? Quellmar::Key_Down : Quellmar::Key_Up);
            // A new key starts again at one pixel; a held one goes on.
            const int next = m_LastKey == forward ? scene()->cursorStep() : 1;
            if (next > qAbs(left)) {
                drawingKey(horizontal ? Quellmar::Key_Up : Quellmar::Key_Left);
                drawingKey(horizontal ? Quellmar::Key_Down : Quellmar::Key_Right);
            }
            drawingKey(forward);
            m_LastKey = forward;
        }
    }
    void shoot(const QString& name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("QUELLMAR_MEASUREMENT_SHOTS"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        host.window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::unique_ptr<TestRoot> m_OwnRoot;
    TestRoot& root;
    LogCapture log;
    Settings settings{Settings::Environment()};
    RecordingProbe probe;
    MeasuringHost host;
    QGraphicsView* view = nullptr;
    std::unique_ptr<Recording> recorder;
    std::unique_ptr<SystemStateMachine> fsm;
    CaliperState* replayCaliper = nullptr; // measuring on a replay
    int m_LastKey = 0;
    Settings* m_OuterSettings = nullptr; // restored when the bench goes
};
