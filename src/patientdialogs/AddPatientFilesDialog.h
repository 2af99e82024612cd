// Moves recordings and stills picked anywhere in the user's folder into the
// folder of a patient chosen by owner and name. The patient's fields are
// first written into the picked media (a failed rewrite puts back what it
// wrote and moves nothing); only then are the files moved. Files of other
// kinds picked with them (the idle sidecars, PNG images) carry no metadata
// and are moved as they are. A file from a day's folder ("yyyyMMdd") goes
// into the day's folder of the same name below the patient's folder.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QVector>

class BaseComboBox;
class BasePushButton;
class FileSystemTreeView;
class GridNavigationController;
class MediaMetadataUpdateDialog;
class PatientDatabaseManager;
class TransferFilesDialog;

class AddPatientFilesDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Add Files";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::FullScreen;

    AddPatientFilesDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ~AddPatientFilesDialog() override;

    void setAllPatientList(const QVector<QHash<QString, QVariant>>& list);
    // Both boxes read their items from the database instead of a list, a
    // window at a time: the first on a refill, the next as the operator
    // nears the last one read, so that no key waits on the whole herd.
    void setPatientDatabase(PatientDatabaseManager* database);
    void setOwnerBox();
    void setPatientBox();
    void setupNavGrid();

    void handleDirectory(const QString& path);
    void handleFile(const QString& path);
    void updateHighlight(const QString& path, const bool& highlighted);
    void pruneHighlightedDirectoriesWithoutFiles();
    void clearHighlightedFiles();
    QStringList getHighlightedFilesPath() const;
    QSet<QString> highlightedPaths() const { return m_Highlighted; }

    bool isDateFolderName(const QString& name) const;
    QString getDestinationBasePath(const QDir& patientDir) const;
    bool buildFileToDestinationPathMap(const QStringList& files, const QString& basePath,
                                       QHash<QString, QString>& destinationByFile, QStringList& createdDirs);
    void buildTransferPathLists(const QStringList& files, const QHash<QString, QString>& destinationByFile,
                                QStringList& sources, QStringList& destinations) const;
    void startTransferFilesDialog(const QStringList& sources, const QStringList& destinations,
                                  const QStringList& movedFiles, const QString& patientName, const QString& ownerName);

    FileSystemTreeView* fileTree() const { return m_FileTree; }
    BaseComboBox* ownerBox() const { return m_OwnerBox; }
    BaseComboBox* patientBox() const { return m_PatientBox; }
    MediaMetadataUpdateDialog* metadataDialog() const;
    TransferFilesDialog* transferDialog() const;

private slots:
    void handleSelectedFiles(const QString& filePath);
    void moveButtonClicked();
    void moveFilesComplete(bool success, const QStringList& movedFiles, const QString& patientName,
                           const QString& ownerName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void popButtonBar();
    void fetchMoreOwners();
    void fetchMorePatients();
    void fetchWhenNearTheEnd(BaseComboBox* box);
    void rollBack(QStringList& createdDirs);

    FileSystemTreeView* m_FileTree;
    QSet<QString> m_Highlighted;
    BaseComboBox* m_PatientBox;
    BaseComboBox* m_OwnerBox;
    BasePushButton* m_MoveButton;
    QVector<QHash<QString, QVariant>> m_Patients;
    QPointer<MediaMetadataUpdateDialog> m_MetadataDialog;
    QPointer<TransferFilesDialog> m_TransferDialog;
    QWidget* m_MainWindow = nullptr;
    bool m_BarPushed = false;
    GridNavigationController* m_NavGrid;
    QPointer<PatientDatabaseManager> m_Database;
    qint64 m_LastOwnerKey = 0;
    qint64 m_LastPatientKey = 0;
    bool m_MoreOwners = false;
    bool m_MorePatients = false;
    bool m_FetchingOwners = false;
    bool m_FetchingPatients = false;
};
