// The image area the overlays go on: the video pane, handed to the facade
// by the shell.
#pragma once

#include <QRect>

class QGraphicsItem;
class QGraphicsScene;

class AiOverlayHost {
public:
    virtual ~AiOverlayHost() = default;
    virtual void addItem(QGraphicsItem* item) = 0;
    // Null while the pane has no scene.
    virtual QGraphicsScene* scene() const = 0;
    // The image's active area in scene coordinates.
    virtual QRect getActiveArea() const = 0;
};
