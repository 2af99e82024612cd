// The video chain as the AI facade takes it: the compositor's two rings
// (AiFrameRings over MultiFrameBufferCtrl) and the image area's scene
// (AiOverlayHost over the scene the video pane shows). The shell builds one
// beside the facade:
//
//     m_AiVideo = new AiVideoChain(m_Compositor, m_VideoPane->getScene(), this);
//     m_Kelbry = new KelbryManager(m_AiVideo->rings(), m_AiVideo->pane(), this);
//     connectAiConsumers(m_Kelbry, m_Recording, m_Statistics);
//
// and hands the scene's active area to setActiveArea() on every probe
// format. A missing or invalid compositor gives empty rings: the model
// thread then finds no frame and waits.
#pragma once

#include "coral/AiFrameRings.h"
#include "coral/AiOverlayHost.h"

#include <QGraphicsScene>
#include <QObject>
#include <QPointer>
#include <QRectF>

class KelbryManager;
class MultiFrameBufferCtrl;
class Recording;
class StatisticsCollector;

// Reads the compositor's registers from the model thread: plain register
// reads of its status words and two size requests at the start of a model.
class CompositorFrameRings : public AiFrameRings {
public:
    explicit CompositorFrameRings(MultiFrameBufferCtrl* compositor);

    int getCineLoopBufferSize() const override;
    int getCineLoopBufferId() const override;
    int getCineLoopBufferCount() const override;
    int getNV12BufferSize() const override;
    int getNV12BufferID() const override;
    int getNV12BufferCount() const override;

private:
    bool usable() const;

    MultiFrameBufferCtrl* m_Compositor; // not owned; outlives the facade
};

// The overlays go into the scene; the active area is the image's, as the
// shell last gave it (the whole 1024 x 768 screen until then).
class SceneOverlayHost : public AiOverlayHost {
public:
    explicit SceneOverlayHost(QGraphicsScene* scene);

    void addItem(QGraphicsItem* item) override;
    QGraphicsScene* scene() const override { return m_Scene; }
    QRect getActiveArea() const override { return m_ActiveArea; }
    void setActiveArea(const QRectF& area) { m_ActiveArea = area.toAlignedRect(); }
    void setScene(QGraphicsScene* scene) { m_Scene = scene; }

private:
    QPointer<QGraphicsScene> m_Scene;
    QRect m_ActiveArea{0, 0, 1024, 768};
};

class AiVideoChain : public QObject {
    Q_OBJECT

public:
    AiVideoChain(MultiFrameBufferCtrl* compositor, QGraphicsScene* scene, QObject* parent = nullptr);

    AiFrameRings* rings() { return &m_Rings; }
    AiOverlayHost* pane() { return &m_Pane; }
    // The image area's scene, when it is built after the facade (null
    // until then: the overlays go nowhere).
    void setScene(QGraphicsScene* scene) { m_Pane.setScene(scene); }

public slots:
    void setActiveArea(const QRectF& area) { m_Pane.setActiveArea(area); }

private:
    CompositorFrameRings m_Rings;
    SceneOverlayHost m_Pane;
};

// The facade's consumers below the shell: every result to the recorder
// (the foetal age in its metadata, the AI recording's own decisions) and to
// the statistics collector, the end of each scanned animal as one statistics
// row, and the file of each AI recording to that row. Any may be null; what
// it would join is left out.
void connectAiConsumers(KelbryManager* kelbry, Recording* recording, StatisticsCollector* statistics);
// The statistics part alone: every result to the collector, the end of each
// animal as one row.
inline void connectAiStatistics(KelbryManager* kelbry, StatisticsCollector* statistics)
{
    connectAiConsumers(kelbry, nullptr, statistics);
}
