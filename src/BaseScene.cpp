/*
 * Format and active area are stored before the signal goes out, so a receiver that asks the scene
 * back during the signal already gets the new values. Later subscribers attach through
 * connectProbeFormat() and read the current format with getLastProbeFormat(). Both rectangle
 * helpers work on the same stored area.
 */
#include "BaseScene.h"

#include "probe/Probe.h"

BaseScene::BaseScene(QObject* parent)
    : QGraphicsScene(parent)
{
    connect(Probe::Instance(), &Probe::formatChanged, this, &BaseScene::handleProbeFormatChanged);
}

BaseScene::~BaseScene() = default;

void BaseScene::handleProbeFormatChanged(const ProbeFormat& format)
{
    m_LastFormat = format;
    m_FormatKnown = true;
    m_ActiveArea = format.activeArea;
    emit notifyProbeFormatChanged(format);
}

void BaseScene::alignWithinActiveArea(QRectF& rect)
{
    const QRectF& a = m_ActiveArea;
    // In the default area, a rect at x 1000 and 100 wide moves to 924.
    if (rect.x() + rect.width() > a.x() + a.width())
        rect.moveLeft(a.x() + a.width() - rect.width());
    if (a.x() > rect.x())
        rect.moveLeft(a.x());
    if (a.y() + a.height() < rect.y() + rect.height())
        rect.moveTop(a.y() + a.height() - rect.height());
    if (a.y() > rect.y())
        rect.moveTop(a.y());
}

bool BaseScene::inActiveArea(const QRectF& rect)
{
    const QRectF& a = m_ActiveArea;
    return rect.x() + rect.width() <= a.x() + a.width() && rect.x() >= a.x() &&
        rect.y() + rect.height() <= a.y() + a.height() && rect.y() >= a.y();
}

bool BaseScene::getLastProbeFormat(ProbeFormat& out) const
{
    if (!m_FormatKnown)
        return false;
    out = m_LastFormat;
    return true;
}

QMetaObject::Connection BaseScene::connectProbeFormat(QObject* context, std::function<void(const ProbeFormat&)> handler)
{
    return connect(this, &BaseScene::notifyProbeFormatChanged, context, std::move(handler));
}
