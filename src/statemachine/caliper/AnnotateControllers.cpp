/*
 * Keeps the annotations placed on the image and drives the typing of a text label. The graphics
 * controller puts items in a scene, lists them in the order added and deletes them, unless told to
 * let them go. The typing controller makes a label, hands it out by signal so that a receiver can
 * give it a scene, and then edits it key by key until it is placed or cancelled.
 */
#include "caliper/AnnotateControllers.h"

#include "caliper/AnnotateItems.h"
#include "caliper/CaliperDrawingScene.h"
#include "core/Log.h"
#include "statemachine/SystemStateHost.h"

#include <QGraphicsScene>
#include <QKeyEvent>

AnnotateGraphicsController::AnnotateGraphicsController(SystemStateHost* host, QObject* parent)
    : QObject(parent)
    , m_Host(host)
{
}

AnnotateGraphicsController::~AnnotateGraphicsController()
{
    clearAll();
}

void AnnotateGraphicsController::addToScene(BaseAnnotateGraphics* item, CaliperDrawingScene* scene)
{
    if (!item)
        return;
    // The given scene wins over the host's. With neither, the item is still listed below and so is
    // deleted with the others.
    if (scene) {
        scene->addItem(item);
    } else if (QGraphicsScene* area = m_Host ? m_Host->getScene() : nullptr) {
        area->addItem(item);
    } else {
        LOGE << "No scene for the annotation";
    }
    m_Items.append(item);
    connect(item, &BaseAnnotateGraphics::notifyPlacedItem, this, &AnnotateGraphicsController::handleItemPlaced,
            Qt::UniqueConnection);
}

void AnnotateGraphicsController::handleItemPlaced()
{
    // sender() is set only during a signal's delivery, so a direct call announces nothing.
    if (auto* item = qobject_cast<BaseAnnotateGraphics*>(sender()))
        emit notifyItemRegistered(static_cast<SceneEditItem*>(item));
}

void AnnotateGraphicsController::removeItem(BaseAnnotateGraphics* item)
{
    // An item not in the list is left alone, not deleted.
    if (!item || !m_Items.removeOne(item))
        return;
    delete item;
}

void AnnotateGraphicsController::clearAll()
{
    // The list is emptied before the deletes, so a removeItem called while an item is being
    // destroyed finds nothing and cannot delete it twice.
    const QList<BaseAnnotateGraphics*> items = m_Items;
    m_Items.clear();
    qDeleteAll(items);
}

void AnnotateGraphicsController::releaseItems()
{
    // Forgets the items without deleting them, for when another owner such as the scene does so.
    // It must come before clearAll or the destructor in that case, as both delete whatever is
    // still listed.
    m_Items.clear();
}

bool AnnotateGraphicsController::cancelLastTracking()
{
    // Only the newest item is looked at. With a placed item followed by a tracking one, the first
    // call deletes the tracking one and returns true; a second call finds the placed one and
    // returns false.
    BaseAnnotateGraphics* last = getLastTrackingItem();
    if (!last)
        return false;
    m_Items.removeLast();
    delete last;
    return true;
}

BaseAnnotateGraphics* AnnotateGraphicsController::getLastTrackingItem() const
{
    if (m_Items.isEmpty() || !m_Items.last()->isTracking())
        return nullptr;
    return m_Items.last();
}

AnnotateTypingController::AnnotateTypingController(QObject* parent)
    : QObject(parent)
{
}

void AnnotateTypingController::start(const QString& text, const QColor& textColor, const QColor& backgroundColor)
{
    auto* label = new AnnotateLabel();
    m_Label = label;
    label->setColor(textColor);
    label->setBackgroundColor(backgroundColor);
    connect(label, &BaseAnnotateGraphics::notifyPlacedItem, this, [this, label] {
        // The comparison keeps an older label, placed late, from clearing the pointer to a newer
        // one.
        if (m_Label == label)
            m_Label = nullptr;
    });
    // Receivers put the label in a scene before it starts to follow.
    emit notifyLabelCreated(label);
    label->handleStartTracking(text);
}

void AnnotateTypingController::cancel()
{
    if (!m_Label)
        return;
    AnnotateLabel* label = m_Label;
    // Cleared before the label is hidden and the signal sent, so receivers already find typing
    // inactive. The label is not deleted here.
    m_Label = nullptr;
    label->handleHideItem();
    emit notifyLabelCancelled(label);
}

void AnnotateTypingController::reset()
{
    // Lets go of the label without hiding it or telling anyone.
    m_Label = nullptr;
}

bool AnnotateTypingController::isActive() const
{
    return m_Label && m_Label->isTracking();
}

bool AnnotateTypingController::processKey(QKeyEvent* event)
{
    if (!isActive())
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        break;
    case Qt::Key_Backspace: {
        // Removes one character: "ab" becomes "a", while "a" becomes empty and cancels the label.
        // qMin keeps the count within the length when the label is already empty.
        const QString text = m_Label->getLabel().chopped(qMin(1, m_Label->getLabel().size()));
        if (text.isEmpty())
            cancel();
        else
            m_Label->setLabel(text);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // An empty label is not placed; the key is still consumed and typing goes on.
        if (!m_Label->getLabel().isEmpty())
            m_Label->handlePlaceAtCurrentPosition();
        break;
    default: {
        const QString text = event->text();
        // Keys without text, such as the arrows, and control characters such as a tab add nothing.
        if (!text.isEmpty() && text.at(0).isPrint())
            m_Label->setLabel(m_Label->getLabel() + text);
        break;
    }
    }
    // While a label is being typed each key counts as handled, even one that changed nothing.
    return true;
}
