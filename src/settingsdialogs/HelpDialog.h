// The paged help viewer the help state shows over the whole screen.
//
// Partial: a page of text that Freeze (Escape) closes, which is what the
// help state relies on (closing emits finished(int)); the pages and their
// navigation come with the settings and help dialogs.
#pragma once

#include <QDialog>

class HelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);
};
