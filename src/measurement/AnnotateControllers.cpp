/*
 * Keeps the arrows and labels of a visit in one owning list and turns key presses into label text,
 * typed directly or on a keyboard window. A label started by typing is handed out by signal, and
 * the receiver registers it in that list before it begins to follow the cursor. The keyboard part
 * relays the typing signals, and its closing handler undoes what opening changed in cursor mode,
 * button hover and input grabs. The typing code holds a plain pointer to its label, which it drops
 * when the label is placed, cancelled or reset.
 */
#include "measurement/AnnotateControllers.h"

#include "core/Log.h"
#include "measureItems/AnnotateItems.h"
#include "measurement/CaliperDrawingScene.h"
#include "models/BaseModel.h"
#include "statemachine/SystemStateHost.h"
#include "widgets/BaseButtonBar.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QTimer>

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
    if (scene) {
        scene->addItem(item);
    } else if (QGraphicsScene* area = m_Host ? m_Host->getScene() : nullptr) {
        area->addItem(item);
    } else {
        LOGE << "No scene for the annotation";
    }
    // Registered even if no scene took it, so clearAll still deletes it.
    m_Items.append(item);
    // The unique connection keeps a repeated connect from announcing one placement twice.
    connect(item, &BaseAnnotateGraphics::notifyPlacedItem, this, &AnnotateGraphicsController::handleItemPlaced,
            Qt::UniqueConnection);
}

void AnnotateGraphicsController::handleItemPlaced()
{
    if (auto* item = qobject_cast<BaseAnnotateGraphics*>(sender()))
        emit notifyItemRegistered(static_cast<SceneEditItem*>(item));
}

void AnnotateGraphicsController::removeItem(BaseAnnotateGraphics* item)
{
    // removeOne is both the test and the unregistering: an item already cancelled, cleared or
    // released is not found and not deleted again.
    if (!item || !m_Items.removeOne(item))
        return;
    delete item;
}

void AnnotateGraphicsController::clearAll()
{
    // The list is emptied before the deletes, so code that runs from a destructor and asks this
    // controller finds no dangling pointers.
    const QList<BaseAnnotateGraphics*> items = m_Items;
    m_Items.clear();
    qDeleteAll(items);
}

void AnnotateGraphicsController::releaseItems()
{
    m_Items.clear();
}

bool AnnotateGraphicsController::cancelLastTracking()
{
    BaseAnnotateGraphics* last = getLastTrackingItem();
    if (!last)
        return false;
    m_Items.removeLast();
    delete last;
    return true;
}

BaseAnnotateGraphics* AnnotateGraphicsController::getLastTrackingItem() const
{
    // Older entries are not searched: with a label added after an arrow that is still being
    // turned, the answer is about the label.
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
    // Compared with the captured label, so that placing an earlier label cannot end the typing of
    // a newer one.
    connect(label, &BaseAnnotateGraphics::notifyPlacedItem, this, [this, label] {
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
    // The member is cleared before the signal because the typing state answers it by deleting the
    // label; nothing here touches the label afterwards.
    AnnotateLabel* label = m_Label;
    m_Label = nullptr;
    label->handleHideItem();
    emit notifyLabelCancelled(label);
}

void AnnotateTypingController::reset()
{
    // Neither hides nor deletes the label, which stays with its receiver.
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
        // chopped() must not be given more than the length, hence qMin: "AB" becomes "A", while
        // "A" becomes empty and cancels the label.
        const QString text = m_Label->getLabel().chopped(qMin(1, m_Label->getLabel().size()));
        if (text.isEmpty())
            cancel();
        else
            m_Label->setLabel(text);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on an empty label is used up without placing it.
        if (!m_Label->getLabel().isEmpty())
            m_Label->handlePlaceAtCurrentPosition();
        break;
    default: {
        const QString text = event->text();
        // Keys such as Shift carry no text, and Tab or other control characters are not printable;
        // both leave the label alone.
        if (!text.isEmpty() && text.at(0).isPrint())
            m_Label->setLabel(m_Label->getLabel() + text);
        break;
    }
    }
    return true;
}

AnnotateVirtualKeyboardController::AnnotateVirtualKeyboardController(SystemStateHost* host, CaliperDrawingScene* scene,
                                                                     QObject* parent)
    : QObject(parent)
    , m_Host(host)
    , m_Scene(scene)
    , m_TypingController(new AnnotateTypingController(this))
{
    // These direct connections run the receivers inside start(), which counts on the label having
    // a scene when the signal returns.
    connect(m_TypingController, &AnnotateTypingController::notifyLabelCreated, this,
            &AnnotateVirtualKeyboardController::notifyTypingLabelCreated);
    connect(m_TypingController, &AnnotateTypingController::notifyLabelCancelled, this,
            &AnnotateVirtualKeyboardController::notifyTypingLabelCancelled);
}

AnnotateVirtualKeyboardController::~AnnotateVirtualKeyboardController()
{
    closeKeyboard();
}

void AnnotateVirtualKeyboardController::openKeyboard(AnnotateLabel* label, AnnotateLabelKeyboard::LabelContext context,
                                                     const QString& text, BaseAnnotateGraphics* restartItem,
                                                     AnnotateArrow* resumeArrow)
{
    if (m_Keyboard)
        return;
    if (BaseModel* model = m_Host ? m_Host->getModel() : nullptr)
        model->setCursorMode(BaseModel::Visible);
    m_Keyboard = new AnnotateLabelKeyboard(label, context, text);
    m_Keyboard->setPausedTracking(restartItem, resumeArrow);
    connect(m_Keyboard, &AnnotateLabelKeyboard::notifyLabelPlaced, this,
            &AnnotateVirtualKeyboardController::notifyKeyboardLabelPlaced);
    connect(m_Keyboard, &AnnotateLabelKeyboard::notifyClosed, this,
            &AnnotateVirtualKeyboardController::handleKeyboardClosed);
    if (BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr)
        bar->setButtonHoverEnabled(false);
    if (QWidget* view = m_Scene ? m_Scene->getView() : nullptr) {
        // A grabbing view would take the mouse and key events meant for the keyboard window.
        view->releaseMouse();
        view->releaseKeyboard();
    }
    m_Keyboard->show();
    m_Keyboard->raise();
    m_Keyboard->activateWindow();
}

void AnnotateVirtualKeyboardController::dismissKeyboard()
{
    if (m_Keyboard)
        m_Keyboard->buttonClicked(Qt::Key_Escape);
}

void AnnotateVirtualKeyboardController::flushKeyboard()
{
    if (m_Keyboard)
        m_Keyboard->buttonClicked(Qt::Key_Enter);
}

void AnnotateVirtualKeyboardController::closeKeyboard()
{
    if (!m_Keyboard)
        return;
    AnnotateLabelKeyboard* keyboard = m_Keyboard;
    m_Keyboard = nullptr;
    // Disconnecting first silences the keyboard's connections to its own slots too, so the hide
    // applies no text and resumes no item; the destructor then deletes a new label it still holds.
    keyboard->disconnect();
    disconnect(keyboard, nullptr, this, nullptr);
    keyboard->hide();
    delete keyboard;
}

void AnnotateVirtualKeyboardController::handleKeyboardClosed()
{
    AnnotateLabelKeyboard* keyboard = m_Keyboard;
    // Cleared first, so a receiver of notifyKeyboardClosed already sees the keyboard as closed and
    // a flush from there does nothing.
    m_Keyboard = nullptr;
    if (!keyboard)
        return;
    // A soft key may have taken the focus while the keyboard was up.
    QTimer::singleShot(0, this, [] {
        if (auto* button = qobject_cast<ButtonBarPushButton*>(QApplication::focusWidget()))
            button->clearFocus();
    });
    if (BaseModel* model = m_Host ? m_Host->getModel() : nullptr)
        model->restoreCursorMode();
    if (BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr)
        bar->setButtonHoverEnabled(true);
    if (QWidget* view = m_Scene ? m_Scene->getView() : nullptr) {
        view->grabMouse();
        view->grabKeyboard();
    }
    // It is still running its own signal.
    keyboard->deleteLater();
    emit notifyKeyboardClosed();
}

bool AnnotateVirtualKeyboardController::processTypingKey(QKeyEvent* event)
{
    return m_TypingController->processKey(event);
}

void AnnotateVirtualKeyboardController::startTyping(const QString& text, const QColor& textColor,
                                                    const QColor& backgroundColor)
{
    m_TypingController->start(text, textColor, backgroundColor);
}

void AnnotateVirtualKeyboardController::cancelTyping()
{
    m_TypingController->cancel();
}

void AnnotateVirtualKeyboardController::resetTyping()
{
    m_TypingController->reset();
}
