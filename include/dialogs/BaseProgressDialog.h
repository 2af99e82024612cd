// Progress of long work: a frameless box with title, message and bar,
// centred over its parent. Freeze cancels it unless it was made
// non-cancellable. updateProgress processes pending events, so a loop on
// the GUI thread keeps the screen and keys alive; an event processed there
// can close and delete the dialog, so owners hold it through QPointer.
#pragma once

#include "dialogs/WindowReturn.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

class BaseProgressDialog : public QDialog {
    Q_OBJECT

public:
    BaseProgressDialog(const QString& title, const QString& message, int minimum, int maximum,
                       QWidget* parent = nullptr);
    BaseProgressDialog(const QString& title, const QString& message, QWidget* parent = nullptr);

    static BaseProgressDialog* progress(const QString& title, const QString& message, int minimum, int maximum);

    // Runs the dialog's loop under a hold (dialogs/BoxHold.h).
    int exec() override;

    void setCancellable(bool cancellable) { m_cancellable = cancellable; }
    bool isCancellable() const { return m_cancellable; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* titleLabel() const { return m_titleLabel; }

signals:
    void cancel();

public slots:
    virtual void updateProgressAndMessage(int val, QString msg);
    virtual void updateProgress(int val);
    virtual void updateMessage(QString msg);
    void setValue(int val) { updateProgress(val); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

    QVBoxLayout* m_mainLayout;
    QFormLayout* m_formLayout;
    QLabel* m_titleLabel;
    QLabel* m_messageLabel;
    QProgressBar* m_progressBar;
    bool m_cancellable = true;
    WindowReturn m_windowReturn;
};

// For unattended long jobs: after the inactivity time ("DeepPowerDownTimeout"
// minutes, 30 s without it) the screen turns black and the message and bar
// jump to a new place every 2 s; any key brings the box back, Freeze
// cancels the job.
class ProgressScreensaverDialog : public BaseProgressDialog {
    Q_OBJECT

public:
    ProgressScreensaverDialog(const QString& title, const QString& message, QWidget* parent = nullptr);
    ~ProgressScreensaverDialog() override;

    bool isScreensaverActive() const { return m_screensaverActive; }
    int screensaverTimeout() const { return m_screensaverTimer->interval(); }

public slots:
    void updateMessage(QString msg) override;
    // The job is done: Freeze now only closes the box, no cancel is reported.
    void finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void startScreensaver();
    void stopScreensaver();
    void handleMovement();

private:
    bool m_screensaverActive = false;
    QTimer* m_screensaverTimer;
    QString m_savedStyleSheet;
    QTimer* m_movementTimer;
    bool m_finished = false;
};
