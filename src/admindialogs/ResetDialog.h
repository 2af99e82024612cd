// The destructive resets in one column: all settings to their defaults
// (on a worker thread under a notice, then a restart), the current user's
// scan settings, each workflow's stored data, and the full system reset by
// the maintenance image after an optional backup to the stick. Every reset
// asks before it acts, "Reset All Settings" too: it is the button that holds
// the focus when the dialog opens.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QObject>
#include <QString>

class BaseMessageBox;
struct WorkflowResetInfo;

class ResetAllWorker : public QObject {
    Q_OBJECT

public:
    ResetAllWorker() = default;

signals:
    void done(bool ok);
    void finished();

public slots:
    void resetAll();
};

class ResetUserWorker : public QObject {
    Q_OBJECT

public:
    explicit ResetUserWorker(const QString& userName)
        : m_userName(userName)
    {
    }

signals:
    void done(bool ok, QString userName);
    void finished();

public slots:
    void resetUser();

private:
    QString m_userName;
};

class ResetDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Reset";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;

    ResetDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ResetDialog(const QString& title, QWidget* parent);
    explicit ResetDialog(QWidget* parent);
    ~ResetDialog() override;

    void resetWorkflowData(const WorkflowResetInfo& info);

protected slots:
    void resetCurrentUser();
    void resetAll();
    void resetScan();
    void resetUserDone(bool ok, QString userName);
    void resetAllDone(bool ok);
    void resetSystem();
    void createBackup();
    void rebootMaintenance();

private:
    BaseMessageBox* m_progressBox = nullptr;
};
