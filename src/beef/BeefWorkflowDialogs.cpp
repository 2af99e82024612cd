/*
 * Implements the dialogs that put a cow in front of the operator during a session: entering a new
 * cow, editing the current one, confirming a measured age and settling two differing results for
 * the same cow. Tags reach the first two both by typing and through the BluetoothTag setting, and
 * a lookup by one tag can fill in the other from the herd's stored cows. On OK the new-cow dialog
 * matches its tags against stored cows, while the current-cow dialog asks about tags used by other
 * cows scanned in the same visit. The code here reads the database but does not write to it;
 * results stay in members for the caller. The confirmation reuses the current-cow dialog, cut down
 * to a note editor.
 */
#include "beef/BeefWorkflowDialogs.h"

#include "beef/BeefWorkflowDb.h"
#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "input/SettingsEditors.h"
#include "input/ShowKeyboardEvent.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;
using Placement = BaseKeyboard::Placement;

namespace {

// One key serves the New Cow field and the monitors of both tag dialogs, so a change of this
// setting reaches whichever of them is listening.
constexpr SettingKey c_BluetoothTag = SettingName::BluetoothTag;
const QString c_DbNotOpen = QStringLiteral("Beef workflow database is not open!");
const QString c_MonitorFailed = QStringLiteral("Failed to connect BluetoothTag settings monitor");
// A bred age is above this many days; the confirmation raises lower ages.
constexpr int c_MinBredDays = 20;
constexpr int c_MaxAgeDays = 365;

// Both satisfies hasVid and hasEid alike and None satisfies neither, so one result cannot be
// derived from the other.
bool hasVid(IdMode mode)
{
    return mode == IdMode::VID || mode == IdMode::Both;
}

bool hasEid(IdMode mode)
{
    return mode == IdMode::EID || mode == IdMode::Both;
}

// A null pointer counts as closed, which lets the note editor run without a database.
bool isOpen(const BeefWorkflowDb* db)
{
    return db && db->isOpen();
}

BaseLineEdit* makeField(const QString& text, Placement placement, QWidget* parent)
{
    // Not the text constructor: that names the field after its text.
    auto* field = new BaseLineEdit(parent);
    field->setText(text);
    field->setKeyboardPlacement(placement);
    return field;
}

// A message box is a window of its own. When it closes, the window below
// is not always made active again (an X server without a window manager
// hands the input focus to its root window), and no key would reach the
// dialog that stays open; its window is activated again, which gives the
// keypad back to the button the operator pressed.
void reactivate(QWidget* dialog)
{
    dialog->window()->activateWindow();
}

// Accepts null because dismiss() passes every field, including those the mode left out. The
// keyboard is peeked at and tested too, as a field may not have one.
void hideKeyboard(BaseLineEdit* field)
{
    if (!field)
        return;
    if (BaseKeyboard* keyboard = field->peekKeyboard(); keyboard && keyboard->isVisible())
        keyboard->hide();
}

} // namespace

// --- Identifier rows -------------------------------------------------------

BeefCowFormLayout::BeefCowFormLayout(QWidget* parent)
    : QFormLayout(parent)
{
}

// Adds rows for what is known: a sequence number of 0 or less, or a tag of blanks, gets none.
// Trimming serves the test alone; the label receives the tag as stored. The labels need no parent
// here, since Qt gives them one when the layout is installed on a widget.
void BeefCowFormLayout::addIdentifierRows(const Cow& cow, int sequenceNumber)
{
    if (sequenceNumber > 0)
        addRow(tr("Cow #:"), new QLabel(QString::number(sequenceNumber)));
    if (!cow.dangleTag.trimmed().isEmpty())
        addRow(tr("VID:"), new OutsideTextLabel(cow.dangleTag));
    if (!cow.eid.trimmed().isEmpty())
        addRow(tr("EID:"), new OutsideTextLabel(cow.eid));
}

// --- New Cow ---------------------------------------------------------------

BeefWorkflowNewCowDialog::BeefWorkflowNewCowDialog(const QUuid& ranchId, const Cow& cow, IdMode idMode,
                                                   SessionConfig::TagEntry tagEntry, BeefWorkflowDb* db,
                                                   const QString& note, int sequenceNumber, QWidget* parent)
    : SettingsBaseDialog(QStringLiteral("New Cow"), BaseDialog::Centered, parent, false)
    , m_ranchId(ranchId)
    , m_db(db)
    , m_note(note)
    , m_sequenceNumber(sequenceNumber)
    , m_vidEnabled(hasVid(idMode))
    , m_eidEnabled(hasEid(idMode))
{
    // Gives the result a herd even when the given cow is not valid; a valid one replaces the whole
    // record further down.
    m_cow.RanchId = ranchId;
    if (sequenceNumber > 0)
        addToLayout(new QLabel(QString::number(sequenceNumber), this), tr("Cow #"));

    // The EID field is bound to the reader's setting: it shows each tag the
    // reader delivers and what is typed into it goes back to the setting.
    m_eid = addSettingLineEdit(c_BluetoothTag.toString(), QStringLiteral("EID"), QStringLiteral("eidLineEdit"));
    if (!m_eid) {
        LOGE << "Setting " << c_BluetoothTag.toString() << " not found: the New Cow dialog has no EID field";
        // Keeps the rule that m_eidEnabled implies a non-null m_eid, on which handleOk() and the
        // lookups rely.
        m_eidEnabled = false;
    }
    m_vid = new BaseLineEdit(this);
    addToLayout(m_vid, QStringLiteral("VID"));
    m_vid->setKeyboardPlacement(Placement::Below);
    if (m_eid)
        m_eid->setKeyboardPlacement(Placement::Below);

    // Finishing the field starts the lookup of the EID. textEdited is emitted for the user's edits
    // but not for setText(), so m_vidEdited marks a VID entered by hand and a looked-up one does
    // not set it.
    connect(m_vid, &QLineEdit::editingFinished, this, &BeefWorkflowNewCowDialog::handleVidEditingFinished);
    connect(m_vid, &QLineEdit::textEdited, this, [this] { m_vidEdited = true; });
    m_vid->installEventFilter(this);

    // With the EID out of use the dialog does not listen to the reader, so a delivered tag looks
    // up no VID.
    if (m_eidEnabled) {
        connect(m_eid, &QLineEdit::editingFinished, this, &BeefWorkflowNewCowDialog::handleBluetoothTagEditingFinished);
        connect(m_eid, &QLineEdit::textEdited, this, [this] { m_eidEdited = true; });
        if (!Settings::Instance()->connectToSetting(c_BluetoothTag, this,
                                                    &BeefWorkflowNewCowDialog::handleBluetoothTagSettingChanged))
            LOGE << c_MonitorFailed;
    } else if (m_eid) {
        hideInLayout(m_eid);
    }
    // The VID field is hidden rather than left out, so m_vid exists in every mode and is used
    // without null checks.
    if (!m_vidEnabled)
        hideInLayout(m_vid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new BasePushButton(tr("OK"), this);
    auto* cancel = new BasePushButton(tr("Cancel"), this);
    m_endSession = new BasePushButton(tr("End Session"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_endSession);
    addToLayout(buttons, m_ok, m_endSession, QStringLiteral(""));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &BeefWorkflowNewCowDialog::handleOk);
    connect(m_endSession, &QPushButton::clicked, this, &BeefWorkflowNewCowDialog::handleEndSession);

    // The given cow's tags; clearing the EID field must not clear the
    // reader's setting, so it is cleared without its signals.
    const bool wasBusy = m_busy;
    // Setting the EID text can come back through the setting's monitor. While m_busy is set
    // prefillVidFromEid() returns at once, so the given VID is not replaced by a lookup. The
    // previous value is put back afterwards.
    m_busy = true;
    if (!cow.dangleTag.isEmpty())
        m_vid->setText(cow.dangleTag);
    if (m_eid) {
        if (!cow.eid.isEmpty()) {
            m_eid->setText(cow.eid);
        } else {
            const bool blocked = m_eid->blockSignals(true);
            m_eid->clear();
            m_eid->blockSignals(blocked);
        }
    }
    m_busy = wasBusy;
    // Stands until handleOk() replaces it, so a cancelled dialog still holds the cow it was given.
    if (cow.isValid())
        m_cow = cow;

    // The focus goes to a tag still to be entered, or to OK when there is none. With both tags in
    // use, a cow with VID 12 and no EID starts in the EID field, one with both tags on OK, and one
    // without a VID in the VID field even if its EID is known. Every branch sets m_initialFocus,
    // so it is not null below.
    const bool eidFilled = m_eid && !m_eid->text().trimmed().isEmpty();
    if (idMode == IdMode::None) {
        m_initialFocus = m_ok;
    } else if (!m_vidEnabled) {
        m_initialFocus = eidFilled || !m_eid ? static_cast<QWidget*>(m_ok) : m_eid;
    } else if (cow.dangleTag.isEmpty()) {
        m_initialFocus = m_vid;
        // The on-screen keyboard opens by itself just where the VID is the sole tag; with the EID
        // in use as well, the field merely takes the focus.
        m_openVidKeyboardOnShow = tagEntry == SessionConfig::TagEntry::Osk && !m_eidEnabled;
    } else if (m_eidEnabled) {
        m_initialFocus = eidFilled ? static_cast<QWidget*>(m_ok) : m_eid;
    } else {
        m_initialFocus = m_ok;
    }
    m_initialFocus->setFocus(Qt::OtherFocusReason);

    finalize();
}

void BeefWorkflowNewCowDialog::showEvent(QShowEvent* event)
{
    // The rest runs on the first show alone. A later show stops at m_shown, so it does not pull
    // the focus away from where the operator left it.
    BaseDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The base hands the focus to the first row when the main window was
    // not active while the dialog was built; the field the operator needs
    // first takes it back.
    if (m_initialFocus && m_initialFocus->isVisibleTo(this) && focusWidget() != m_initialFocus)
        m_initialFocus->setFocus(Qt::OtherFocusReason);
    if (m_openVidKeyboardOnShow) {
        m_openVidKeyboardOnShow = false;
        // Posted rather than sent, so it is handled after the show event has returned. It passes
        // through eventFilter(), which links the keyboard to OK. The event queue owns the event
        // and deletes it.
        QCoreApplication::postEvent(m_vid, new ShowKeyboardEvent(m_vid->getKeyboard()));
    }
}

bool BeefWorkflowNewCowDialog::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_vid)
        return QDialog::eventFilter(object, event);
    // Key_Enter is the Enter of the numeric keypad; the main Return key has its own code and
    // passes on. The event is swallowed, so the field does not emit editingFinished for it. The
    // lookup is therefore called directly, and before handleOk(), which reads the EID it may fill
    // in.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter) {
        handleVidEditingFinished();
        handleOk();
        return true;
    }
    if (event->type() == QEvent::Type(Quellmar::ShowKeyboard)) {
        connectVidKeyboardAccept(static_cast<ShowKeyboardEvent*>(event)->getKeyboard());
        // Returning false lets the event go on to the field after the link is made.
        return false;
    }
    return QDialog::eventFilter(object, event);
}

void BeefWorkflowNewCowDialog::connectVidKeyboardAccept(BaseKeyboard* keyboard)
{
    // With the EID in use, finishing the VID must not accept the dialog, as the second tag may
    // still be to come.
    if (!keyboard || m_eidEnabled)
        return;
    // This runs at each request for the keyboard. The unique connection keeps repeated requests
    // from calling handleOk() several times for one entry, and the queued one lets the keyboard
    // finish its own handling before the dialog may close.
    connect(keyboard, &BaseKeyboard::finishedEditing, this, &BeefWorkflowNewCowDialog::handleOk,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Null when the setting was not found; present but hidden when the mode does not use the EID.
BaseLineEdit* BeefWorkflowNewCowDialog::eidEdit() const
{
    return m_eid;
}

// An open on-screen keyboard counts as entry even when the field itself does not have the focus.
bool BeefWorkflowNewCowDialog::isEidEntryActive() const
{
    if (!m_eid)
        return false;
    if (m_eid->hasFocus())
        return true;
    BaseKeyboard* keyboard = m_eid->peekKeyboard();
    return keyboard && keyboard->isVisible();
}

// Fills in the EID stored with this VID, unless the operator has typed an EID. An empty or unknown
// VID leaves the EID as it is.
void BeefWorkflowNewCowDialog::handleVidEditingFinished()
{
    if (m_busy || m_eidEdited || !m_eidEnabled)
        return;
    // The new EID text can return as a change of the setting; m_busy keeps that from starting the
    // opposite lookup.
    m_busy = true;
    const QString vid = m_vid->text().trimmed();
    if (!vid.isEmpty()) {
        if (isOpen(m_db)) {
            const Cow stored = m_db->fetchCowByVid(vid, m_ranchId);
            if (!stored.eid.isEmpty())
                m_eid->setText(stored.eid);
        } else {
            LOGE << c_DbNotOpen;
        }
    }
    m_busy = false;
}

void BeefWorkflowNewCowDialog::handleBluetoothTagEditingFinished()
{
    prefillVidFromEid(m_eid ? m_eid->text().trimmed() : QString(), false);
}

void BeefWorkflowNewCowDialog::handleBluetoothTagSettingChanged(const QVariant& value)
{
    // While the operator enters the EID by hand, each keystroke that
    // reaches the setting is no tag of the reader's.
    if (!isEidEntryActive())
        prefillVidFromEid(value.toString().trimmed(), true);
}

// The two callers differ in force: an EID finished by hand leaves a hand-edited VID alone, while a
// tag from the reader replaces it. An EID the herd does not know leaves the VID unchanged.
void BeefWorkflowNewCowDialog::prefillVidFromEid(const QString& eid, bool force)
{
    if (m_busy || eid.isEmpty() || (!force && m_vidEdited) || !m_vidEnabled)
        return;
    m_busy = true;
    if (isOpen(m_db)) {
        const Cow stored = m_db->fetchCowByEid(eid, m_ranchId);
        if (!stored.dangleTag.isEmpty()) {
            m_vid->setText(stored.dangleTag);
            // The text now comes from the database and not from the operator, so a later lookup
            // may replace it again.
            m_vidEdited = false;
        }
    } else {
        LOGE << c_DbNotOpen;
    }
    m_busy = false;
}

// Settles on one record: a fresh cow when no tag is known, otherwise the stored cow with the
// entered tags applied. With the database closed both lookups are skipped and the cow is treated
// as new.
void BeefWorkflowNewCowDialog::handleOk()
{
    // A hidden field can still hold text, so a tag the mode does not use is read as empty and
    // takes part in neither the lookup nor the result.
    const QString vid = m_vidEnabled ? m_vid->text().trimmed() : QString();
    const QString eid = m_eidEnabled ? m_eid->text().trimmed() : QString();
    Cow byVid;
    Cow byEid;
    if (isOpen(m_db)) {
        if (!vid.isEmpty())
            byVid = m_db->fetchCowByVid(vid, m_ranchId);
        if (!eid.isEmpty())
            byEid = m_db->fetchCowByEid(eid, m_ranchId);
    }
    // If VID 12 belongs to one stored cow and the EID to another, there is no single record to
    // continue with and the dialog stays open. One hit alone, or two hits on the same cow, passes.
    if (!byVid.id.isNull() && !byEid.id.isNull() && byVid.id != byEid.id) {
        const QString text = QStringLiteral("VID \"%1\" and EID \"%2\" refer to different stored cows. Correct one "
                                            "of them before continuing.")
                                 .arg(vid, eid);
        LOGE << text;
        StaticMessageBox::showCritical(tr("Conflicting tags"), text, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        reactivate(this);
        return;
    }
    // Past the check above two hits are the same cow, so the choice matters just when one of them
    // is missing.
    const Cow existing = !byVid.id.isNull() ? byVid : byEid;
    if (existing.id.isNull()) {
        Cow fresh;
        fresh.dangleTag = vid;
        fresh.eid = eid;
        fresh.RanchId = m_ranchId;
        m_cow = fresh;
        accept();
        return;
    }
    // A difference needs both an entered and a stored value. Stored VID 12 without an EID, entered
    // as VID 12 with an EID, raises no question and gains the EID below. A cow found by its EID
    // with stored VID 12 but entered as 15 does raise it.
    const bool vidDiffers = !vid.isEmpty() && !existing.dangleTag.isEmpty() && vid != existing.dangleTag;
    const bool eidDiffers = !eid.isEmpty() && !existing.eid.isEmpty() && eid != existing.eid;
    if (vidDiffers || eidDiffers) {
        QString text = QStringLiteral("Update existing cow record?");
        if (vidDiffers)
            text += QStringLiteral("\nVID: %1 -> %2").arg(existing.dangleTag, vid);
        if (eidDiffers)
            text += QStringLiteral("\nEID: %1 -> %2").arg(existing.eid, eid);
        const int answer = StaticMessageBox::showQuestion(
            tr("Update Cow"), text, this, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
            StaticMessageBox::NoButton);
        reactivate(this);
        // Any answer but Yes returns to the dialog with the entries kept.
        if (answer != StaticMessageBox::Yes)
            return;
    }
    // Starting from the stored record keeps its id, and a field left empty keeps the stored tag
    // instead of erasing it.
    Cow result = existing;
    if (m_vidEnabled && !vid.isEmpty())
        result.dangleTag = vid;
    if (m_eidEnabled && !eid.isEmpty())
        result.eid = eid;
    m_cow = result;
    accept();
}

void BeefWorkflowNewCowDialog::handleEndSession()
{
    // The visibility test below counts on the slot having run within this emit. Over a queued
    // connection the dialog would still be visible there and would be rejected here first.
    emit notifyEndSessionRequested();
    // The workflow's end of the session rejects a visible dialog itself; a
    // second rejection would report the dialog cancelled twice.
    if (isVisible())
        reject();
}

// --- Current Cow -----------------------------------------------------------

BeefWorkflowCurrentCowDialog::BeefWorkflowCurrentCowDialog(const Cow& cow, int sequenceNumber, const QString& note,
                                                           IdMode idMode, bool showEndSession, BeefWorkflowDb* db,
                                                           const QUuid& visitId, int ageDays,
                                                           const QVector<GroupConfig>& groups, QWidget* parent)
    : BaseDialog(idMode != IdMode::None ? tr("Current Cow") : tr("Cow Note"), BaseDialog::Centered, parent, false)
    , m_cow(cow)
    , m_db(db)
    , m_visitId(visitId)
{
    auto* form = new QFormLayout;
    if (sequenceNumber > 0)
        form->addRow(tr("Cow #:"), new QLabel(QString::number(sequenceNumber), this));
    // A tag the mode leaves out is shown as a plain label when known. Its field pointer stays
    // null, and getVid() or getEid() then returns the given cow's tag.
    if (hasVid(idMode)) {
        m_vid = makeField(cow.dangleTag, Placement::Below, this);
        form->addRow(tr("VID:"), m_vid);
    } else if (!cow.dangleTag.trimmed().isEmpty()) {
        form->addRow(tr("VID:"), new OutsideTextLabel(cow.dangleTag, this));
    }
    if (hasEid(idMode)) {
        m_eid = makeField(cow.eid, Placement::Below, this);
        form->addRow(tr("EID:"), m_eid);
        if (!Settings::Instance()->connectToSetting(c_BluetoothTag, this,
                                                    &BeefWorkflowCurrentCowDialog::handleBluetoothTagSettingChanged))
            LOGE << c_MonitorFailed;
    } else if (!cow.eid.trimmed().isEmpty()) {
        form->addRow(tr("EID:"), new OutsideTextLabel(cow.eid, this));
    }
    // A negative age means no age row, and getAgeDays() then reports -1. Zero gets a row, since it
    // stands for an open cow.
    if (ageDays >= 0) {
        m_age = new IntEdit(ageDays, 0, c_MaxAgeDays, this);
        m_age->setKeyboardPlacement(Placement::Right);
        form->addRow(tr("Age:"), m_age);
    }
    m_noteEdit = makeField(note, Placement::Below, this);
    form->addRow(tr("Note:"), m_noteEdit);

    QHBoxLayout* regroupRow = nullptr;
    for (int i = 0; i < groups.size(); ++i) {
        const GroupConfig& group = groups.at(i);
        if (!group.enabled || !group.custom)
            continue;
        // The row and its Open button are made at the first enabled custom group, so without such
        // a group there is no row at all.
        if (!regroupRow) {
            regroupRow = new QHBoxLayout;
            m_open = new BasePushButton(tr("Open"), this);
            regroupRow->addWidget(m_open);
            // m_regroup is 1 for open, 2 for the group in m_regroupIndex and 0 for no choice. It
            // is set before handleOk(), which may accept at once.
            connect(m_open, &QPushButton::clicked, this, [this] {
                m_regroup = 1;
                m_regroupIndex = -1;
                handleOk();
            });
        }
        auto* button = new BasePushButton(getGroupDisplayName(group, i), this);
        regroupRow->addWidget(button);
        m_groupButtons << button;
        // The index counts the whole list, skipped groups included: if groups 0 and 2 have
        // buttons, the second one reports 2.
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_regroup = 2;
            m_regroupIndex = i;
            handleOk();
        });
    }
    if (regroupRow) {
        regroupRow->addStretch();
        form->addRow(tr("Group:"), regroupRow);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new BasePushButton(tr("OK"), this);
    auto* cancel = new BasePushButton(tr("Cancel"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    connect(m_ok, &QPushButton::clicked, this, &BeefWorkflowCurrentCowDialog::handleOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (showEndSession) {
        m_endSession = new BasePushButton(tr("End Session"), this);
        buttons->addWidget(m_endSession);
        connect(m_endSession, &QPushButton::clicked, this, &BeefWorkflowCurrentCowDialog::handleEndSession);
    }
    form->addRow(buttons);

    addToContentLayout(form);
    m_noteEdit->setFocus(Qt::OtherFocusReason);
}

QString BeefWorkflowCurrentCowDialog::getVid() const
{
    return m_vid ? m_vid->text().trimmed() : m_cow.dangleTag;
}

QString BeefWorkflowCurrentCowDialog::getEid() const
{
    return m_eid ? m_eid->text().trimmed() : m_cow.eid;
}

QString BeefWorkflowCurrentCowDialog::getNote() const
{
    return m_noteEdit->text().trimmed();
}

int BeefWorkflowCurrentCowDialog::getAgeDays() const
{
    return m_age ? m_age->getValue() : -1;
}

// Closes the dialog without the checks of handleOk(). The keyboards are hidden first, while their
// fields are still in use. The cast gives the braced list a single element type.
void BeefWorkflowCurrentCowDialog::dismiss()
{
    for (BaseLineEdit* field : {m_vid, m_eid, static_cast<BaseLineEdit*>(m_age), m_noteEdit})
        hideKeyboard(field);
    reject();
}

void BeefWorkflowCurrentCowDialog::handleEndSession()
{
    emit notifyEndSessionRequested();
    // The workflow's end of the session dismisses a visible dialog itself.
    if (isVisible())
        reject();
}

void BeefWorkflowCurrentCowDialog::handleBluetoothTagSettingChanged(const QVariant& value)
{
    const QString tag = value.toString().trimmed();
    if (!m_eid || tag.isEmpty())
        return;
    // Only the fields change: m_cow keeps its id, so a scanned tag is a new tag for this cow and
    // not a switch to another one. If the herd already knows the tag, its stored VID comes along;
    // otherwise the VID stays.
    m_eid->setText(tag);
    if (!m_vid || !isOpen(m_db))
        return;
    const Cow stored = m_db->fetchCowByEid(tag, m_cow.RanchId);
    if (!stored.dangleTag.trimmed().isEmpty())
        m_vid->setText(stored.dangleTag);
}

void BeefWorkflowCurrentCowDialog::handleOk()
{
    // Accepts at once where there is nothing to compare: no tag fields, as in the note editor, no
    // open database or no visit.
    if ((!m_vid && !m_eid) || !isOpen(m_db) || m_visitId.isNull()) {
        accept();
        return;
    }
    const QString vid = getVid();
    const QString eid = getEid();
    QStringList lines;
    // A tag counts as taken only by a cow scanned in this visit: a herd's
    // old tags are reused from season to season.
    for (const Cow& other : m_db->fetchCowsByTag(m_cow.RanchId, vid, eid, m_cow.id)) {
        // The other cow may share either tag, so each is compared again to name the right one. A
        // cow that shares both gives two lines.
        const bool vidUsed = !vid.isEmpty() && other.dangleTag == vid;
        const bool eidUsed = !eid.isEmpty() && other.eid == eid;
        if (m_db->fetchScanResults(m_visitId, other.id).isEmpty())
            continue;
        const QString label = other.dangleTag.isEmpty() ? tr("EID %1").arg(other.eid)
            : !other.eid.isEmpty()                      ? tr("VID %1 / EID %2").arg(other.dangleTag, other.eid)
                                                        : tr("VID %1").arg(other.dangleTag);
        if (vidUsed)
            lines << tr("VID \"%1\" was already used in this session (%2).").arg(vid, label);
        if (eidUsed)
            lines << tr("EID \"%1\" was already used in this session (%2).").arg(eid, label);
    }
    if (lines.isEmpty()) {
        accept();
        return;
    }
    const QString text = lines.join(QStringLiteral("\n")) +
        tr("\n\nReassign to this cow and continue? No returns to "
           "the dialog.");
    const int answer = StaticMessageBox::showQuestion(
        tr("Tag already used"), text, this, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
        StaticMessageBox::NoButton);
    reactivate(this);
    // Yes just accepts; the other cow's record is not changed here.
    if (answer == StaticMessageBox::Yes) {
        accept();
        return;
    }
    // Drops the group chosen by the button that led here. Otherwise a later plain OK would still
    // carry that regrouping.
    m_regroup = 0;
    m_regroupIndex = -1;
}

// --- Confirmation and mismatch ---------------------------------------------

namespace {

// Every button ends the dialog accepted with its action: the caller goes by
// the action, not by the result code.
QList<BasePushButton*> addActionRow(QFormLayout* form, const QStringList& texts, QDialog* dialog, int& action,
                                    int actions)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    QList<BasePushButton*> buttons;
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new BasePushButton(texts.at(i), dialog);
        row->addWidget(button);
        buttons << button;
        // Buttons from this index on are left for the caller to connect. The confirmation passes
        // four texts but 3 here and wires Note itself, which must not close the dialog; the
        // mismatch dialog passes 4. The lambda holds action by reference, which works because it
        // is a member of the dialog that is the connection's context.
        if (i < actions)
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog, &action, i] {
                action = i;
                dialog->accept();
            });
    }
    form->addRow(row);
    return buttons;
}

} // namespace

BeefWorkflowConfirmDialog::BeefWorkflowConfirmDialog(const Cow& cow, int sequenceNumber, int ageDays,
                                                     int previousAgeDays, const QString& note, QWidget* parent)
    : BaseDialog(tr("Confirm Scan Result"), BaseDialog::Centered, parent, true)
    , m_cow(cow)
    , m_sequenceNumber(sequenceNumber)
    , m_note(note)
{
    // The caller reads the action, age and note after the dialog has closed, so closing must not
    // delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Together with the hidden back button this leaves the answer to the action row, whose buttons
    // set the action.
    setKeyDismissEnabled(false);

    auto* form = new BeefCowFormLayout;
    form->addIdentifierRows(cow, sequenceNumber);
    m_age = new IntEdit(ageDays, 0, c_MaxAgeDays, this);
    m_age->setKeyboardPlacement(Placement::Right);
    form->addRow(tr("Age (days, 0 = open, bred > %1)").arg(c_MinBredDays), m_age);
    // A negative value means there is no earlier result; 0 is a real one and is shown.
    if (previousAgeDays >= 0) {
        auto* caption = new QLabel(tr("Previous:"), this);
        auto* previous = new QLabel(formatAge(previousAgeDays), this);
        for (QLabel* label : {caption, previous})
            label->setStyleSheet(QStringLiteral("QLabel { color: gray; }"));
        form->addRow(caption, previous);
    }
    m_buttons = addActionRow(form, {tr("OK"), tr("Re-Scan"), tr("Skip"), tr("Note")}, this, m_action, 3);
    connect(m_buttons.last(), &QPushButton::clicked, this, &BeefWorkflowConfirmDialog::handleNoteClicked);

    addToContentLayout(form);
    if (QWidget* back = getBackButton())
        back->hide();
}

// Ages from 1 to 20 are raised to 21, the lowest bred age: 12 gives 21, 0 stays 0 and 35 stays 35.
// The field itself goes on showing what was typed.
int BeefWorkflowConfirmDialog::getAgeDays() const
{
    const int days = m_age->getValue();
    return days >= 1 && days <= c_MinBredDays ? c_MinBredDays + 1 : days;
}

void BeefWorkflowConfirmDialog::handleNoteClicked()
{
    // IdMode::None, the null database and the null visit make the editor's OK accept without a tag
    // check; -1 and the empty list leave out the age and group rows. It starts from m_note, so a
    // second visit shows the earlier edit, and Cancel leaves m_note alone.
    auto* editor = new BeefWorkflowCurrentCowDialog(m_cow, m_sequenceNumber, m_note, IdMode::None, false, nullptr,
                                                    QUuid(), -1, {}, this);
    // Kept until this dialog goes: the caller deletes this one after
    // reading it, and the editor with it.
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(editor, &QDialog::accepted, this, [this, editor] { m_note = editor->getNote(); });
    editor->exec();
    // The editor is drawn inside this dialog; hiding it hands the focus on
    // within the editor itself, where nothing is left to take it, and the
    // keypad would reach no button of this dialog.
    m_buttons.last()->setFocus(Qt::OtherFocusReason);
}

BeefWorkflowRescanMismatchDialog::BeefWorkflowRescanMismatchDialog(const Cow& cow, int sequenceNumber,
                                                                   int previousAgeDays, int newAgeDays, QWidget* parent)
    : BaseDialog(tr("Scan Mismatch"), BaseDialog::Centered, parent, true)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setKeyDismissEnabled(false);

    auto* form = new BeefCowFormLayout;
    form->addIdentifierRows(cow, sequenceNumber);
    auto* text = new QLabel(tr("The same cow was scanned twice with different results."), this);
    text->setWordWrap(true);
    form->addRow(text);
    form->addRow(tr("Previous:"), new QLabel(formatAge(previousAgeDays), this));
    form->addRow(tr("New:"), new QLabel(formatAge(newAgeDays), this));
    // All four buttons close the dialog, with actions 0 to 3 in this order. Edit is merely
    // reported as 3; the editing itself is up to the caller.
    m_buttons = addActionRow(form, {tr("Accept"), tr("Re-Scan"), tr("Skip"), tr("Edit")}, this, m_action, 4);

    addToContentLayout(form);
    if (QWidget* back = getBackButton())
        back->hide();
}
