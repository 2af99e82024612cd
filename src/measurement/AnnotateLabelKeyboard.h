// The full keyboard on which an annotation label's text is typed. When it
// closes it applies the text by how the label came to be edited (a new
// label, one being moved, a placed one getting a new text) and resumes the
// cursor tracking of the item it interrupted.
#pragma once

#include "input/BaseKeyboard.h"

class AnnotateArrow;
class AnnotateLabel;
class BaseAnnotateGraphics;

class AnnotateLabelKeyboard : public FullKeyboard {
    Q_OBJECT

public:
    enum class LabelContext { NewLabel = 0, MovingLabel = 1, PlacedLabel = 2 };

    // In NewLabel the keyboard holds the label until it is placed.
    AnnotateLabelKeyboard(AnnotateLabel* label, AnnotateLabelKeyboard::LabelContext context, const QString& text);
    ~AnnotateLabelKeyboard() override;

    void setPausedTracking(BaseAnnotateGraphics* item, AnnotateArrow* arrow);

signals:
    void notifyLabelPlaced(AnnotateLabel* label);
    void notifyClosed();

private slots:
    void handleFinishedEditing(QString text);
    void handleKeyboardHidden();

private:
    void resumePausedTracking();

    AnnotateLabel* m_Label;
    LabelContext m_Context;
    QString m_OpeningText;
    BaseAnnotateGraphics* m_PausedItem = nullptr;
    AnnotateArrow* m_PausedArrow = nullptr;
    bool m_Finished = false;
};
