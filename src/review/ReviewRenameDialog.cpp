#include "review/ReviewRenameDialog.h"

#include "dialogs/BoxHold.h"
#include "input/BaseLineEdit.h"
#include "settings/SafeName.h"
#include "widgets/KeypadButtons.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPointer>

ReviewRenameDialog::ReviewRenameDialog(const QFileInfo& file, QWidget* parent)
    : BaseDialog(QStringLiteral("Rename"), BaseDialog::Centered, parent, true)
    , m_fileInfo(file)
    , m_lineEdit(new BaseLineEdit(file.completeBaseName(), this))
{
    setObjectName(QStringLiteral("ReviewRenameDialog"));
    setBackButtonVisible(false);
    setStyleSheet(QStringLiteral("ReviewRenameDialog {border: 1px solid black;border-top-right-radius: "
                                 "5px;border-top-left-radius: 5px}background: #666"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* form = new QFormLayout;
    auto* label = new QLabel(QStringLiteral("Filename:"), this);
    m_lineEdit->setLabel(label);
    // Wide enough for a recording's generated name.
    m_lineEdit->setMinimumWidth(420);
    form->addRow(label, m_lineEdit);
    auto* ok = new BasePushButton(QStringLiteral("Ok"), this);
    auto* cancel = new BasePushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(5, 5, 5, 5);
    column->addLayout(form);
    column->addLayout(buttons);
    addToContentLayout(column);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ReviewRenameDialog::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    m_lineEdit->setFocus(Qt::TabFocusReason);
    QCoreApplication::postEvent(m_lineEdit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
}

QFileInfo ReviewRenameDialog::getNewFileInfo(QString* why) const
{
    if (why)
        why->clear();
    if (!m_lineEdit)
        return QFileInfo();
    const QString text = m_lineEdit->text();
    const QString name = QStringLiteral("%1.%2").arg(text, m_fileInfo.suffix());
    // Refused: no name at all, a name the browser would hide, anything but
    // a plain name. The name is joined to the folder by hand: the folder's
    // filePath hands a name that begins with ':' back as it stands, a
    // resource path that a rename takes to the program's working folder.
    QString reason;
    if (text.trimmed().isEmpty())
        reason = QStringLiteral("The new name is empty.");
    else if (text.startsWith(QLatin1Char('.')))
        reason = QStringLiteral("The name %1 begins with a dot, which would hide the file.").arg(name);
    else if (!Quellmar::isSafeFileName(name, &reason))
        reason = QStringLiteral("The name %1 is not a plain file name: %2.").arg(name, reason);
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return QFileInfo();
    }
    return QFileInfo(m_fileInfo.absolutePath() + QLatin1Char('/') + name);
}

namespace {

// Ends the loop when the dialog is hidden.
class DialogGone : public QObject {
public:
    DialogGone(QWidget* dialog, QEventLoop* loop)
        : m_Loop(loop)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_Loop->quit();
        return false;
    }

private:
    QEventLoop* m_Loop;
};

} // namespace

QFileInfo ReviewRenameDialog::show(const QFileInfo& file, QWidget* parent, QString* why)
{
    QPointer<ReviewRenameDialog> dialog = new ReviewRenameDialog(file, parent);
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    // As QDialog::exec's own loop does, this one ends when the dialog is
    // hidden or goes, not only when it is answered: hidden with Review
    // (the menu mode's end closes Review first, which hides the dialog over
    // it, and a close of a hidden dialog answers nothing), the loop would
    // run on for good and hold Review's delete and every key.
    DialogGone gone(dialog, &loop);
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    {
        const BoxHold hold;
        dialog->QDialog::show();
        loop.exec();
    }
    QFileInfo result;
    // The parent owns the dialog; it goes once the caller is back in the
    // event loop, or with the parent should that go first.
    if (dialog) {
        if (dialog->result() == QDialog::Accepted)
            result = dialog->getNewFileInfo(why);
        dialog->deleteLater();
    }
    return result;
}
