// The review browser the review state shows over the frozen image: the
// media files of the user's folder, the USB stick or the AI data folder,
// a preview of the current file (stills frozen, clips looped, muted), and
// the actions that open files for replay, export them to the stick, delete
// and rename them (a recording's idle sidecar, "<clip>.mp4.bin", goes with
// it). It hosts the two replay settings and the stick's eject. On the Pro
// the soft keys carry Open, Export and Delete for all files or the
// selection; the review state pops that list when it is left.
#pragma once

#include "core/SystemEvents.h"
#include "pages/SettingsBaseDialog.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QStateMachine>
#include <QTimer>
#include <QUrl>

class BasePushButton;
class LabelBanner;
class PreviewVideoWidget;
class QRadioButton;
class ReviewDialogPopupMenu;
class ReviewFileModel;
class UsbWatcher;

class ReviewDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Review";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;

    explicit ReviewDialog(QWidget* parent);
    ReviewDialog(const QString& title, QWidget* parent);
    ReviewDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ~ReviewDialog() override;

    // The machine the replay requests go to.
    void setStateMachine(QStateMachine* fsm) { m_fsm = fsm; }
    // Posts the replay of `files` in `mode` to the state machine.
    void openMedia(const QStringList& files,
                   EnterReplayEvent::PlaybackMode mode = EnterReplayEvent::PlaybackMode::Normal);

    QList<QFileInfo> includeSidecars(const QList<QFileInfo>& files) const;
    void updateButtonBarState();
    // The playback mode an Open replays in (debug mode, workflow, AI model).
    EnterReplayEvent::PlaybackMode choosePlaybackMode() const;

    ReviewFileModel* model() const { return m_model; }
    ReviewDialogPopupMenu* popupMenu() const { return m_popupMenu; }
    // Null until the preview's elements are loaded, off the GUI thread.
    QMediaPlayer* player() const { return m_player; }
    PreviewVideoWidget* previewWidget() const { return m_videoWidget; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QUrl previewUrl() const { return m_previewUrl; }
    bool isPreviewActive() const { return m_previewActive; }
    QRadioButton* usbButton() const { return m_usbButton; }
    QRadioButton* localButton() const { return m_localButton; }
    QRadioButton* aiButton() const { return m_aiButton; }
    BasePushButton* ejectButton() const { return m_ejectButton; }
    QAction* openAllAction() const { return m_openAllAction; }
    QAction* exportAllAction() const { return m_exportAllAction; }
    QAction* deleteAllAction() const { return m_deleteAllAction; }
    // The media source a file is previewed with; invalid for a kind the
    // preview does not show.
    static QUrl previewSource(const QFileInfo& file);

public slots:
    void handleCurrentChanged(const QFileInfo& current, const QFileInfo& previous = QFileInfo());
    void stopPreview();
    void playNext();
    void openFiles(const QList<QFileInfo>& files);
    void askDeleteFiles(const QList<QFileInfo>& files, bool all);
    void deleteFiles(const QList<QFileInfo>& files);
    void exportFiles(const QList<QFileInfo>& files);
    void renameFile(const QFileInfo& file);

private slots:
    void handleUsbStateChange(bool attached);
    void handlePreviewStatusChanged(QMediaPlayer::MediaStatus status);
    void handlePreviewError(QMediaPlayer::Error error);
    void handleRootPathChanged(const QString& path);
    void prepareUsbEject();
    void changeToUserDir();
    void changeToUsbDir();
    void changeToAiDir();
    void handleOpenAction();
    void handleExportAction();
    void handleDeleteAction();
    void handleSelectionChanged(const QFileInfoList& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleKeyEvent(QObject* watched, QKeyEvent* event);
    bool handleFocusInEvent(QObject* watched, QFocusEvent* event);
    bool handleFocusOutEvent(QObject* watched, QFocusEvent* event);
    void focusTo(QWidget* widget);
    // The muted preview player on the dialog's widget; made once.
    void makePlayer();

    QWidget* m_mainWindow = nullptr;
    QPointer<QStateMachine> m_fsm;
    UsbWatcher* m_usbWatcher = nullptr;
    QMediaPlayer* m_player = nullptr;
    PreviewVideoWidget* m_videoWidget = nullptr;
    ReviewFileModel* m_model = nullptr;
    QWidget* m_view = nullptr;
    QRadioButton* m_usbButton = nullptr;
    QRadioButton* m_localButton = nullptr;
    QRadioButton* m_aiButton = nullptr;
    BasePushButton* m_ejectButton = nullptr;
    QWidget* m_leftPanel = nullptr;
    ReviewDialogPopupMenu* m_popupMenu = nullptr;
    QAction* m_openAllAction = nullptr;
    QAction* m_exportAllAction = nullptr;
    QAction* m_deleteAllAction = nullptr;
    LabelBanner* m_banner = nullptr;
    QUrl m_previewUrl;
    QLabel* m_messageLabel = nullptr;
    QTimer* m_previewTimer = nullptr;
    bool m_previewActive = false;
    bool m_ejectPending = false;
    bool m_barPushed = false;
    QWidget* m_statusCheckBox = nullptr;
    QWidget* m_durationSlider = nullptr;
};
