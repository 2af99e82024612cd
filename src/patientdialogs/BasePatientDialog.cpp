/*
 * Runs the form from one table, m_Fields, which the constructor fills: reading, searching,
 * filling, clearing and tab order all loop over it and choose the accessor by the widget's type.
 * An entry's empty key keeps it out of records, and its searchable flag keeps it out of searches.
 * Once attachChangeFieldsSignal has been called, edits pass through changeFields, which raises
 * m_FieldsChanging and emits updateFields. This class never lowers that flag, so whoever handles
 * the signal must do so before the next edit is announced. Derived dialogs take buildFieldRows,
 * add to it and hand the result to finalizeNavGrid, and call updateTabOrder with their own
 * widgets.
 */
#include "patientdialogs/BasePatientDialog.h"

#include "core/Log.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "settings/Settings.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// The empty first entry means nothing is chosen; clearFields relies on it being at index 0.
// setFields matches these texts exactly, so respelling one stops records that hold the old
// spelling from selecting it.
const QStringList c_SpeciesItems{QString(), "Bovine", "Camelid", "Canine",  "Caprine", "Cervid",
                                 "Equine",  "Feline", "Ovine",   "Porcine", "Other"};
const QStringList c_GenderItems{QString(), "F", "M"};
const QStringList c_NeuteredItems{QString(), "N", "Y"};

} // namespace

QDate BasePatientDialog::notGivenBirthdate()
{
    return QDate(QDate::currentDate().year(), 1, 1);
}

BasePatientDialog::BasePatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
    , m_Patient(new BaseLineEdit(this))
    , m_Owner(new BaseLineEdit(this))
    , m_Species(new BaseComboBox(QStringLiteral("m_Species"), this))
    , m_Gender(new BaseComboBox(QStringLiteral("m_Gender"), this))
    , m_Neutered(new BaseComboBox(QStringLiteral("m_Neutered"), this))
    , m_Birthdate(new BaseDateTimeEdit(notGivenBirthdate(), this))
    , m_Age(new BaseLineEdit(this))
    , m_RFID(new BaseLineEdit(this))
    , m_WeightKg(new BaseLineEdit(this))
    , m_MainLayout(new QVBoxLayout)
    , m_NavGrid(new GridNavigationController(this))
{
    m_Patient->setObjectName(QStringLiteral("m_Patient"));
    m_Owner->setObjectName(QStringLiteral("m_Owner"));
    m_Species->setObjectName(QStringLiteral("m_Species"));
    m_Gender->setObjectName(QStringLiteral("m_Gender"));
    m_Neutered->setObjectName(QStringLiteral("m_Neutered"));
    m_Birthdate->setObjectName(QStringLiteral("m_Birthdate"));
    m_Age->setObjectName(QStringLiteral("m_Age"));
    m_RFID->setObjectName(QStringLiteral("m_RFID"));
    m_WeightKg->setObjectName(QStringLiteral("m_WeightKg"));
    // Kilograms with up to two decimals; letters never reach the record.
    m_WeightKg->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}([.][0-9]{0,2})?")), m_WeightKg));
    // Filling an empty combo box moves its index to 0 and emits currentIndexChanged. No one hears
    // that here, because the change signals are connected separately, in attachChangeFieldsSignal.
    m_Species->addItems(c_SpeciesItems);
    m_Gender->addItems(c_GenderItems);
    m_Neutered->addItems(c_NeuteredItems);

    auto label = [this](const QString& text) { return new QLabel(text, this); };
    QLabel* patientLabel = label(QStringLiteral("Patient"));
    QLabel* ownerLabel = label(QStringLiteral("Owner"));
    QLabel* rfidLabel = label(QStringLiteral("RFID"));
    QLabel* speciesLabel = label(QStringLiteral("Species"));
    QLabel* genderLabel = label(QStringLiteral("Gender"));
    QLabel* neuteredLabel = label(QStringLiteral("Neutered"));
    QLabel* birthLabel = label(QStringLiteral("Birthdate"));
    QLabel* ageLabel = label(QStringLiteral("Age"));
    QLabel* weightLabel = label(QStringLiteral("Weight (kg)"));
    m_Patient->setLabel(patientLabel);
    m_Owner->setLabel(ownerLabel);
    m_RFID->setLabel(rfidLabel);
    m_Species->setLabel(speciesLabel);
    m_Gender->setLabel(genderLabel);
    m_Neutered->setLabel(neuteredLabel);
    m_Age->setLabel(ageLabel);
    m_WeightKg->setLabel(weightLabel);

    auto* grid = new QGridLayout;
    // Labels sit in the even rows with their inputs in the row below. The empty row 6 takes the
    // spare height, so the inputs stay together at the top.
    grid->addWidget(patientLabel, 0, 0);
    grid->addWidget(ownerLabel, 0, 1);
    grid->addWidget(rfidLabel, 0, 2);
    grid->addWidget(speciesLabel, 0, 3);
    grid->addWidget(m_Patient, 1, 0);
    grid->addWidget(m_Owner, 1, 1);
    grid->addWidget(m_RFID, 1, 2);
    grid->addWidget(m_Species, 1, 3);
    grid->addWidget(genderLabel, 2, 0);
    grid->addWidget(neuteredLabel, 2, 1);
    grid->addWidget(birthLabel, 2, 2);
    grid->addWidget(ageLabel, 2, 3);
    grid->addWidget(m_Gender, 3, 0);
    grid->addWidget(m_Neutered, 3, 1);
    grid->addWidget(m_Birthdate, 3, 2);
    grid->addWidget(m_Age, 3, 3);
    grid->addWidget(weightLabel, 4, 0);
    grid->addWidget(m_WeightKg, 5, 0);
    grid->setRowStretch(6, 1);
    m_MainLayout->addLayout(grid);
    addToContentLayout(m_MainLayout);

    using namespace ExamInfoTable;
    // The order here is also the tab order. Age has an empty key because it is derived from the
    // birth date: it is neither read nor filled, yet it is still cleared and can take a tab stop.
    // Weight is part of the record but not a search criterion.
    m_Fields = {{m_Patient, PATIENT_NAME_STRING, true},        {m_Owner, PATIENT_OWNER_STRING, true},
                {m_RFID, PATIENT_RFID_STRING, true},           {m_Species, PATIENT_SPECIES_STRING, true},
                {m_Gender, PATIENT_GENDER_STRING, true},       {m_Neutered, PATIENT_NEUTERED_STRING, true},
                {m_Birthdate, PATIENT_BIRTHDATE_STRING, true}, {m_Age, QString(), true},
                {m_WeightKg, PATIENT_WEIGHT_STRING, false}};
    // Must follow the filling of m_Fields, which it reads.
    updateTabOrder({});
    m_NavGrid->addPassThrough(m_Birthdate, [this](int) { return m_Birthdate->isEditing(); });
    m_Species->setMinimumHeight(m_Patient->height());
    m_Species->setMinimumWidth(200);
    m_Patient->setFocus(Qt::OtherFocusReason);
    m_Patient->setCursorPosition(0);
    // A failed connection is only logged, so the form still opens and the RFID can be typed by
    // hand.
    if (!Settings::Instance()->connectToSetting(SettingName::BluetoothTag, this,
                                                &BasePatientDialog::handleBluetoothTagChanged, true))
        LOGE << "Failed to connect monitor to bluetooth tag";
}

// updateTabOrder skips disabled widgets but keeps a fixed list, so call this before it, or call it
// again afterwards. The text of a disabled box can still be set by code and is still read into
// records.
void BasePatientDialog::showOnly(BaseLineEdit* edit)
{
    edit->setEnabled(false);
    edit->setStyleSheet(QStringLiteral(
        "BaseLineEdit:disabled { background-color: #2b2b2b; color: #d8d8d8; border: 1px solid #5a5a5a; }"));
}

QString BasePatientDialog::birthdateText() const
{
    // With a clock in 2024, 2024-01-01 gives an empty text and 2024-01-02 gives "2024-01-02".
    const QDate date = m_Birthdate->date();
    return date == notGivenBirthdate() ? QString() : date.toString(Qt::ISODate);
}

// Each field with a key gets an entry, even when it is blank, so a caller sees a cleared field as
// an empty text rather than a missing key.
QHash<QString, QVariant> BasePatientDialog::getAllFields() const
{
    QHash<QString, QVariant> fields;
    for (const FieldDescriptor& field : m_Fields) {
        if (field.key.isEmpty())
            continue;
        // The date editor is neither a line edit nor a combo box, so both casts give null and it
        // is recognised by its pointer instead.
        if (auto* edit = qobject_cast<QLineEdit*>(field.widget))
            fields.insert(field.key, edit->text());
        else if (auto* box = qobject_cast<QComboBox*>(field.widget))
            fields.insert(field.key, box->currentText());
        else if (field.widget == m_Birthdate)
            fields.insert(field.key, birthdateText());
        else
            LOGE << "Unsupported widget type for getAllFields:" << field.widget;
    }
    return fields;
}

// Blank fields are left out, so only what was filled in becomes a criterion. With just Species
// "Bovine" and Gender "F" set, the result has two entries; a blank form gives an empty hash.
QHash<QString, QVariant> BasePatientDialog::getSearchFields() const
{
    QHash<QString, QVariant> fields;
    for (const FieldDescriptor& field : m_Fields) {
        if (!field.searchable || field.key.isEmpty())
            continue;
        QString value;
        if (auto* edit = qobject_cast<QLineEdit*>(field.widget))
            value = edit->text();
        else if (auto* box = qobject_cast<QComboBox*>(field.widget))
            value = box->currentText();
        else if (field.widget == m_Birthdate)
            value = birthdateText();
        else
            qWarning() << "Unsupported widget type for getSearchFields:" << field.widget;
        if (!value.isEmpty())
            fields.insert(field.key, value);
    }
    return fields;
}

void BasePatientDialog::setFields(const QHash<QString, QVariant>& fields)
{
    for (const FieldDescriptor& field : m_Fields) {
        if (field.key.isEmpty())
            continue;
        // A key missing from the record yields an invalid variant, whose text is empty; that
        // blanks a line edit.
        const QVariant value = fields.value(field.key);
        if (auto* edit = qobject_cast<QLineEdit*>(field.widget)) {
            edit->setText(value.toString());
        } else if (auto* box = qobject_cast<QComboBox*>(field.widget)) {
            const int index =
                box->findData(value.toString(), Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            // The match is exact and case-sensitive: "Bovine" is found, "bovine" is not, and a
            // text that is not found leaves the current selection alone.
            if (index >= 0)
                box->setCurrentIndex(index);
        } else if (field.widget == m_Birthdate) {
            // Accepts a real date as well as ISO text such as "2021-05-30". If neither gives a
            // valid date, the editor keeps the one it shows.
            QDate date = value.type() == QVariant::Date ? value.toDate() : QDate();
            if (!date.isValid() && !value.toString().isEmpty())
                date = QDate::fromString(value.toString(), Qt::ISODate);
            if (date.isValid())
                m_Birthdate->setDate(date);
        } else {
            LOGE << "Unsupported widget type for setFields:" << field.widget;
        }
    }
    // Runs after the loop because it needs the new birth date, whatever place that has in the
    // table.
    updateAgeEdit();
}

void BasePatientDialog::clearFields()
{
    // Keys are not checked here, unlike in the other loops, so the computed age is wiped too.
    for (const FieldDescriptor& field : m_Fields) {
        if (auto* edit = qobject_cast<QLineEdit*>(field.widget))
            edit->clear();
        else if (auto* box = qobject_cast<QComboBox*>(field.widget))
            box->setCurrentIndex(0);
        else if (field.widget == m_Birthdate)
            m_Birthdate->setDate(notGivenBirthdate());
        else
            LOGE << "Unsupported widget type for clear:" << field.widget;
    }
    m_Patient->setFocus(Qt::OtherFocusReason);
    m_Patient->setCursorPosition(0);
}

void BasePatientDialog::updateAgeEdit()
{
    // A birth date that is not given has no age.
    const QDate birth = m_Birthdate->date() == notGivenBirthdate() ? QDate() : m_Birthdate->date();
    const QString age = PatientDatabaseManager::formatAgeFromBirthdate(birth, QDate::currentDate());
    if (age.isEmpty())
        m_Age->clear();
    else
        m_Age->setText(age);
}

// An empty setting is ignored, so a tag already in the box stays when the setting is cleared.
void BasePatientDialog::handleBluetoothTagChanged(const QVariant& value)
{
    if (!value.toString().isEmpty())
        m_RFID->setText(value.toString());
}

// Lets one change through and drops the rest while the flag is up. Without it, a handler that
// writes to the fields would trigger itself again through their change signals.
void BasePatientDialog::changeFields()
{
    if (m_FieldsChanging)
        return;
    m_FieldsChanging = true;
    emit updateFields();
}

// Call it once per dialog, since Qt would add a second set of connections. Changes made by code
// count as well: setFields or a recomputed age emits updateFields just as typing does, unless
// m_FieldsChanging is already raised.
void BasePatientDialog::attachChangeFieldsSignal()
{
    for (BaseLineEdit* edit : {m_Patient, m_Owner, m_Age, m_RFID, m_WeightKg})
        connect(edit, &QLineEdit::textChanged, this, &BasePatientDialog::changeFields);
    for (BaseComboBox* box : {m_Species, m_Gender, m_Neutered})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BasePatientDialog::changeFields);
    connect(m_Birthdate, &QDateTimeEdit::dateTimeChanged, this, &BasePatientDialog::changeFields);
}

// The rows follow the order on screen, left to right. They are returned as a fresh copy, so a
// derived dialog can append its own before passing them on.
QVector<QVector<QWidget*>> BasePatientDialog::buildFieldRows() const
{
    return {{m_Patient, m_Owner, m_RFID, m_Species}, {m_Gender, m_Neutered, m_Birthdate, m_Age}};
}

void BasePatientDialog::finalizeNavGrid(const QVector<QVector<QWidget*>>& grid)
{
    m_NavGrid->setGrid(grid);
}

// Gathers the form's fields, then the extra widgets, then the back button unless it is already
// among them; null entries are skipped. The result is a snapshot: call it again after showing,
// hiding, enabling or disabling a widget, or Tab may aim at one that cannot take the focus.
void BasePatientDialog::updateTabOrder(const QVector<QWidget*>& extra)
{
    QVector<QWidget*> collected;
    for (const FieldDescriptor& field : m_Fields)
        if (field.widget)
            collected << field.widget;
    for (QWidget* widget : extra)
        if (widget)
            collected << widget;
    QWidget* back = getBackButton();
    if (back && !collected.contains(back))
        collected << back;
    m_TabOrder.clear();
    // isVisibleTo asks whether the widget would show if the dialog did, so the list can be built
    // before the dialog is on screen.
    for (QWidget* widget : qAsConst(collected))
        if (widget->isVisibleTo(this) && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus)
            m_TabOrder << widget;
}

// Tab cycles within the dialog's own list. An embedded form, or a focus widget outside the list,
// falls back to the base class.
bool BasePatientDialog::focusNextPrevChild(bool next)
{
    if (getType() != BaseDialog::Embedded && !m_TabOrder.isEmpty()) {
        const int i = m_TabOrder.indexOf(focusWidget());
        if (i >= 0) {
            const int n = m_TabOrder.size();
            // Wraps at both ends. With ten widgets, forward from 9 gives 10 % 10 = 0, and back
            // from 0 gives (0 + 10 - 1) % 10 = 9; adding n keeps the operand from going negative.
            m_TabOrder.at(next ? (i + 1) % n : (i + n - 1) % n)->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return BaseDialog::focusNextPrevChild(next);
}

// Puts the cursor back in the first field on each show, so a dialog that is hidden and shown again
// does not reopen on the field last used.
void BasePatientDialog::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    m_Patient->setFocus(Qt::OtherFocusReason);
    m_Patient->setCursorPosition(0);
}

void BasePatientDialog::adjustSize()
{
    // The base class must size the dialog first, as the centring below uses the final width and
    // height. A 600 by 400 dialog on a 1280 by 800 screen would land at (340, 200).
    BaseDialog::adjustSize();
    if (getType() == BaseDialog::BottomLeft)
        move((c_ScreenWidth - width()) / 2, (c_ScreenHeight - height()) / 2);
}
