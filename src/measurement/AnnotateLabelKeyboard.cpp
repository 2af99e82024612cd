/*
 * Decides what becomes of the label when the keyboard closes. Accepting sets m_Finished and
 * applies the text, so a hide that follows just announces the closing; a hide without it takes the
 * cancelling path. Both paths resume the interrupted item, and a new label is deleted unless it
 * was handed on.
 */
#include "measurement/AnnotateLabelKeyboard.h"

#include "measureItems/AnnotateItems.h"

AnnotateLabelKeyboard::AnnotateLabelKeyboard(AnnotateLabel* label, AnnotateLabelKeyboard::LabelContext context,
                                             const QString& text)
    : FullKeyboard(nullptr)
    , m_Label(label)
    , m_Context(context)
    , m_OpeningText(text)
{
    setText(text);
    connect(this, &BaseKeyboard::finishedEditing, this, &AnnotateLabelKeyboard::handleFinishedEditing);
    connect(this, &BaseKeyboard::keyboardHidden, this, &AnnotateLabelKeyboard::handleKeyboardHidden);
}

AnnotateLabelKeyboard::~AnnotateLabelKeyboard()
{
    // Null once the label was handed on or deleted; in the other contexts the label belongs to
    // someone else.
    if (m_Context == LabelContext::NewLabel)
        delete m_Label;
}

void AnnotateLabelKeyboard::setPausedTracking(BaseAnnotateGraphics* item, AnnotateArrow* arrow)
{
    m_PausedItem = item;
    m_PausedArrow = arrow;
}

void AnnotateLabelKeyboard::handleFinishedEditing(QString text)
{
    m_Finished = true;
    AnnotateLabel* label = m_Label;
    switch (m_Context) {
    case LabelContext::NewLabel:
        m_Label = nullptr; // handed on, or gone
        if (!label)
            break;
        if (text.isEmpty()) {
            delete label;
        } else {
            // The receiver colours the label and puts it in a scene during this signal, before it
            // starts to follow.
            emit notifyLabelPlaced(label);
            label->handleStartTracking(text);
        }
        break;
    case LabelContext::MovingLabel:
        // A cleared text falls back to the opening one: "MV" emptied follows the cursor as "MV"
        // again.
        if (label)
            label->handleStartTracking(text.isEmpty() ? m_OpeningText : text);
        break;
    case LabelContext::PlacedLabel:
        if (label && !text.isEmpty())
            label->setLabel(text);
        break;
    }
    resumePausedTracking();
}

void AnnotateLabelKeyboard::handleKeyboardHidden()
{
    if (!m_Finished) {
        switch (m_Context) {
        case LabelContext::NewLabel:
            delete m_Label;
            m_Label = nullptr;
            break;
        case LabelContext::MovingLabel:
            if (m_Label)
                m_Label->handleStartTracking(m_OpeningText);
            break;
        case LabelContext::PlacedLabel:
            break;
        }
        resumePausedTracking();
    }
    emit notifyClosed();
}

void AnnotateLabelKeyboard::resumePausedTracking()
{
    if (m_PausedArrow) {
        m_PausedArrow->resumeAngleTracking();
        return;
    }
    // A paused label is the edited one, already restarted by the callers; only an arrow can still
    // be waiting here.
    if (m_PausedItem && m_PausedItem != m_Label)
        if (auto* arrow = qobject_cast<AnnotateArrow*>(m_PausedItem))
            arrow->handleStartTracking();
}
