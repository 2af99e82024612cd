// The patients: the patient form over a table of patients that the form
// filters as it is filled in. Start and End begin and end the exam of the
// chosen patient (its row highlighted), Create and Edit open their dialogs,
// Delete removes the chosen patient, Add Files moves recordings into a
// patient's folder. On the Pro the five commands sit on the soft keys.
//
// Start, Edit and Delete act on the chosen patient only while the table
// lists it: a search that drops its row drops the choice.
#pragma once

#include "patientdialogs/AddPatientFilesDialog.h"
#include "patientdialogs/BasePatientDialog.h"
#include "patientdialogs/PatientEntryDialogs.h"

#include <QPointer>

#include <functional>

class BasePushButton;
class PatientDatabaseManager;
class StandardTreeView;

class PatientDatabaseDialog : public BasePatientDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Patient Database";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;

    PatientDatabaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    explicit PatientDatabaseDialog(QWidget* parent);
    ~PatientDatabaseDialog() override;

    StandardTreeView* table() const { return m_Table; }
    CreatePatientDialog* createDialog() const { return m_CreateDialog; }
    EditPatientDialog* editDialog() const { return m_EditDialog; }
    AddPatientFilesDialog* addFilesDialog() const { return m_AddFilesDialog; }
    bool usesButtonBar() const { return m_UsesBar; }

public slots:
    void handleClearButtonClicked();
    void handleAddFilesButtonClicked();
    void handleCreateButtonClicked();
    void handleInsertNewPatient(const QHash<QString, QVariant>& record);
    void handleEditButtonClicked();
    void handleEditPatient(const QHash<QString, QVariant>& record);
    void handleSelectedRow(const QHash<QString, QVariant>& row);
    void handleUpdateFields();
    void handleDeleteButtonClicked();
    void handleStartButtonClicked();
    void handleEndButtonClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    void setupNavGrid() override;

private:
    void popButtonBar();
    void highlightTableItem(const QString& keyId);
    void clearHighlightTableItem();
    void restorePatientDatabaseFocus();
    void showChildDialog(BaseDialog* child);
    // The table shows these rows and no more to read.
    void fillTable(const QVector<QHash<QString, QVariant>>& rows);
    // The table shows the first window of the patients matching criteria
    // and the age filter; later windows come as the operator scrolls.
    void showSearch(const QHash<QString, QVariant>& criteria, const QString& age);
    void fetchMoreRows();
    // Fills or empties the form as one change: no field on the way starts
    // a search of its own; the caller shows the list the form ends with.
    void changeFormAtOnce(const std::function<void()>& change);
    void fetchMoreWhenNearTheEnd();
    void highlightExam();
    // The chosen patient's key when the table lists its row, else empty.
    QString shownSelectedKey() const;
    bool hasManager() const;

    StandardTreeView* m_Table;
    BasePushButton* m_StartButton;
    BasePushButton* m_CreateButton;
    BasePushButton* m_EditButton;
    BasePushButton* m_DeleteButton;
    BasePushButton* m_EndButton;
    BasePushButton* m_ClearButton;
    BasePushButton* m_AddFilesButton;
    bool m_UsesBar = false;
    bool m_BarPushed = false;
    QList<QAction*> m_BarActions; // the list pushed on the bar, owned there until popped
    PatientDatabaseManager* m_Patients = nullptr;
    QPointer<CreatePatientDialog> m_CreateDialog;
    QPointer<EditPatientDialog> m_EditDialog;
    QPointer<AddPatientFilesDialog> m_AddFilesDialog;
    // The rows shown, by keyId, and the search they came from: the table
    // holds a window of the matches, read from the database as it scrolls.
    QHash<QString, QHash<QString, QVariant>> m_ShownRows;
    QHash<QString, QVariant> m_Criteria;
    QString m_AgeFilter;
    qint64 m_LastKey = 0;
    bool m_MoreRows = false;
    quint64 m_SearchGeneration = 0; // a read left for the next turn belongs to this search
};
