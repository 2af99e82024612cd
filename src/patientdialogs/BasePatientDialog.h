// The patient form shared by the patient database dialog and the create and
// edit dialogs: the nine patient fields as keypad widgets, read as a whole
// record, as search criteria or filled from a record. The RFID box follows
// the tag reader (the "BluetoothTag" setting); the age is computed from the
// birth date and never typed into a record.
//
// The birth date editor cannot be empty: 1 January of the current year
// stands for "not given", and such a date is left out of records (an empty
// text) and of searches.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <QVector>

class BaseComboBox;
class BaseDateTimeEdit;
class BaseLineEdit;
class GridNavigationController;

class BasePatientDialog : public BaseDialog {
    Q_OBJECT

public:
    struct FieldDescriptor {
        FieldDescriptor(QWidget* widget, const QString& key, const bool& searchable)
            : widget(widget)
            , key(key)
            , searchable(searchable)
        {
        }
        QWidget* widget;
        QString key;
        bool searchable;
    };

    BasePatientDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);

    QHash<QString, QVariant> getAllFields() const;
    QHash<QString, QVariant> getSearchFields() const;
    void setFields(const QHash<QString, QVariant>& fields);
    void clearFields();

    QVector<QVector<QWidget*>> buildFieldRows() const;
    void finalizeNavGrid(const QVector<QVector<QWidget*>>& grid);
    void updateTabOrder(const QVector<QWidget*>& extra);
    void attachChangeFieldsSignal();
    QVector<QWidget*> tabOrder() const { return m_TabOrder; }

    // The birth date that stands for "not given".
    static QDate notGivenBirthdate();

    void adjustSize() override;

    // A box the form shows but the user does not type into: out of the
    // focus chain, its text legible on the kit's dark grey.
    static void showOnly(BaseLineEdit* edit);

signals:
    void updateFields();

public slots:
    void updateAgeEdit();

private slots:
    void changeFields();
    void handleBluetoothTagChanged(const QVariant& value);

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    virtual void setupNavGrid() = 0;
    // The date editor's text for a record: empty for "not given".
    QString birthdateText() const;

    BaseLineEdit* m_Patient;
    BaseLineEdit* m_Owner;
    BaseComboBox* m_Species;
    BaseComboBox* m_Gender;
    BaseComboBox* m_Neutered;
    BaseDateTimeEdit* m_Birthdate;
    BaseLineEdit* m_Age;
    BaseLineEdit* m_RFID;
    BaseLineEdit* m_WeightKg;
    QVBoxLayout* m_MainLayout;
    bool m_FieldsChanging = false;
    QVector<QWidget*> m_TabOrder;
    GridNavigationController* m_NavGrid;
    QList<FieldDescriptor> m_Fields;
};
