// Asks for a new name of one file of the review browser: its name without
// the suffix in a line edit whose keyboard opens at once. The answer is the
// new file in the same folder with the old suffix; a name that is empty,
// hidden (starting with a dot) or holds a path separator is no answer.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QFileInfo>

class BaseLineEdit;
class BasePushButton;

class ReviewRenameDialog : public BaseDialog {
    Q_OBJECT

public:
    ReviewRenameDialog(const QFileInfo& file, QWidget* parent);

    QFileInfo getNewFileInfo() const;
    BaseLineEdit* lineEdit() const { return m_lineEdit; }
    // Runs the dialog to its end: the new file, or an empty QFileInfo when
    // the user did not confirm a usable name.
    static QFileInfo show(const QFileInfo& file, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFileInfo m_fileInfo;
    BaseLineEdit* m_lineEdit;
};
