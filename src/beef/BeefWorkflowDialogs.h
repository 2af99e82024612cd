// The dialogs a running beef session opens over the live image.
//
// New Cow (Select): the next cow by its visual tag (VID), its electronic
// ID (EID) or both, typed on the on-screen or a USB keyboard or read by
// the Bluetooth tag reader (the setting "BluetoothTag"). Typing one tag of
// a stored cow fills in the other; OK matches the entry against the herd's
// stored cows, asks before it changes a stored cow's tags and refuses tags
// that belong to two different stored cows.
//
// Current Cow (TriangleUp, or Edit in the mismatch dialog): the tags, age,
// note and regrouping of the cow being scanned; before it takes a tag that
// another cow scanned in this visit carries it asks. Without tags to edit
// (identification mode None) it is the plain "Cow Note" editor.
//
// Both are not modal and delete themselves when closed; the workflow keeps
// guarded pointers and reads the getters on accepted. The confirmation
// and mismatch dialogs of a commit are run modally by the workflow, which
// deletes them after reading the action: they neither delete themselves
// nor close on Freeze or a soft key, so a result is never decided by a
// stray key.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "pages/SettingsBaseDialog.h"

#include <QFormLayout>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QVector>

class BaseKeyboard;
class BaseLineEdit;
class BasePushButton;
class BeefWorkflowDb;
class IntEdit;
class SettingsLineEdit;

// The read-only rows that say which cow a dialog is about: "Cow #:",
// "VID:" and "EID:", as far as the cow has them.
class BeefCowFormLayout : public QFormLayout {
    Q_OBJECT

public:
    explicit BeefCowFormLayout(QWidget* parent = nullptr);

    // The tags are shown as stored (blanks kept); a tag of blanks alone and
    // a number of 0 or less give no row.
    void addIdentifierRows(const BeefWorkflowTypes::Cow& cow, int sequenceNumber);
};

class BeefWorkflowNewCowDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    BeefWorkflowNewCowDialog(const QUuid& ranchId, const BeefWorkflowTypes::Cow& cow,
                             BeefWorkflowTypes::SessionConfig::IdMode idMode,
                             BeefWorkflowTypes::SessionConfig::TagEntry tagEntry, BeefWorkflowDb* db,
                             const QString& note, int sequenceNumber, QWidget* parent);

    // The stored cow the entry names (with the entered tags when the
    // operator agreed to change them), else a new cow with a null id; read
    // it after accepted.
    BeefWorkflowTypes::Cow getCow() const { return m_cow; }
    QString getNote() const { return m_note.trimmed(); }
    // Whether the operator is entering the EID (its field has the focus or
    // its keyboard is open): tags from the reader then start no lookup.
    bool isEidEntryActive() const;
    // In VID-only mode committing the VID keyboard commits the dialog.
    void connectVidKeyboardAccept(BaseKeyboard* keyboard);
    // force: a tag from the reader, which replaces a VID the operator typed.
    void prefillVidFromEid(const QString& eid, bool force);

    BaseLineEdit* vidEdit() const { return m_vid; }
    BaseLineEdit* eidEdit() const;
    BasePushButton* okButton() const { return m_ok; }
    BasePushButton* endSessionButton() const { return m_endSession; }

signals:
    void notifyEndSessionRequested();

public slots:
    void handleBluetoothTagEditingFinished();
    void handleBluetoothTagSettingChanged(const QVariant& value);
    void handleVidEditingFinished();
    void handleOk();
    void handleEndSession();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QUuid m_ranchId;
    BeefWorkflowDb* m_db = nullptr;
    SettingsLineEdit* m_eid = nullptr;
    BaseLineEdit* m_vid = nullptr;
    BasePushButton* m_ok = nullptr;
    BasePushButton* m_endSession = nullptr;
    QPointer<QWidget> m_initialFocus;
    BeefWorkflowTypes::Cow m_cow;
    QString m_note;
    int m_sequenceNumber = 0;
    bool m_vidEnabled = false;
    bool m_eidEnabled = false;
    bool m_openVidKeyboardOnShow = false;
    bool m_shown = false;
    // Set while a lookup fills a field: the field's own signals then start
    // no second lookup.
    bool m_busy = false;
    bool m_vidEdited = false;
    bool m_eidEdited = false;
};

class BeefWorkflowCurrentCowDialog : public BaseDialog {
    Q_OBJECT

public:
    // ageDays < 0: no age row. Groups that are enabled custom groups get a
    // button that moves the result into them.
    BeefWorkflowCurrentCowDialog(const BeefWorkflowTypes::Cow& cow, int sequenceNumber, const QString& note,
                                 BeefWorkflowTypes::SessionConfig::IdMode idMode, bool showEndSession,
                                 BeefWorkflowDb* db, const QUuid& visitId, int ageDays,
                                 const QVector<BeefWorkflowTypes::GroupConfig>& groups, QWidget* parent);

    // The field's text trimmed; without a field the given cow's tag as is.
    QString getVid() const;
    QString getEid() const;
    QString getNote() const;
    // -1 without an age row.
    int getAgeDays() const;
    // 0 none, 1 open, 2 into the group getRegroupIndex() names.
    int getRegroup() const { return m_regroup; }
    int getRegroupIndex() const { return m_regroupIndex; }
    // Closes the fields' open keyboards, then rejects.
    void dismiss();

    BaseLineEdit* vidEdit() const { return m_vid; }
    BaseLineEdit* eidEdit() const { return m_eid; }
    IntEdit* ageEdit() const { return m_age; }
    BaseLineEdit* noteEdit() const { return m_noteEdit; }
    BasePushButton* okButton() const { return m_ok; }
    BasePushButton* openButton() const { return m_open; }
    QList<BasePushButton*> groupButtons() const { return m_groupButtons; }
    BasePushButton* endSessionButton() const { return m_endSession; }

signals:
    void notifyEndSessionRequested();

public slots:
    void handleEndSession();
    void handleBluetoothTagSettingChanged(const QVariant& value);
    void handleOk();

private:
    BeefWorkflowTypes::Cow m_cow;
    BeefWorkflowDb* m_db = nullptr;
    QUuid m_visitId;
    BaseLineEdit* m_vid = nullptr;
    BaseLineEdit* m_eid = nullptr;
    IntEdit* m_age = nullptr;
    BaseLineEdit* m_noteEdit = nullptr;
    BasePushButton* m_ok = nullptr;
    BasePushButton* m_open = nullptr;
    BasePushButton* m_endSession = nullptr;
    QList<BasePushButton*> m_groupButtons;
    int m_regroup = 0;
    int m_regroupIndex = -1;
};

class BeefWorkflowConfirmDialog : public BaseDialog {
    Q_OBJECT

public:
    // previousAgeDays < 0: the cow has no committed result.
    BeefWorkflowConfirmDialog(const BeefWorkflowTypes::Cow& cow, int sequenceNumber, int ageDays, int previousAgeDays,
                              const QString& note, QWidget* parent);

    // 0 "OK", 1 "Re-Scan", 2 "Skip" (also when it ended without a button).
    int getAction() const { return m_action; }
    // 0 is open; a bred age is above 20 days, so 1 to 20 read as 21.
    int getAgeDays() const;
    QString getNote() const { return m_note.trimmed(); }

    IntEdit* ageEdit() const { return m_age; }
    // "OK", "Re-Scan", "Skip", "Note".
    QList<BasePushButton*> buttons() const { return m_buttons; }

public slots:
    void handleNoteClicked();

private:
    int m_action = 2;
    IntEdit* m_age = nullptr;
    BeefWorkflowTypes::Cow m_cow;
    int m_sequenceNumber = 0;
    QString m_note;
    QList<BasePushButton*> m_buttons;
};

class BeefWorkflowRescanMismatchDialog : public BaseDialog {
    Q_OBJECT

public:
    BeefWorkflowRescanMismatchDialog(const BeefWorkflowTypes::Cow& cow, int sequenceNumber, int previousAgeDays,
                                     int newAgeDays, QWidget* parent);

    // 0 "Accept", 1 "Re-Scan", 2 "Skip" (also when it ended without a
    // button), 3 "Edit".
    int getAction() const { return m_action; }
    QList<BasePushButton*> buttons() const { return m_buttons; }

private:
    int m_action = 2;
    QList<BasePushButton*> m_buttons;
};
