// Binds an overlay item to the probe format of the scene it sits in: on
// entering a format scene the item is connected to the scene's format
// signal and handed the scene's last format at once, so it is placed
// before the addition returns and follows every later probe, depth or flip.
//
// T is the concrete item (a QObject: Base is one, or T names QObject first);
// it overrides handleProbeFormatChanged and declares it a slot of its own.
#pragma once

#include "graphicsItems/ProbeFormatScene.h"

#include <QGraphicsItem>
#include <QObject>
#include <QVariant>

#include <utility>

template <typename T, typename Base>
class BaseGraphicsItemConnect : public Base {
public:
    template <typename... Args>
    explicit BaseGraphicsItemConnect(Args&&... args)
        : Base(std::forward<Args>(args)...)
    {
    }

    virtual void handleProbeFormatChanged(const ProbeFormat& format) { Q_UNUSED(format) }

protected:
    QVariant itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value) override
    {
        if (change == QGraphicsItem::ItemSceneHasChanged)
            rebind();
        return Base::itemChange(change, value);
    }

private:
    void rebind()
    {
        if (m_Connection) {
            QObject::disconnect(m_Connection);
            m_Connection = QMetaObject::Connection();
        }
        ProbeFormatScene* scene = probeFormatScene(this->scene());
        if (!scene)
            return;
        // The item is the context: the connection ends with it. The calls
        // go through this class's public virtual to T's override.
        QObject* context = static_cast<T*>(this);
        m_Connection = scene->connectProbeFormat(
            context, [this](const ProbeFormat& format) { this->handleProbeFormatChanged(format); });
        ProbeFormat last;
        if (scene->getLastProbeFormat(last))
            this->handleProbeFormatChanged(last);
    }

    QMetaObject::Connection m_Connection;
};
