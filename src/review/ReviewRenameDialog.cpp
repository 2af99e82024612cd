#include "review/ReviewRenameDialog.h"

#include "dialogs/BoxHold.h"
#include "input/BaseLineEdit.h"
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

QFileInfo ReviewRenameDialog::getNewFileInfo() const
{
    if (!m_lineEdit)
        return QFileInfo();
    const QString text = m_lineEdit->text();
    // Refused: no name at all, a name the browser would hide, a path.
    if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('.')) || text.contains(QLatin1Char('/')) ||
        text.contains(QChar(0)))
        return QFileInfo();
    const QString name = QStringLiteral("%1.%2").arg(text, m_fileInfo.suffix());
    return QFileInfo(QDir(m_fileInfo.absolutePath()).filePath(name));
}

QFileInfo ReviewRenameDialog::show(const QFileInfo& file, QWidget* parent)
{
    QPointer<ReviewRenameDialog> dialog = new ReviewRenameDialog(file, parent);
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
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
            result = dialog->getNewFileInfo();
        dialog->deleteLater();
    }
    return result;
}
