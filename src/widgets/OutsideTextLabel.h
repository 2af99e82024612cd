// The kit's one rule for text that comes from outside the unit (a phone, a
// server, a peer on the network): it is shown as it stands, as plain text,
// never read as markup, so no peer can style, size or colour what the
// operator reads. A label that shows such text is an OutsideTextLabel; a
// label of the unit's own texts stays a QLabel.
#pragma once

#include <QLabel>

class OutsideTextLabel : public QLabel {
    Q_OBJECT

public:
    explicit OutsideTextLabel(const QString& text = QString(), QWidget* parent = nullptr);
};
