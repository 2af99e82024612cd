// The beef workflow's dialogs in the form a visit needs to run from the
// keypad: the new-cow and current-cow dialogs, and the modal confirmation and scan
// mismatch dialogs of a commit. Each is a kit dialog (Up and Down move the
// focus, Select presses a button or opens a field's keyboard, Freeze
// closes) that deletes itself when closed; the workflow keeps guarded
// pointers and reads the getters.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "dialogs/BaseDialog.h"

#include <QPointer>
#include <QUuid>

class BaseComboBox;
class BaseLineEdit;
class BasePushButton;
class BeefWorkflow;
class BeefWorkflowDb;
class IntEdit;
class QLabel;

class BeefWorkflowNewCowDialog : public BaseDialog {
    Q_OBJECT

public:
    BeefWorkflowNewCowDialog(const QUuid& ranchId, const BeefWorkflowTypes::Cow& cow,
                             BeefWorkflowTypes::SessionConfig::IdMode idMode,
                             BeefWorkflowTypes::SessionConfig::TagEntry tagEntry, BeefWorkflowDb* store,
                             const QString& note, int seqNo, QWidget* parent);
    // The herd's stored cow when the tags name one, else a new one.
    BeefWorkflowTypes::Cow getCow() const;
    QString getNote() const;

    BaseLineEdit* vidEdit() const { return m_vid; }
    BaseLineEdit* eidEdit() const { return m_eid; }
    BaseLineEdit* noteEdit() const { return m_noteEdit; }
    BasePushButton* okButton() const { return m_ok; }

signals:
    void notifyEndSessionRequested();

private:
    void handleBluetoothTag(const QVariant& value);
    void confirm();

    QUuid m_ranchId;
    BeefWorkflowTypes::Cow m_cow;
    BeefWorkflowDb* m_store = nullptr;
    BaseLineEdit* m_vid = nullptr;
    BaseLineEdit* m_eid = nullptr;
    BaseLineEdit* m_noteEdit = nullptr;
    BasePushButton* m_ok = nullptr;
    QLabel* m_warning = nullptr;
    // Which tags the session asks for (read also after the dialog closed).
    bool m_showVid = true;
    bool m_showEid = true;
};

class BeefWorkflowCurrentCowDialog : public BaseDialog {
    Q_OBJECT

public:
    BeefWorkflowCurrentCowDialog(const BeefWorkflowTypes::Cow& cow, int seqNo, const QString& note,
                                 BeefWorkflowTypes::SessionConfig::IdMode idMode, bool showEndSession,
                                 BeefWorkflowDb* store, const QUuid& visitId, int ageDays,
                                 const QVector<BeefWorkflowTypes::GroupConfig>& groups, QWidget* parent);
    QString getVid() const;
    QString getEid() const;
    QString getNote() const;
    int getAgeDays() const;
    int getRegroup() const { return m_regroup; }
    int getRegroupIndex() const { return m_regroupIndex; }
    void dismiss();

    BaseLineEdit* vidEdit() const { return m_vid; }
    BaseLineEdit* eidEdit() const { return m_eid; }
    IntEdit* ageEdit() const { return m_age; }
    BasePushButton* okButton() const { return m_ok; }
    BasePushButton* openButton() const { return m_open; }
    QList<BasePushButton*> groupButtons() const { return m_groupButtons; }
    BasePushButton* endSessionButton() const { return m_endSession; }

signals:
    void notifyEndSessionRequested();

private:
    void handleBluetoothTag(const QVariant& value);

    BeefWorkflowTypes::Cow m_cow;
    BaseLineEdit* m_vid = nullptr;
    BaseLineEdit* m_eid = nullptr;
    BaseLineEdit* m_noteEdit = nullptr;
    IntEdit* m_age = nullptr;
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
    BeefWorkflowConfirmDialog(const BeefWorkflowTypes::Cow& cow, int seqNo, int ageDays, int priorAgeDays,
                              const QString& note, QWidget* parent);
    // 0 "OK", 1 "Re-Scan", 2 "Skip" (also when closed without a button).
    int getAction() const { return m_action; }
    // 0 is open; 1 to 20 read as 21.
    int getAgeDays() const;
    QString getNote() const;

    IntEdit* ageEdit() const { return m_age; }
    BaseLineEdit* noteEdit() const { return m_noteEdit; }
    QList<BasePushButton*> buttons() const { return m_buttons; }

private:
    IntEdit* m_age = nullptr;
    BaseLineEdit* m_noteEdit = nullptr;
    QList<BasePushButton*> m_buttons;
    int m_action = 2;
};

class BeefWorkflowRescanMismatchDialog : public BaseDialog {
    Q_OBJECT

public:
    BeefWorkflowRescanMismatchDialog(const BeefWorkflowTypes::Cow& cow, int seqNo, int previousDays, int newDays,
                                     QWidget* parent);
    // 0 "Accept", 1 "Re-Scan", 2 "Skip" (also when closed), 3 "Edit".
    int getAction() const { return m_action; }
    QList<BasePushButton*> buttons() const { return m_buttons; }

private:
    QList<BasePushButton*> m_buttons;
    int m_action = 2;
};
