/*
 * Sets the plain format before the text, so QLabel does not guess at markup.
 */
#include "widgets/OutsideTextLabel.h"

OutsideTextLabel::OutsideTextLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}
