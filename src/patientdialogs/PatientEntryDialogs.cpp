/*
 * Builds the two patient forms on the fields of BasePatientDialog and gives each form one command
 * button. During construction the button is made first, then the signals are connected, then the
 * navigation grid is put together from the base's field rows plus rows for weight, command and
 * back. A click refreshes the age, gathers the fields and emits them in a signal; storing them is
 * left to whoever is connected.
 */
#include "patientdialogs/PatientEntryDialogs.h"

#include "dialogs/StaticMessageBox.h"
#include "input/BaseLineEdit.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QGridLayout>

namespace {

// The one command button below the form, the age shown but never typed.
BasePushButton* addCommand(BasePatientDialog* dialog, QVBoxLayout* layout, BaseLineEdit* age, const QString& text)
{
    auto* button = new BasePushButton(text, dialog);
    auto* row = new QGridLayout;
    row->addWidget(button, 0, 0);
    layout->addLayout(row);
    layout->addStretch(1);
    BasePatientDialog::showOnly(age);
    dialog->updateTabOrder({button});
    return button;
}

} // namespace

CreatePatientDialog::CreatePatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BasePatientDialog(title, type, parent)
    , m_CreateButton(addCommand(this, m_MainLayout, m_Age, QStringLiteral("Create")))
{
    connect(m_CreateButton, &QPushButton::clicked, this, &CreatePatientDialog::createButtonClicked);
    connect(m_Birthdate, &QDateTimeEdit::dateTimeChanged, this, &BasePatientDialog::updateAgeEdit);
    // The button must exist by now, as the grid takes its pointer. Called from this constructor,
    // the virtual call reaches this class's version; from the base constructor it would not.
    setupNavGrid();
}

void CreatePatientDialog::setupNavGrid()
{
    QVector<QVector<QWidget*>> grid = buildFieldRows();
    grid.append(QVector<QWidget*>{m_WeightKg, nullptr, nullptr, nullptr});
    // A row has four cells: repeating the button puts it in every column, where the weight row
    // leaves three empty.
    grid.append(QVector<QWidget*>{m_CreateButton, m_CreateButton, m_CreateButton, m_CreateButton});
    QWidget* back = getBackButton();
    grid.append(QVector<QWidget*>{back, back, back, back});
    finalizeNavGrid(grid);
}

void CreatePatientDialog::createButtonClicked()
{
    // Trimming serves the test alone: a name of three spaces counts as blank. With both fields
    // blank only this message appears, since the method returns before the owner test.
    if (m_Patient->text().trimmed().isEmpty()) {
        StaticMessageBox::showCritical(QStringLiteral("Cannot Create Patient"),
                                       QStringLiteral("Patient name cannot be blank."), this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    if (m_Owner->text().trimmed().isEmpty()) {
        StaticMessageBox::showCritical(QStringLiteral("Cannot Create Patient"),
                                       QStringLiteral("Owner name cannot be blank."), this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    updateAgeEdit();
    emit insertNewPatient(getAllFields());
}

EditPatientDialog::EditPatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BasePatientDialog(title, type, parent)
    , m_EditButton(addCommand(this, m_MainLayout, m_Age, QStringLiteral("Edit")))
{
    connect(m_EditButton, &QPushButton::clicked, this, &EditPatientDialog::editButtonClicked);
    connect(m_Birthdate, &QDateTimeEdit::dateTimeChanged, this, &BasePatientDialog::updateAgeEdit);
    setupNavGrid();
}

void EditPatientDialog::setupNavGrid()
{
    QVector<QVector<QWidget*>> grid = buildFieldRows();
    grid.append(QVector<QWidget*>{m_WeightKg, nullptr, nullptr, nullptr});
    grid.append(QVector<QWidget*>{m_EditButton, m_EditButton, m_EditButton, m_EditButton});
    QWidget* back = getBackButton();
    grid.append(QVector<QWidget*>{back, back, back, back});
    finalizeNavGrid(grid);
}

void EditPatientDialog::editButtonClicked()
{
    // The refresh comes before getAllFields so that the fields are read after it.
    updateAgeEdit();
    emit editPatient(getAllFields());
}
