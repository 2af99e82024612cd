// What the widget kit and the signal bridge ask of the shell beyond the
// window itself: the power operations (KitPower, through the signal
// bridge), the settings menu's dialogs and USB operations that live above
// the kit (KitAdministration), and the application side of a power
// operation (PowerHost: its message box, the orderly stop, the report of a
// command that could not be started); the kit's beeps and pointer.
#pragma once

#include "admindialogs/RestoreOperations.h"
#include "catalogues/AiSettingsFactory.h"
#include "cloud/UploadJobUi.h"
#include "fileoperations/FileJobUi.h"
#include "sighandler/SigHandler.h"
#include "widgets/KitServices.h"

#include <QDialog>
#include <QPointer>

class MainWindow;
class ShellServices;

// The restore dialog's view of the file operations' restore, which runs 7z.
class ShellRestoreOperations : public RestoreOperations {
public:
    QString refusalToStart() override;
    QString detectExtractDir(const QString& archive) override;
    bool archiveHasKerlindStore(const QString& archive) override;
    int execute(const QString& archive, const QString& extractDir, QString& error) override;
};

class ShellAdministration : public KitPower,
                            public KitAdministration,
                            public KitSounds,
                            public KitCursor,
                            public PowerHost {
public:
    // Hands the restore dialog the file operations' restore while it lives.
    ShellAdministration(MainWindow* window, ShellServices& services);
    ~ShellAdministration() override;

    // KitPower
    void shutdown() override;
    void maintenanceReboot() override;

    // KitAdministration
    QAction* createDialogAction(const QString& entry, QWidget* dialogParent, QObject* owner) override;
    QAction* createBluetoothRelayAction(QObject* owner, QWidget* dialogParent) override;
    QString usbMountPoint() override;
    bool checkBackupSpace() override;
    bool backup(const QString& sourceDir, QString& errorText) override;
    bool exportLogs() override;

    // KitSounds
    void beepSuccess(bool force) override;
    void beepWarning(bool force) override;
    void beepCritical(bool force) override;

    // KitCursor: the variant's cursor-mode stack.
    void pushVisible() override;
    void restore() override;

    // PowerHost
    void showPowerMessage(const QString& title, const QString& text) override;
    void prepareForShutdown() override;
    // In place of the shutdown message: the unit is not going down.
    void reportPowerFailure(const QString& title, const QString& text) override;

private:
    MainWindow* m_Window;
    ShellServices& m_Services;
    ShellRestoreOperations m_Restore;
    QPointer<QDialog> m_PowerMessage; // deletes itself when closed
};

// What the file jobs, the upload job and the USB watcher show, through the
// kit: the progress dialogs, the message boxes, the overwrite question and
// the toasts.
class ShellFileJobUi : public FileJobUi, public UploadJobUi {
public:
    explicit ShellFileJobUi(QWidget* window);

    // The screen-saving progress dialog of an unattended upload.
    std::unique_ptr<UploadProgress> progress(const QString& title, QWidget* parent) override;

    std::unique_ptr<FileJobProgress> progress(const QString& title, const QString& message, QWidget* parent,
                                              int width) override;
    Answer askOverwrite(const QString& title, const QString& text, QWidget* parent) override;
    void warningOk(const QString& title, const QString& text) override;
    void criticalOk(const QString& title, const QString& text) override;
    QPointer<QObject> toast(const QString& text, int msecs) override;
    void closeToast(QObject* toast) override;

private:
    QWidget* m_Window;
};

// The AI catalogue's view of the shell's services: the model switch. It
// also relays the workflow manager's ownership of the model, which the
// composition hands the catalogue.
class ShellAiCatalogueHost : public AiCatalogueHost {
public:
    // Follows the workflow manager's ownership of the model from here on.
    explicit ShellAiCatalogueHost(ShellServices& services);

    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override;
    KelbryModelOwner* modelOwner() { return &m_ModelOwner; }

private:
    ShellServices& m_Services;
    // Relays the workflow manager's notifyKelbryModelOwned.
    KelbryModelOwner m_ModelOwner;
};
