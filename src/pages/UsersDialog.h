// The user folders of the unit: each user owns one folder directly under
// the users directory. The dialog lists them, makes one from a typed name
// and deletes one after asking; "archive data" keeps the folder under a
// hidden name, so the user leaves the lists for good but the data stay.
#pragma once

#include "dialogs/BaseDialog.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "widgets/KeypadButtons.h"

class UsersDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Users";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;
    UsersDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);
    explicit UsersDialog(QWidget* parent = nullptr);
    UsersDialog(const QString& title, QWidget* parent);

    void getUserList();
    QStringList userList() const { return m_userList; }
    // The prefix of an archived user's folder; hidden, so never listed.
    static QString archivePrefix() { return QStringLiteral(".archived-"); }

signals:
    void updateList();
    // A folder could not be removed or archived.
    void deleteFailed(const QString& user);

protected slots:
    void deleteUser(QString user);
    void createUser(QString user);
    void updateUserList();

private:
    void confirmDelete();
    void forget(const QString& user);
    bool removeFolder(const QString& user);
    bool archiveFolder(const QString& user);

    BaseLineEdit* m_userNameEdit;
    BasePushButton* m_createButton;
    BaseComboBox* m_userSelect;
    BaseComboBox* m_userDelete;
    BasePushButton* m_deleteButton;
    QStringList m_userList;
};

// Two keyboard-bound fields for a patient ID and a tag.
class SetIDDialog : public BaseDialog {
    Q_OBJECT

public:
    SetIDDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);
};
