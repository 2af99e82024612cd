// The two small patient forms: Create hands a new patient to the patient
// database dialog, Edit the changed fields of the chosen one. Both send the
// whole form as a record; Create refuses a blank name or owner first.
#pragma once

#include "patientdialogs/BasePatientDialog.h"

class BasePushButton;

class CreatePatientDialog : public BasePatientDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Create Patient";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    CreatePatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);

    BasePushButton* button() const { return m_CreateButton; }

signals:
    void insertNewPatient(QVariantHash row);

public slots:
    void createButtonClicked();

protected:
    void setupNavGrid() override;

private:
    BasePushButton* m_CreateButton;
};

class EditPatientDialog : public BasePatientDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Edit Patient";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    EditPatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);

    BasePushButton* button() const { return m_EditButton; }

signals:
    void editPatient(QVariantHash row);

public slots:
    void editButtonClicked();

protected:
    void setupNavGrid() override;

private:
    BasePushButton* m_EditButton;
};
