/*
 * Keeps two combo boxes in step with the folders under the users directory. Creating makes the
 * folder first and then adds the name to both boxes; deleting asks first, then drops the name from
 * both and removes or renames the folder. isSafeUser() guards the names that reach the disk,
 * because they are joined to the users directory to form a path. A failed delete or archive is
 * logged, shown as a toast and reported through deleteFailed.
 */
#include "pages/UsersDialog.h"

#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "utilities/SafeProcess.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitServices.h"

#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>

#include <algorithm>

namespace {

QFrame* line(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    return frame;
}

// One folder name directly under the users directory, nothing else.
bool isSafeUser(const QString& user)
{
    // Refusing a leading dot also keeps a typed name from looking like an archived folder, which
    // starts with archivePrefix(). The text in why is not used; only the verdict counts.
    QString why;
    return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
        !user.startsWith(QLatin1Char('.')) && Quellmar::isSafeFileName(user, &why);
}

} // namespace

UsersDialog::UsersDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(title);
    setContentsMargins(0, 0, 0, 10);
    setFixedSize(300, 170);
    setStyleSheet(QStringLiteral("background-color: #444"));
    // Must run before the combo boxes are made, since both are filled from m_userList.
    getUserList();

    m_userNameEdit = new BaseLineEdit(QStringLiteral("Set Username"), this);
    m_createButton = new BasePushButton(QStringLiteral("Create User"), this);
    m_userSelect = new BaseComboBox(QStringLiteral("UserSelect"), m_userList, this);
    m_userDelete = new BaseComboBox(QStringLiteral("UserDelete"), m_userList, this);
    m_deleteButton = new BasePushButton(QStringLiteral("Delete User"), this);
    auto* createLabel = new QLabel(QStringLiteral("Create User"), this);
    auto* deleteLabel = new QLabel(QStringLiteral("Delete User"), this);
    createLabel->setAlignment(Qt::AlignVCenter);
    deleteLabel->setAlignment(Qt::AlignVCenter);

    auto* form = new QFormLayout;
    auto* createRow = new QWidget(this);
    auto* createBox = new QHBoxLayout(createRow);
    createBox->setContentsMargins(0, 0, 0, 0);
    createBox->addWidget(m_userNameEdit);
    createBox->addWidget(m_createButton);
    form->addRow(createLabel, createRow);
    form->addRow(line(this));
    form->addRow(QStringLiteral("Select User"), m_userSelect);
    form->addRow(line(this));
    auto* deleteRow = new QWidget(this);
    auto* deleteBox = new QHBoxLayout(deleteRow);
    deleteBox->setContentsMargins(0, 0, 0, 0);
    deleteBox->addWidget(m_userDelete);
    deleteBox->addWidget(m_deleteButton);
    form->addRow(deleteLabel, deleteRow);
    addToContentLayout(form);
    // At least 300 by 170, grown to what the rows need in the kit's large
    // type, so no row is clipped.
    setMinimumSize(0, 0);
    // The setFixedSize() call at the top pinned both the minimum and the maximum, so both are
    // released before the final size is set. expandedTo() takes the larger value per direction: a
    // hint of 420 by 150 gives 420 by 170.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint().expandedTo(QSize(300, 170)));
    setTabOrder(m_userNameEdit, m_createButton);
    setTabOrder(m_createButton, m_userSelect);
    setTabOrder(m_userSelect, m_userDelete);
    setTabOrder(m_userDelete, m_deleteButton);
    if (m_backButton)
        setTabOrder(m_deleteButton, m_backButton);

    connect(m_createButton, &QPushButton::clicked, this, [this] { createUser(m_userNameEdit->text()); });
    connect(m_userSelect, &QComboBox::currentTextChanged, this, [](const QString&) {});
    connect(this, &UsersDialog::updateList, this, &UsersDialog::updateUserList);
    connect(m_deleteButton, &QPushButton::clicked, this, &UsersDialog::confirmDelete);
}

void UsersDialog::getUserList()
{
    const QDir users(Settings::usersDirPath());
    // Takes folders only, in whatever order the file system gives them. Names with a leading dot
    // are then dropped, which is what keeps archived users out of the lists.
    m_userList = users.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    m_userList.erase(std::remove_if(m_userList.begin(), m_userList.end(),
                                    [](const QString& name) { return name.startsWith(QLatin1Char('.')); }),
                     m_userList.end());
}

void UsersDialog::createUser(QString user)
{
    const QDir users(Settings::usersDirPath());
    // An empty name ends here together with a taken one. The check for a taken name matters
    // because mkpath() also returns true for a folder that already exists, which would add the
    // name to the boxes twice.
    if (users.exists(user) || user.isEmpty()) {
        LOGW << "Folder already exists!";
    } else if (!isSafeUser(user)) {
        LOGW << "Not a user name: " << user;
    } else if (users.mkpath(user)) {
        LOGI << "Folder created: " << users.absolutePath() << "/" << user;
        // The boxes are extended by hand because updateUserList() re-reads only m_userList and
        // does not touch them.
        m_userSelect->addItem(user);
        m_userDelete->addItem(user);
        m_userSelect->update();
        m_userDelete->update();
    }
    // Sent whatever the outcome, so m_userList is read from disk again even when no folder was
    // made.
    emit updateList();
}

void UsersDialog::updateUserList()
{
    getUserList();
}

void UsersDialog::deleteUser(QString) { }

void UsersDialog::forget(const QString& user)
{
    m_userDelete->removeItemByString(user);
    m_userSelect->removeItemByString(user);
    m_userDelete->update();
    m_userSelect->update();
}

bool UsersDialog::removeFolder(const QString& user)
{
    // The caller must have passed the name through isSafeUser(): with an empty name this path
    // would be the users directory itself, and the removal below is recursive.
    const QString path = QDir(Settings::usersDirPath()).filePath(user);
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), path}, 30000, 0, false);
    return result.state == SafeProcess::SuccessfulExit;
}

bool UsersDialog::archiveFolder(const QString& user)
{
    QDir users(Settings::usersDirPath());
    // User "anna" becomes ".archived-anna-" followed by fourteen digits of UTC time. The time lets
    // the same name be created and archived again later; rename() returns false if the target
    // already exists.
    const QString archived =
        archivePrefix() + user + QLatin1Char('-') + QDateTime::currentDateTimeUtc().toString("yyyyMMddhhmmss");
    return users.rename(user, archived);
}

void UsersDialog::confirmDelete()
{
    // The name is read once and captured by value, so the answer applies to the user named in the
    // question even if the selection changes while the box is open. show() does not wait, so the
    // work happens in the handlers below. Cancel has no handler and changes nothing.
    const QString user = m_userDelete->currentText();
    BaseMessageBox* box = BaseMessageBox::question(
        QStringLiteral("Delete User Data?"),
        QStringLiteral("Do you want to delete user: <b>") + user.toHtmlEscaped() +
            QStringLiteral("</b> data?<br/><b>Yes</b> - Delete user and data<br/><b>No</b> - Delete user, archive "
                           "data<br/><b>Cancel</b>- Cancel deleting user"),
        {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}, KitServices::Instance()->mainWindow());
    // The question contains markup, which is also why the user name is escaped above.
    box->setRichText();
    // An empty or unsafe name removes nothing, whatever is chosen.
    const bool safe = isSafeUser(user);
    connect(box, &BaseMessageBox::ok, this, [this, user, safe] {
        if (!safe)
            return;
        forget(user);
        // The name has already left both boxes at this point, so a failure has to be announced
        // separately.
        if (!removeFolder(user)) {
            LOGE << "Removing the folder of user " << user << " failed";
            BaseNotifier::toastError(QStringLiteral("Could not delete the data of %1").arg(user), 5000);
            emit deleteFailed(user);
        }
    });
    connect(box, &BaseMessageBox::no, this, [this, user, safe] {
        if (!safe)
            return;
        forget(user);
        if (!archiveFolder(user)) {
            LOGE << "Archiving the folder of user " << user << " failed";
            BaseNotifier::toastError(QStringLiteral("Could not archive the data of %1").arg(user), 5000);
            emit deleteFailed(user);
        }
    });
    box->show();
    box->setFocus(Qt::OtherFocusReason);
    box->adjustSize();
}

SetIDDialog::SetIDDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(title);
    setFixedSize(250, 100);
    setContentsMargins(0, 0, 0, 10);
    setStyleSheet(QStringLiteral("background-color: #444"));
    auto* form = new QFormLayout;
    auto* id = new BaseLineEdit(parent);
    // No member keeps these two fields, so the object names are what findChild() can locate them
    // by.
    id->setObjectName(QStringLiteral("PatientID"));
    auto* tag = new BaseLineEdit(parent);
    tag->setObjectName(QStringLiteral("Tag"));
    form->addRow(QStringLiteral("ID"), id);
    form->addRow(QStringLiteral("Tag"), tag);
    addToContentLayout(form);
}
