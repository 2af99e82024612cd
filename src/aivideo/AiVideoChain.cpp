/*
 * Adapts the compositor and the graphics scene to the interfaces the AI facade uses, and joins the
 * facade's signals to their consumers. The ring getters ask the compositor anew on each call and
 * answer 0 while it is missing or invalid. AiVideoChain holds both adapters by value, so the
 * pointers it hands out last as long as it does.
 */
#include "aivideo/AiVideoChain.h"

#include "cloud/StatisticsCollector.h"
#include "coral/KelbryManager.h"
#include "fileoperations/Recording.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QGraphicsItem>

CompositorFrameRings::CompositorFrameRings(MultiFrameBufferCtrl* compositor)
    : m_Compositor(compositor)
{
}

bool CompositorFrameRings::usable() const
{
    return m_Compositor && m_Compositor->isValid();
}

int CompositorFrameRings::getCineLoopBufferSize() const
{
    return usable() ? int(m_Compositor->getCineLoopBufferSize()) : 0;
}

int CompositorFrameRings::getCineLoopBufferId() const
{
    return usable() ? int(m_Compositor->getCineLoopBufferId()) : 0;
}

int CompositorFrameRings::getCineLoopBufferCount() const
{
    return usable() ? int(m_Compositor->getCineLoopBufferCount()) : 0;
}

int CompositorFrameRings::getNV12BufferSize() const
{
    return usable() ? int(m_Compositor->getNV12BufferSize()) : 0;
}

int CompositorFrameRings::getNV12BufferID() const
{
    return usable() ? int(m_Compositor->getNV12BufferID()) : 0;
}

int CompositorFrameRings::getNV12BufferCount() const
{
    return usable() ? int(m_Compositor->getNV12BufferCount()) : 0;
}

SceneOverlayHost::SceneOverlayHost(QGraphicsScene* scene)
    : m_Scene(scene)
{
}

void SceneOverlayHost::addItem(QGraphicsItem* item)
{
    // An item already in this scene is left alone, as Qt warns about adding it again. Otherwise
    // the scene takes ownership of the item. With no scene the item stays with the caller.
    if (m_Scene && item && item->scene() != m_Scene)
        m_Scene->addItem(item);
}

AiVideoChain::AiVideoChain(MultiFrameBufferCtrl* compositor, QGraphicsScene* scene, QObject* parent)
    : QObject(parent)
    , m_Rings(compositor)
    , m_Pane(scene)
{
}

void connectAiConsumers(KelbryManager* kelbry, Recording* recording, StatisticsCollector* statistics)
{
    // Qt does not merge repeated connections: a second call with the same objects would deliver
    // each result twice.
    if (kelbry && recording)
        QObject::connect(kelbry, &KelbryManager::aiResult, recording, &Recording::handleAiResult);
    if (kelbry && statistics) {
        QObject::connect(kelbry, &KelbryManager::aiResult, statistics, &StatisticsCollector::handleAiResult);
        QObject::connect(kelbry, &KelbryManager::notifyScanDone, statistics, &StatisticsCollector::createDBEntry);
    }
    if (recording && statistics)
        QObject::connect(recording, &Recording::aiRecordingStarted, statistics,
                         &StatisticsCollector::handleRecordingStarted);
}
