// The variant of the larger model while its lid (and built-in display) is
// open: dedicated Review, Annotate, Patient and Caliper keys, focus keys
// that step the transmit focus, three programmable keys, and the arrows
// and gain keys exchanging roles by state. The pointer hides after a
// time-out.
#pragma once

#include "models/BaseModel.h"

#include <QPointer>

class QyrProModel : public BaseModel {
    Q_OBJECT

public:
    explicit QyrProModel(ModelHost* host = nullptr, QObject* parent = nullptr);

    // Built once and kept; the main window takes it.
    QWidget* createBottomButtonBar() override;
    QCursor getDefaultCursor() override;
    bool isDisplayPresent() override;
    void setCursorTimeout(const int& seconds) override;
    void appendReapplySettings(QStringList& names) override;

    bool setTriUpKeyAction(Quellmar::ProgKeyFunc function);
    bool setTriDnKeyAction(Quellmar::ProgKeyFunc function);
    bool setOblongKeyAction(Quellmar::ProgKeyFunc function);

    Quellmar::ProgKeyFunc triUpKeyAction() const { return m_TriUpKeyAction; }
    Quellmar::ProgKeyFunc triDnKeyAction() const { return m_TriDnKeyAction; }
    Quellmar::ProgKeyFunc oblongKeyAction() const { return m_OblongKeyAction; }
    Quellmar::SystemStateId returnState() const { return m_ReturnState; }

    bool openPatientDatabaseDialog();
    // Closes the dialog for the keys that leave it (Review, Annotate, Save,
    // Record, Caliper); true when there is nothing to close.
    bool closePatientDatabaseDialog(int key);
    bool processPatientKey(QKeyEvent* event, const Quellmar::SystemStateId& state);
    // A fresh copy of the key, posted behind what was just requested.
    void repostEvent(QObject* receiver, QKeyEvent* event);
    QDialog* patientDatabaseDialog() const { return m_PatientDatabaseDialog; }
    // Also hands a Patient key that waited for live scanning on once the
    // machine has moved.
    void handleSystemStateChanged(const Quellmar::SystemStateId& state) override;

protected:
    bool handlePreFilterKeyEvents(QObject* receiver, QKeyEvent* event) override;
    bool handlePostFilterKeyEvents(QObject* receiver, QKeyEvent* event) override;

private:
    bool handleSoftKey(QObject* receiver, QKeyEvent* event, Quellmar::SystemStateId state);
    bool handleReviewKey(QKeyEvent* event, Quellmar::SystemStateId state);
    bool handleFocusKey(QObject* receiver, QKeyEvent* event, Quellmar::SystemStateId state, bool up);
    void patientDialogGone();
    // Save and Record record the screen: one that closed the patient
    // database waits, with any that follow it, until the screen shows the
    // image the form covered.
    bool holdUntilTheScreenShows(QKeyEvent* event);
    void deliverKeysHeldForTheScreen();

    Quellmar::SystemStateId m_ReturnState = Quellmar::Normal;
    Quellmar::ProgKeyFunc m_TriUpKeyAction = Quellmar::ProgKeyFunc::None;
    Quellmar::ProgKeyFunc m_TriDnKeyAction = Quellmar::ProgKeyFunc::None;
    Quellmar::ProgKeyFunc m_OblongKeyAction = Quellmar::ProgKeyFunc::Tag;
    QDialog* m_PatientDatabaseDialog = nullptr; // parented to the main window
    QPointer<QWidget> m_BottomButtonBar; // the main window owns it
    // The Patient key pressed outside live scanning, until the machine moves.
    bool m_PatientKeyWaits = false;
    Qt::KeyboardModifiers m_PatientKeyModifiers;
    QList<QPair<int, Qt::KeyboardModifiers>> m_KeysHeldForTheScreen;
};
