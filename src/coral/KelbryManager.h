// The one entry point of the AI feature: runs at most one model at a time
// on a thread of its own, relays its signals (aiResult is the system's one
// stream of AI results), puts the model's overlay on the image area and
// places it.
#pragma once

#include "coral/AiDisplayItemBase.h"
#include "coral/AiFrameRings.h"
#include "coral/AiOverlayHost.h"
#include "coral/CoralManagerBase.h"
#include "core/Quellmar.h"

#include <QObject>
#include <QVariant>

class QGraphicsItem;

class KelbryManager : public QObject {
    Q_OBJECT

public:
    // Only the model managers install items.
    class CoralManagerBaseKey {
        friend class CoralManagerBase;
        CoralManagerBaseKey() = default;
    };

    KelbryManager(AiFrameRings* rings, AiOverlayHost* videoPane, QObject* parent = nullptr);
    ~KelbryManager() override;

    bool loadModel(Quellmar::KelbryModel model);
    void stopModel();
    CoralManagerBase* getCurrentModel() const { return m_Manager; }
    Quellmar::KelbryModel getCurrentModelType() const { return m_ModelType; }
    // From the start of a model until its end of initializing has reached
    // this thread (the settings' "Loading..." lock lasts as long).
    bool isModelInitializing() const;
    void resetCurrent();
    void setFramebuffer(Quellmar::Framebuffer selection);
    void handleScanStateChanged(const CoralManagerBase::ScanState& state);

    AiDisplayItemBase* getDisplayItem() const;
    void installDefaultDisplayItem();
    void installCustomDisplayItem(QGraphicsItem* item);
    void removeDisplayFromScene();
    bool setAiDisplayItemPosition(const int& value);
    void installDisplayItem(const CoralManagerBaseKey& key, QGraphicsItem* item);
    void updateDisplayItemPosition(QGraphicsItem* item);

    // The shell's seams: the overlays' maker, and the probe's depth scale in
    // nm per pixel (handleProbeFormatChanged on every format change).
    void setDisplayFactory(AiDisplayFactory* factory) { m_DisplayFactory = factory; }
    AiDisplayFactory* displayFactory() const { return m_DisplayFactory; }
    int getDepthScaling() const { return m_DepthScaling; }
    void handleProbeFormatChanged(int depthScaling);

signals:
    void notifyError(const QString& errMsg);
    void notifyScanDone();
    void aiResult(const QVariant& result);
    void resetUi();
    void notifyModelInitializing(bool initializing);

private:
    AiFrameRings* m_Rings;
    AiOverlayHost* m_VideoPane;
    CoralManagerBase* m_Manager = nullptr;
    Quellmar::KelbryModel m_ModelType = Quellmar::KelbryModel::None;
    bool m_InitializingAnnounced = false; // the last notifyModelInitializing
    quint64 m_ModelGeneration = 0; // one per loadModel: a stopped model's late signals are dropped
    bool m_OverlayAtLeft = false;
    AiDisplayFactory* m_DisplayFactory = nullptr;
    int m_DepthScaling = AgingDiagnosticInterpreter::c_DefaultDepthScale;
};
