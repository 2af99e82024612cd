// The saved networks as the daemon listed them when the dialog opened; the
// operator picks one and removes it with "Forget". The dialog closes when
// the last one is gone.
#pragma once

#include "dialogs/BaseDialog.h"

class BaseListWidget;
class QListWidgetItem;

class WifiForgetDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "WiFi Forget";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;
    WifiForgetDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    explicit WifiForgetDialog(QWidget* parent)
        : WifiForgetDialog(QString::fromLatin1(c_Title), c_Type, parent)
    {
    }

    BaseListWidget* list() const { return m_List; }

private slots:
    void setItem(QListWidgetItem* item);
    void forgetItem();

private:
    QListWidgetItem* m_Selected = nullptr; // owned by the list
    BaseListWidget* m_List = nullptr;
};
