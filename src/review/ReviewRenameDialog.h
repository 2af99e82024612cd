// Asks for a new name of one file of the review browser: its name without
// the suffix in a line edit whose keyboard opens at once. The answer is the
// new file in the same folder with the old suffix; a name that is empty,
// hidden (starting with a dot) or not a plain file name (a path separator,
// a leading ':' that Qt reads as a resource path, a control character) is
// no answer, and `why` then says why in a sentence for the user.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QFileInfo>

class BaseLineEdit;
class BasePushButton;

class ReviewRenameDialog : public BaseDialog {
    Q_OBJECT

public:
    ReviewRenameDialog(const QFileInfo& file, QWidget* parent);

    QFileInfo getNewFileInfo(QString* why = nullptr) const;
    BaseLineEdit* lineEdit() const { return m_lineEdit; }
    // Runs the dialog to its end: the new file, or an empty QFileInfo when
    // the user did not confirm a usable name (`why` set when the name was
    // refused, empty when the user cancelled).
    static QFileInfo show(const QFileInfo& file, QWidget* parent, QString* why = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFileInfo m_fileInfo;
    BaseLineEdit* m_lineEdit;
};
