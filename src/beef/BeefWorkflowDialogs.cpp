#include "beef/BeefWorkflowDialogs.h"

#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDb.h"
#include "core/Log.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;

namespace {

QString cowTitle(const Cow& cow, int seqNo)
{
    QStringList parts{QStringLiteral("Cow #%1").arg(seqNo)};
    if (!cow.dangleTag.trimmed().isEmpty())
        parts << QStringLiteral("VID %1").arg(cow.dangleTag.trimmed());
    if (!cow.eid.trimmed().isEmpty())
        parts << QStringLiteral("EID %1").arg(cow.eid.trimmed());
    return parts.join(QStringLiteral("  "));
}

QString ageText(int days)
{
    return days < 0 ? QStringLiteral("none") : days == 0 ? QStringLiteral("open") : formatAge(days);
}

// A row of buttons, each reporting its index through `pressed`.
QList<BasePushButton*> addButtonRow(QFormLayout* form, const QStringList& texts, QWidget* parent,
                                    const std::function<void(int)>& pressed)
{
    auto* row = new QHBoxLayout;
    QList<BasePushButton*> buttons;
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new BasePushButton(texts.at(i), parent);
        QObject::connect(button, &QPushButton::clicked, parent, [pressed, i] { pressed(i); });
        row->addWidget(button);
        buttons << button;
    }
    form->addRow(row);
    return buttons;
}

// The dialog base gives the focus to the first child in the chain when it
// shows (the Back button); the field the operator needs first takes it
// right after.
class InitialFocus : public QObject {
public:
    InitialFocus(QWidget* dialog, QWidget* target)
        : QObject(dialog)
        , m_target(target)
    {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            QPointer<QWidget> target = m_target;
            QTimer::singleShot(0, this, [target] {
                if (target && target->isVisible())
                    target->setFocus(Qt::OtherFocusReason);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_target;
};

} // namespace

BeefWorkflowNewCowDialog::BeefWorkflowNewCowDialog(const QUuid& ranchId, const Cow& cow, IdMode idMode,
                                                   SessionConfig::TagEntry /*tagEntry*/, BeefWorkflowDb* store,
                                                   const QString& note, int seqNo, QWidget* parent)
    : BaseDialog(QStringLiteral("New Cow"), BaseDialog::Centered, parent)
    , m_ranchId(ranchId)
    , m_cow(cow)
    , m_store(store)
{
    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Cow #%1").arg(seqNo), this));
    m_vid = new BaseLineEdit(cow.dangleTag, this);
    m_eid = new BaseLineEdit(cow.eid, this);
    m_noteEdit = new BaseLineEdit(note, this);
    form->addRow(QStringLiteral("VID:"), m_vid);
    form->addRow(QStringLiteral("EID:"), m_eid);
    form->addRow(QStringLiteral("Note:"), m_noteEdit);
    const bool vid = m_showVid = idMode != IdMode::EID;
    const bool eid = m_showEid = idMode == IdMode::EID || idMode == IdMode::Both;
    m_vid->setVisible(vid);
    form->labelForField(m_vid)->setVisible(vid);
    m_eid->setVisible(eid);
    form->labelForField(m_eid)->setVisible(eid);
    m_warning = new QLabel(this);
    m_warning->setWordWrap(true);
    m_warning->hide();
    form->addRow(m_warning);
    auto* row = new QHBoxLayout;
    m_ok = new BasePushButton(QStringLiteral("OK"), this);
    auto* end = new BasePushButton(QStringLiteral("End Session"), this);
    row->addWidget(m_ok);
    row->addWidget(end);
    form->addRow(row);
    addToContentLayout(form);
    connect(m_ok, &QPushButton::clicked, this, &BeefWorkflowNewCowDialog::confirm);
    connect(end, &QPushButton::clicked, this, [this] {
        emit notifyEndSessionRequested();
        if (isVisible())
            reject();
    });
    if (!Settings::Instance()->connectToSetting(QStringLiteral("BluetoothTag"), this,
                                                &BeefWorkflowNewCowDialog::handleBluetoothTag, false))
        LOGW << "The new-cow dialog does not follow BluetoothTag";
    new InitialFocus(this, vid ? m_vid : m_eid);
}

void BeefWorkflowNewCowDialog::handleBluetoothTag(const QVariant& value)
{
    const QString tag = value.toString().trimmed();
    if (!tag.isEmpty() && m_showEid)
        m_eid->setText(tag);
}

void BeefWorkflowNewCowDialog::confirm()
{
    const QString vid = m_showVid ? m_vid->text().trimmed() : QString();
    const QString eid = m_showEid ? m_eid->text().trimmed() : QString();
    if (vid.isEmpty() && eid.isEmpty()) {
        m_warning->setText(QStringLiteral("Enter a tag for the cow."));
        m_warning->show();
        adjustSize();
        return;
    }
    accept();
}

Cow BeefWorkflowNewCowDialog::getCow() const
{
    Cow cow = m_cow;
    cow.RanchId = m_ranchId;
    const QString vid = m_showVid ? m_vid->text().trimmed() : cow.dangleTag;
    const QString eid = m_showEid ? m_eid->text().trimmed() : cow.eid;
    if (cow.id.isNull() && m_store && m_store->isOpen()) {
        const QVector<Cow> known = m_store->fetchCowsByTag(m_ranchId, vid, eid, QUuid());
        if (!known.isEmpty())
            cow = known.first();
    }
    if (!vid.isEmpty())
        cow.dangleTag = vid;
    if (!eid.isEmpty())
        cow.eid = eid;
    return cow;
}

QString BeefWorkflowNewCowDialog::getNote() const
{
    return m_noteEdit->text();
}

BeefWorkflowCurrentCowDialog::BeefWorkflowCurrentCowDialog(const Cow& cow, int seqNo, const QString& note,
                                                           IdMode idMode, bool showEndSession,
                                                           BeefWorkflowDb* /*store*/, const QUuid& /*visitId*/,
                                                           int ageDays, const QVector<GroupConfig>& groups,
                                                           QWidget* parent)
    : BaseDialog(QStringLiteral("Current Cow"), BaseDialog::Centered, parent)
    , m_cow(cow)
{
    auto* form = new QFormLayout;
    form->addRow(new QLabel(cowTitle(cow, seqNo), this));
    if (idMode != IdMode::None) {
        if (idMode != IdMode::EID) {
            m_vid = new BaseLineEdit(cow.dangleTag, this);
            form->addRow(QStringLiteral("VID:"), m_vid);
        }
        if (idMode == IdMode::EID || idMode == IdMode::Both) {
            m_eid = new BaseLineEdit(cow.eid, this);
            form->addRow(QStringLiteral("EID:"), m_eid);
        }
    }
    m_age = new IntEdit(ageDays, 0, 300, this);
    form->addRow(QStringLiteral("Age (days):"), m_age);
    m_noteEdit = new BaseLineEdit(note, this);
    form->addRow(QStringLiteral("Note:"), m_noteEdit);
    auto* row = new QHBoxLayout;
    m_ok = new BasePushButton(QStringLiteral("OK"), this);
    m_open = new BasePushButton(QStringLiteral("Open"), this);
    row->addWidget(m_ok);
    row->addWidget(m_open);
    for (int i = 0; i < groups.size(); ++i) {
        const GroupConfig& group = groups.at(i);
        if (!group.enabled || !group.custom)
            continue;
        auto* button = new BasePushButton(getGroupDisplayName(group, i), this);
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_regroup = 2;
            m_regroupIndex = i;
            accept();
        });
        row->addWidget(button);
        m_groupButtons << button;
    }
    if (showEndSession) {
        m_endSession = new BasePushButton(QStringLiteral("End Session"), this);
        row->addWidget(m_endSession);
        connect(m_endSession, &QPushButton::clicked, this, [this] {
            emit notifyEndSessionRequested();
            if (isVisible())
                reject();
        });
    }
    form->addRow(row);
    addToContentLayout(form);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_regroup = 0;
        accept();
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        m_regroup = 1;
        m_regroupIndex = -1;
        accept();
    });
    if (!Settings::Instance()->connectToSetting(QStringLiteral("BluetoothTag"), this,
                                                &BeefWorkflowCurrentCowDialog::handleBluetoothTag, false))
        LOGW << "The current-cow dialog does not follow BluetoothTag";
    new InitialFocus(this, m_ok);
}

void BeefWorkflowCurrentCowDialog::handleBluetoothTag(const QVariant& value)
{
    const QString tag = value.toString().trimmed();
    if (!tag.isEmpty() && m_eid)
        m_eid->setText(tag);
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
    return m_noteEdit->text();
}

int BeefWorkflowCurrentCowDialog::getAgeDays() const
{
    return m_age ? m_age->getValue() : -1;
}

void BeefWorkflowCurrentCowDialog::dismiss()
{
    for (BaseLineEdit* edit : findChildren<BaseLineEdit*>())
        if (BaseKeyboard* keyboard = edit->peekKeyboard())
            if (keyboard->isVisible())
                keyboard->hide();
    reject();
}

BeefWorkflowConfirmDialog::BeefWorkflowConfirmDialog(const Cow& cow, int seqNo, int ageDays, int priorAgeDays,
                                                     const QString& note, QWidget* parent)
    : BaseDialog(QStringLiteral("Confirm Scan Result"), BaseDialog::Centered, parent)
{
    auto* form = new QFormLayout;
    form->addRow(new QLabel(cowTitle(cow, seqNo), this));
    form->addRow(QStringLiteral("Stored:"), new QLabel(ageText(priorAgeDays), this));
    m_age = new IntEdit(ageDays, 0, 300, this);
    form->addRow(QStringLiteral("Age (days):"), m_age);
    m_noteEdit = new BaseLineEdit(note, this);
    form->addRow(QStringLiteral("Note:"), m_noteEdit);
    m_buttons = addButtonRow(form, {"OK", "Re-Scan", "Skip", "Note"}, this, [this](int index) {
        if (index == 3) {
            m_noteEdit->setFocus();
            return;
        }
        m_action = index;
        accept();
    });
    addToContentLayout(form);
    new InitialFocus(this, m_buttons.first());
}

int BeefWorkflowConfirmDialog::getAgeDays() const
{
    const int days = m_age->getValue();
    return days >= 1 && days <= 20 ? 21 : days;
}

QString BeefWorkflowConfirmDialog::getNote() const
{
    return m_noteEdit->text();
}

BeefWorkflowRescanMismatchDialog::BeefWorkflowRescanMismatchDialog(const Cow& cow, int seqNo, int previousDays,
                                                                   int newDays, QWidget* parent)
    : BaseDialog(QStringLiteral("Scan Mismatch"), BaseDialog::Centered, parent)
{
    auto* form = new QFormLayout;
    auto* text = new QLabel(QStringLiteral("The same cow was scanned twice with different results."), this);
    text->setWordWrap(true);
    form->addRow(text);
    form->addRow(new QLabel(cowTitle(cow, seqNo), this));
    form->addRow(QStringLiteral("Stored:"), new QLabel(ageText(previousDays), this));
    form->addRow(QStringLiteral("New:"), new QLabel(ageText(newDays), this));
    m_buttons = addButtonRow(form, {"Accept", "Re-Scan", "Skip", "Edit"}, this, [this](int index) {
        m_action = index;
        accept();
    });
    addToContentLayout(form);
    new InitialFocus(this, m_buttons.first());
}
