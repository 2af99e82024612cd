/*
 * Builds and runs the dialog in which a session is set up: herd, ID mode, tag entry, breeding
 * dates and up to four groups of pregnancy days. buildUi creates the widgets once, seeds them from
 * an earlier configuration or from defaults and fixes the dialog's size. After that, a date change
 * goes through handleDatesChanged, which puts the dates in order and calls rebuildCards to fit the
 * groups to the window and redraw them. The division into groups is held in m_GroupCount, m_Spans
 * and m_Names and measured against m_Window; the last group has no stored span and takes the days
 * left over. Start Session checks the input, then stores herd, configuration and visit, the visit
 * last because it carries the ids of the other two.
 */
#include "beef/BeefWorkflowDialog.h"

#include "beef/BeefWorkflowDb.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <limits>

using namespace BeefWorkflowTypes;
using ThresholdType = SessionConfig::ThresholdType;

namespace {

// Youngest and oldest day count a group can cover, both inclusive. computeWindow and
// getSpansFromConfig clamp to this range.
constexpr int c_MinAge = 21;
constexpr int c_MaxAge = 215;
// Stands for "no date" in the date edits, which always hold some date. It is also their minimum,
// so 1 January 2000 itself can never be entered as a real date.
const QDate c_NoDate(2000, 1, 1);
const char* const c_RowDateFormat = "MM/dd/yyyy";
const QChar c_Minus(0x2212);
const QString c_EnDash = QStringLiteral(" %1 ").arg(QChar(0x2013));

// One row of the table below; low and high become minDays and maxDays, both inclusive. The first
// four rows are the custom groups, the last two the fixed ones, and buildConfigFromUi picks them
// by that position.
struct DefaultGroup {
    const char* name;
    bool custom;
    ThresholdType type;
    int low;
    int high;
};
// The groups every new configuration starts from; the store's column
// defaults are the same six. The open end of a fixed group is the bound the
// store reads back for it, so that an unchanged set-up compares equal to
// the configuration it was seeded with.
const DefaultGroup c_DefaultGroups[6] = {
    {"G1", true, ThresholdType::Range, 121, 160},
    {"G2", true, ThresholdType::Range, 81, 120},
    {"G3", true, ThresholdType::Range, 41, 80},
    {"G4", true, ThresholdType::Range, 21, 40},
    {"O", false, ThresholdType::LessThan, std::numeric_limits<int>::min(), 1},
    {"P", false, ThresholdType::GreaterThan, 20, std::numeric_limits<int>::max()},
};
// Names a custom group may not take, compared without regard to case. "O" and "P" are the names of
// the two fixed groups in the table above.
const QStringList c_ReservedNames{"O", "P", "B", "Open", "Pregnant", "Bred", "Total", "Out"};

QString labelStyle(double px, int weight, const char* colour, bool mono)
{
    // QLabel derives from QFrame, so a "QFrame { ... }" rule on a surrounding frame also reaches
    // the labels inside it. The transparent background and "border: none" keep each label from
    // drawing its own box within a card.
    return QStringLiteral("QLabel { font-size: %1px; font-weight: %2; color: %3; background: transparent; border: "
                          "none; %4 }")
        .arg(QString::number(px))
        .arg(weight)
        .arg(QLatin1String(colour))
        .arg(mono ? QStringLiteral("font-family: monospace;") : QString());
}

// The label is created without a parent; adding it to a layout that is installed on a widget hands
// over ownership.
QLabel* styledLabel(const QString& text, double px, int weight, const char* colour, bool mono = false)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(labelStyle(px, weight, colour, mono));
    return label;
}

// Row must be 0 to 5, as the table is indexed without a check. Rows 0 to 3 give custom groups, 4
// and 5 the fixed ones.
GroupConfig defaultGroup(int row)
{
    const DefaultGroup& d = c_DefaultGroups[row];
    GroupConfig group;
    group.enabled = true;
    group.custom = d.custom;
    group.name = QString::fromLatin1(d.name);
    group.type = d.type;
    group.minDays = d.low;
    group.maxDays = d.high;
    return group;
}

QString defaultName(int row)
{
    return QString::fromLatin1(c_DefaultGroups[row].name);
}

// Sections other than day, month and year give an empty string, which the hint then shows as
// nothing.
QString sectionName(QDateTimeEdit::Section section)
{
    switch (section) {
    case QDateTimeEdit::DaySection:
        return QStringLiteral("day");
    case QDateTimeEdit::MonthSection:
        return QStringLiteral("month");
    case QDateTimeEdit::YearSection:
        return QStringLiteral("year");
    default:
        return QString();
    }
}

// Blends linearly from the first colour for the first card to the second for the last. With n = 3
// and i = 1, x is 0.5 and the result is (159, 78, 39), as the fractions are cut off. A single card
// returns early because n - 1 would be a division by zero.
QColor accentColour(int i, int n)
{
    const QColor a(226, 87, 30);
    const QColor b(93, 69, 48);
    if (n <= 1)
        return a;
    const double x = double(i) / double(n - 1);
    return QColor(int(a.red() + x * (b.red() - a.red())), int(a.green() + x * (b.green() - a.green())),
                  int(a.blue() + x * (b.blue() - a.blue())));
}

} // namespace

// Lays out the parts for both kinds of card at once. The minus, span and plus controls share
// columns 2 to 4 with the three auto labels, and apply() shows one set and hides the other, so a
// card can switch kind without being rebuilt.
BeefWorkflowDialog::GroupCard::GroupCard(QWidget* parent)
{
    frame = new QFrame(parent);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(11, 10, 11, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(3);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    nameEdit = new BaseLineEdit(frame);
    nameEdit->setKeyboardPlacement(BaseKeyboard::Placement::Below);
    nameEdit->setMaxLength(12);
    nameEdit->setMinimumWidth(74);
    nameEdit->setMaximumWidth(110);
    dayRange = styledLabel(QString(), 17, 500, "#f2b183", true);
    dateRange = styledLabel(QString(), 10.5, 400, "#8a8681", true);
    topNote = styledLabel(QString(), 10.5, 400, "#8a8681", true);
    bottomNote = styledLabel(QString(), 10.5, 400, "#8a8681", true);
    role = styledLabel(QString(), 10.5, 400, "#8a8681", true);
    minus = new BasePushButton(QString(c_Minus), frame);
    plus = new BasePushButton(QStringLiteral("+"), frame);
    spanLabel = styledLabel(QString(), 19, 600, "#ffffff", true);
    spanDays = styledLabel(QStringLiteral("DAYS"), 9, 400, "#8a8681", true);
    autoLabel = styledLabel(QStringLiteral("AUTO"), 9, 400, "#8a8681", true);
    autoSpan = styledLabel(QString(), 19, 600, "#ffffff", true);
    autoDays = styledLabel(QStringLiteral("DAYS"), 9, 400, "#8a8681", true);

    grid->addWidget(nameEdit, 0, 0);
    grid->addWidget(dayRange, 1, 0);
    grid->addWidget(dateRange, 2, 0);
    grid->addWidget(topNote, 0, 1, 1, 4);
    grid->addWidget(bottomNote, 1, 1, 1, 4);
    grid->addWidget(role, 2, 1);
    grid->addWidget(minus, 1, 2, 2, 1, Qt::AlignVCenter);
    grid->addWidget(spanLabel, 1, 3, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(spanDays, 2, 3, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(plus, 1, 4, 2, 1, Qt::AlignVCenter);
    grid->addWidget(autoLabel, 2, 2, Qt::AlignCenter);
    grid->addWidget(autoSpan, 2, 3, Qt::AlignCenter);
    grid->addWidget(autoDays, 2, 4, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);
    // The buttons span the two rows of the number and the word "DAYS", so their side follows the
    // height of both texts plus the 3 px row spacing, but is never below 38 px.
    const int side = std::max(38, spanLabel->sizeHint().height() + 3 + spanDays->sizeHint().height());
    minus->setFixedSize(side, side);
    plus->setFixedSize(side, side);
    // The fixed column widths hold the place of the buttons while they are hidden, so the number
    // stays in the same column position on an auto card.
    grid->setColumnMinimumWidth(2, side);
    grid->setColumnMinimumWidth(4, side);
    grid->setColumnMinimumWidth(3, 46);
}

// Writes a complete Content into the card, so nothing from an earlier state is left showing.
// Expects the caller to have decided whether the card itself is visible.
void BeefWorkflowDialog::GroupCard::apply(const Content& content)
{
    frame->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px %2 %3; border-left: 4px solid %4; "
                                        "border-radius: 3px; }")
                             .arg(content.isAuto ? QStringLiteral("#302e2c") : QStringLiteral("#383634"),
                                  content.isAuto ? QStringLiteral("dashed") : QStringLiteral("solid"),
                                  QStringLiteral("#4f4c49"), content.accent.name()));
    // Setting equal text again would still move the cursor to the end and drop selection and undo
    // history, which would disturb someone typing while the cards are refreshed.
    if (nameEdit->text() != content.name)
        nameEdit->setText(content.name);
    topNote->setText(content.topNote);
    topNote->setVisible(!content.topNote.isEmpty());
    bottomNote->setText(content.bottomNote);
    bottomNote->setVisible(!content.bottomNote.isEmpty());
    role->setText(content.role);
    dayRange->setText(content.dayRange);
    dateRange->setText(content.dateRange);
    spanLabel->setText(QString::number(content.span));
    autoSpan->setText(QString::number(content.span));
    for (QWidget* w : {static_cast<QWidget*>(minus), static_cast<QWidget*>(spanLabel), static_cast<QWidget*>(spanDays),
                       static_cast<QWidget*>(plus)})
        w->setVisible(!content.isAuto);
    for (QWidget* w : {autoLabel, autoSpan, autoDays})
        w->setVisible(content.isAuto);
}

BeefWorkflowDialog::BeefWorkflowDialog(const QString& herdName, const QUuid& visitId, BeefWorkflowDb* db,
                                       QWidget* parent, const BeefKeyIcons& icons)
    : BaseDialog(
          QStringLiteral("%1 Session Setup").arg(Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::BeefWorkflow)),
          BaseDialog::Centered, parent, false)
    , m_Db(db)
    , m_KeyIcons(icons)
{
    setBackBehavior(BaseDialog::Reject);
    buildUi(herdName, visitId);
}

// The cards are created with new in buildGroupColumn and released here. Their frames are children
// of m_CardContainer and belong to the widget tree.
BeefWorkflowDialog::~BeefWorkflowDialog()
{
    for (GroupCard* card : m_Cards)
        delete card;
}

// The order matters: both columns and the buttons must exist before applyConfigToUi, which ends in
// handleDatesChanged and rebuildCards and there touches widgets from all of them.
void BeefWorkflowDialog::buildUi(const QString& herdName, const QUuid& visitId)
{
    m_Now = QDateTime::currentDateTime();
    // Fills all four entries up front, because applyConfigToUi assigns by index and a stored
    // configuration may bring fewer than four names.
    m_Names = QStringList{defaultName(0), defaultName(1), defaultName(2), defaultName(3)};
    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(9);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    columns->addWidget(buildSetupColumn(herdName), 0, Qt::AlignTop);
    columns->addWidget(buildGroupColumn(), 1);
    content->addLayout(columns);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch();
    m_StartButton = new BasePushButton(QStringLiteral("Start Session"), this);
    m_CancelButton = new BasePushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(m_StartButton);
    buttons->addWidget(m_CancelButton);
    content->addLayout(buttons);
    connect(m_StartButton, &QPushButton::clicked, this, &BeefWorkflowDialog::handleStartSessionClicked);
    connect(m_CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    addToContentLayout(content);

    const QMetaEnum modes = QMetaEnum::fromType<SessionConfig::IdMode>();
    // The enum's key names serve as the visible texts and the values as item data, so a new IdMode
    // enumerator appears in the list without a change here.
    for (int i = 0; i < modes.keyCount(); ++i)
        m_CowIdCombo->addItem(QString::fromLatin1(modes.key(i)), modes.value(i));
    seedIdModeWidgets(SessionConfig::IdMode::Both);
    seedTagEntryWidget(SessionConfig::TagEntry::Osk);
    m_SeedConfig = resolveSeedConfig(visitId);
    applyConfigToUi(m_SeedConfig);
    m_HerdEdit->setFocus();

    // One size for everything the dialog may show.
    m_WindowFrame->setVisible(true);
    m_CardContainer->setVisible(true);
    for (GroupCard* card : m_Cards)
        card->frame->setVisible(true);
    m_HintPanel->setVisible(true);
    m_HintArrows->setVisible(true);
    m_Placeholder->setVisible(false);
    // Polishing applies the style sheets first, so that the fonts they set count in sizeHint().
    // The size is then taken with four cards, window bar and full hint showing, and rebuildCards
    // and updateKeypadHint afterwards hide what does not apply. Without this the dialog would have
    // to change size whenever groups or hints appear.
    ensurePolished();
    setFixedSize(sizeHint());
    rebuildCards();
    updateKeypadHint();
}

// Builds the left column: the form, the group count and the keypad hint. The widgets created here
// are filled later by applyConfigToUi, except for the herd name, which is passed in.
QWidget* BeefWorkflowDialog::buildSetupColumn(const QString& herdName)
{
    auto* column = new QWidget(this);
    column->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(9);
    m_HerdEdit = new BaseLineEdit(herdName, column);
    m_HerdEdit->setKeyboardPlacement(BaseKeyboard::Placement::Below);
    m_CowIdCombo = new BaseComboBox(QStringLiteral("Cow ID"), column);
    m_TagEntryCombo = new BaseComboBox(QStringLiteral("Tag entry"), column);
    m_TagEntryCombo->addItem(QStringLiteral("On-screen keyboard"), int(SessionConfig::TagEntry::Osk));
    m_TagEntryCombo->addItem(QStringLiteral("USB keyboard"), int(SessionConfig::TagEntry::Usb));
    auto* herdLabel = new QLabel(QStringLiteral("Herd:"));
    auto* cowIdLabel = new QLabel(QStringLiteral("Cow ID:"));
    auto* tagLabel = new QLabel(QStringLiteral("Tag entry:"));
    form->addRow(herdLabel, m_HerdEdit);
    form->addRow(cowIdLabel, m_CowIdCombo);
    form->addRow(tagLabel, m_TagEntryCombo);
    // The last argument is how many days ago a row starts when it is set without a date. 100, 90
    // and 45 keep the three in a valid order: AI before bulls intro, bulls intro before bulls
    // pulled.
    m_AiRow = createDateRow(form, QStringLiteral("AI:"), 100);
    m_BullsIntroRow = createDateRow(form, QStringLiteral("Bulls intro:"), 90);
    m_BullsPulledRow = createDateRow(form, QStringLiteral("Bulls pulled:"), 45);
    const QList<QLabel*> labels{
        herdLabel, cowIdLabel, tagLabel, m_AiRow.label, m_BullsIntroRow.label, m_BullsPulledRow.label};
    // Gives every label the width of the widest, so that the fields of the form start at the same
    // position.
    int width = 0;
    for (QLabel* label : labels)
        width = std::max(width, label->sizeHint().width());
    for (QLabel* label : labels)
        label->setFixedWidth(width);
    layout->addLayout(form);

    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    countRow->addWidget(new QLabel(QStringLiteral("Number of groups:")));
    countRow->addStretch();
    m_CountMinus = new BasePushButton(QString(c_Minus), column);
    m_CountPlus = new BasePushButton(QStringLiteral("+"), column);
    m_CountMinus->setMinimumSize(38, 38);
    m_CountPlus->setMinimumSize(38, 38);
    m_CountLabel = new QLabel(QStringLiteral("0"), column);
    m_CountLabel->setAlignment(Qt::AlignCenter);
    // Wide enough for two digits plus padding, so the buttons beside it do not shift when the
    // number changes.
    m_CountLabel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00")) + 28);
    countRow->addWidget(m_CountMinus);
    countRow->addWidget(m_CountLabel);
    countRow->addWidget(m_CountPlus);
    connect(m_CountMinus, &QPushButton::clicked, this, [this] { adjustGroupCount(-1); });
    connect(m_CountPlus, &QPushButton::clicked, this, [this] { adjustGroupCount(+1); });
    layout->addLayout(countRow);

    // The keypad hint with the keys' pictures, 16 px, which the shell hands
    // in; a key without one is named in words.
    const auto key = [](const std::function<QIcon(QSize)>& icon, const QString& words) {
        if (!icon)
            return styledLabel(words, 11, 400, "#8a8681");
        auto* label = new QLabel;
        label->setPixmap(icon(QSize(16, 16)).pixmap(QSize(16, 16)));
        label->setFixedSize(16, 16);
        return label;
    };
    m_HintPanel = new QWidget(column);
    auto* hint = new QVBoxLayout(m_HintPanel);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(0);
    m_HintArrows = new QWidget(m_HintPanel);
    auto* arrows = new QVBoxLayout(m_HintArrows);
    arrows->setSpacing(2);
    // Builds one line of the hint: the key labels followed by a text label. The text label comes
    // back through the reference parameter, which is how m_HintA, m_HintB and m_HintC get their
    // values for updateKeypadHint to fill.
    auto entry = [](const QList<QLabel*>& keys, QLabel*& text) {
        auto* widget = new QWidget;
        auto* row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        for (QLabel* keyLabel : keys)
            row->addWidget(keyLabel);
        text = styledLabel(QString(), 11, 400, "#8a8681");
        row->addWidget(text);
        row->addStretch();
        return widget;
    };
    arrows->addWidget(
        entry({key(m_KeyIcons.up, QStringLiteral("Up")), key(m_KeyIcons.down, QStringLiteral("Down"))}, m_HintA));
    arrows->addWidget(entry({key(m_KeyIcons.left, QStringLiteral("Left"))}, m_HintB));
    arrows->addWidget(entry({key(m_KeyIcons.right, QStringLiteral("Right"))}, m_HintC));
    hint->addWidget(m_HintArrows);
    auto* press = new QHBoxLayout;
    press->setSpacing(5);
    press->addWidget(styledLabel(QStringLiteral("Press"), 11, 400, "#8a8681"));
    press->addWidget(key(m_KeyIcons.select, QStringLiteral("Select")));
    m_HintD = styledLabel(QString(), 11, 400, "#8a8681");
    press->addWidget(m_HintD);
    press->addStretch();
    hint->addLayout(press);
    m_HintPanel->hide();
    layout->addWidget(m_HintPanel);
    layout->addStretch();
    return column;
}

// Creates edit, button and label, adds them to the form and wires them up. The lambdas copy the
// DateRow, which is a handful of pointers, because the local one is gone once the method returns.
BeefWorkflowDialog::DateRow BeefWorkflowDialog::createDateRow(QFormLayout* form, const QString& labelText,
                                                              int defaultDaysAgo)
{
    DateRow row;
    row.edit = new BaseDateTimeEdit(c_NoDate, this);
    row.edit->setMinimumDate(c_NoDate);
    // Qt shows the special value text while the edit is at its minimum, so the minimum set above
    // makes an unset row read as a dash instead of 01/01/2000.
    row.edit->setSpecialValueText(QString(QChar(0x2014)));
    row.edit->setDisplayFormat(QString::fromLatin1(c_RowDateFormat));
    row.edit->setMinimumWidth(row.edit->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 36);
    row.edit->installEventFilter(this);
    row.button = new BasePushButton(QStringLiteral("Set"), this);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(row.edit, 1);
    layout->addWidget(row.button, 0);
    row.label = new QLabel(labelText);
    form->addRow(row.label, layout);

    // One button does both jobs: it clears a row that has a date and gives an unset row its
    // default. Its text follows in the dateChanged handler below.
    connect(row.button, &QPushButton::clicked, this, [this, row, defaultDaysAgo] {
        if (getDateFromRow(row).isValid()) {
            setDateRow(row, QDate());
        } else {
            setDateRow(row, today().addDays(-defaultDaysAgo));
            row.edit->setFocus();
        }
    });
    // Editing an unset row would otherwise begin at the year 2000, so the default date is put in
    // first. The hint is refreshed from the event loop, once the edit has finished entering its
    // editing mode.
    connect(row.edit, &BaseDateTimeEdit::editingStarted, this, [this, row, defaultDaysAgo] {
        if (!getDateFromRow(row).isValid())
            setDateRow(row, today().addDays(-defaultDaysAgo));
        QTimer::singleShot(0, this, [this] { updateKeypadHint(); });
    });
    connect(row.edit, &BaseDateTimeEdit::finishEditing, this, [this] { updateKeypadHint(); });
    // The button text is updated even while m_Updating is set; in that case handleDatesChanged
    // returns at once. This keeps the button right when dates are changed by code.
    connect(row.edit, &QDateTimeEdit::dateChanged, this, [this, row](const QDate& date) {
        row.button->setText(date > c_NoDate ? QStringLiteral("Clear") : QStringLiteral("Set"));
        handleDatesChanged();
    });
    return row;
}

// Counterpart of getDateFromRow: an invalid date, or one not after c_NoDate, is stored as c_NoDate
// and so reads back as unset. When the value changes, the edit emits dateChanged, which leads to
// handleDatesChanged.
void BeefWorkflowDialog::setDateRow(const DateRow& row, const QDate& date)
{
    if (row.edit)
        row.edit->setDate(date.isValid() && date > c_NoDate ? date : c_NoDate);
}

// Translates the placeholder date back to an invalid QDate, so callers test isValid() and need not
// know about c_NoDate.
QDate BeefWorkflowDialog::getDateFromRow(const DateRow& row)
{
    if (!row.edit)
        return QDate();
    const QDate date = row.edit->date();
    return date > c_NoDate ? date : QDate();
}

void BeefWorkflowDialog::setDateRowEnabled(const DateRow& row, bool on)
{
    for (QWidget* widget :
         {static_cast<QWidget*>(row.edit), static_cast<QWidget*>(row.button), static_cast<QWidget*>(row.label)})
        if (widget)
            widget->setEnabled(on);
}

// Brings the two bull dates into the order intro <= pulled <= today, leaving unset ones alone.
// With today 20 June, intro 10 June and pulled 5 June, pulled moves to 10 June. The AI date is not
// touched here; handleStartSessionClicked rejects it if it is wrong.
void BeefWorkflowDialog::normalizeDates()
{
    // Both dates are read before either is changed. If intro lies in the future and pulled before
    // it, pulled becomes today here and intro becomes today further down, so the pair still ends
    // in order.
    const QDate intro = getDateFromRow(m_BullsIntroRow);
    const QDate pulled = getDateFromRow(m_BullsPulledRow);
    if (pulled.isValid()) {
        if (intro.isValid() && pulled < intro) {
            const QDate earlier = std::min(intro, today());
            if (earlier != pulled)
                setDateRow(m_BullsPulledRow, earlier);
        } else if (pulled > today()) {
            setDateRow(m_BullsPulledRow, today());
        }
    }
    if (intro.isValid() && intro > today())
        setDateRow(m_BullsIntroRow, today());
}

// Central reaction to a changed date. The corrections made here change the edits and so emit
// dateChanged again; m_Updating makes those nested calls return, and the cards are rebuilt once at
// the end with the final dates.
void BeefWorkflowDialog::handleDatesChanged()
{
    if (m_Updating)
        return;
    m_Updating = true;
    normalizeDates();
    // A pulled date means nothing without an intro date, so clearing the intro clears it too. Its
    // row is then disabled further down until an intro date is set again.
    if (!getDateFromRow(m_BullsIntroRow).isValid() && getDateFromRow(m_BullsPulledRow).isValid()) {
        setDateRow(m_BullsPulledRow, QDate());
        m_BullsPulledRow.button->setText(QStringLiteral("Set"));
    }
    m_Updating = false;
    refreshWindow();
    setDateRowEnabled(m_BullsPulledRow, getDateFromRow(m_BullsIntroRow).isValid());
    rebuildCards();
}

// Shows the hint for the date edit that has the focus, or hides it when none has. Outside editing
// mode the arrow lines are hidden and just the Select line remains.
void BeefWorkflowDialog::updateKeypadHint()
{
    BaseDateTimeEdit* focused = nullptr;
    for (const DateRow* row : {&m_AiRow, &m_BullsIntroRow, &m_BullsPulledRow})
        if (row->edit && row->edit->hasFocus()) {
            focused = row->edit;
            break;
        }
    if (!focused) {
        m_HintPanel->hide();
        return;
    }
    m_HintPanel->show();
    if (focused->isEditing()) {
        m_HintArrows->show();
        // At least 1, because n is used as a divisor in the modulo below.
        const int n = std::max(1, focused->sectionCount());
        const int c = focused->currentSectionIndex();
        m_HintA->setText(QStringLiteral("to change the %1").arg(sectionName(focused->sectionAt(c))));
        // The neighbours wrap around, and adding n - 1 instead of subtracting 1 keeps the index
        // from going negative. In MM/dd/yyyy with the month active, c = 0 and n = 3: left is (0 +
        // 2) % 3 = 2, the year, and right is 1, the day.
        m_HintB->setText(QStringLiteral("for the %1").arg(sectionName(focused->sectionAt((c + n - 1) % n))));
        m_HintC->setText(QStringLiteral("for the %1").arg(sectionName(focused->sectionAt((c + 1) % n))));
        m_HintD->setText(QStringLiteral("to exit edit mode."));
    } else {
        m_HintArrows->hide();
        m_HintD->setText(QStringLiteral("to edit this date."));
    }
}

// Watches the date edits for keys and focus changes but does not consume the events. The filter
// runs before the edit handles the event, so the update is put off to the event loop, where the
// new section and focus are already in effect.
bool BeefWorkflowDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, [this] { updateKeypadHint(); });
    return QDialog::eventFilter(watched, event);
}

// Picks the configuration to start from: that of the given visit, else that of the latest visit,
// else a default-constructed one. applyConfigToUi takes an invalid configuration as the signal to
// use the built-in defaults.
SessionConfig BeefWorkflowDialog::resolveSeedConfig(const QUuid& visitId) const
{
    QUuid configId;
    if (!m_Db)
        return SessionConfig();
    if (!visitId.isNull())
        configId = m_Db->fetchVisit(visitId).SessionConfig;
    if (configId.isNull())
        configId = m_Db->fetchLatestVisit().SessionConfig;
    if (configId.isNull())
        return SessionConfig();
    const QVector<SessionConfig> configs = m_Db->fetchSessionConfigs(configId);
    return configs.isEmpty() ? SessionConfig() : configs.first();
}

// Takes ID mode, tag entry, names, group count and spans from the configuration, but never its
// dates: those start unset for every session. Because signals are ignored while m_Updating is set,
// handleDatesChanged is called explicitly at the end.
void BeefWorkflowDialog::applyConfigToUi(const SessionConfig& config)
{
    m_Updating = true;
    if (config.isValid()) {
        seedIdModeWidgets(config.idMode);
        seedTagEntryWidget(config.tagEntry);
        m_GroupCount = 0;
        QStringList names;
        for (const GroupConfig& group : config.groups) {
            if (!group.custom)
                continue;
            // The count covers enabled groups, while names are also taken from disabled ones, so a
            // name given to a group that was switched off returns when the group is added again.
            // Both stop at four, the number of cards.
            if (group.enabled && m_GroupCount < 4)
                ++m_GroupCount;
            if (names.size() < 4) {
                const QString name = group.name.trimmed();
                names << (name.isEmpty() ? defaultName(names.size()) : name);
            }
        }
        for (int i = 0; i < names.size(); ++i)
            m_Names[i] = names.at(i);
        m_Spans = getSpansFromConfig(config);
    } else {
        seedIdModeWidgets(SessionConfig::IdMode::Both);
        seedTagEntryWidget(SessionConfig::TagEntry::Osk);
        applyDefaultGroupConfig();
    }
    for (const DateRow* row : {&m_AiRow, &m_BullsIntroRow, &m_BullsPulledRow})
        setDateRow(*row, QDate());
    m_Updating = false;
    handleDatesChanged();
}

// A mode that is not in the list leaves the current choice as it is. buildUi seeds a default
// beforehand, so there is always a fallback.
void BeefWorkflowDialog::seedIdModeWidgets(SessionConfig::IdMode mode)
{
    const int index = m_CowIdCombo->findData(int(mode));
    if (index >= 0)
        m_CowIdCombo->setCurrentIndex(index);
}

void BeefWorkflowDialog::seedTagEntryWidget(SessionConfig::TagEntry value)
{
    const int index = m_TagEntryCombo->findData(int(value));
    if (index >= 0)
        m_TagEntryCombo->setCurrentIndex(index);
}

// Describes the current widgets as rows for the navigation controller. The controller and its
// pass-through rules are created once, but the grid is set anew on each rebuild because the number
// of cards, the pulled row and the Start button come and go.
void BeefWorkflowDialog::rewireNavigation()
{
    if (!m_Navigator) {
        m_Navigator = new GridNavigationController(this);
        for (const DateRow* row : {&m_AiRow, &m_BullsIntroRow, &m_BullsPulledRow}) {
            BaseDateTimeEdit* edit = row->edit;
            m_Navigator->addPassThrough(edit, [edit](int) { return edit->isEditing(); });
        }
        // The rule is true for every key except Down, the key that leads from the combo box to the
        // row below.
        m_Navigator->addPassThrough(m_TagEntryCombo, [](int key) { return key != Qt::Key_Down; });
    }
    QVector<QVector<QWidget*>> grid;
    grid << QVector<QWidget*>{m_TagEntryCombo, m_TagEntryCombo, m_TagEntryCombo};
    grid << QVector<QWidget*>{m_AiRow.edit, m_AiRow.button};
    grid << QVector<QWidget*>{m_BullsIntroRow.edit, m_BullsIntroRow.button};
    // Left out while no intro date is set, as the row is disabled then.
    if (getDateFromRow(m_BullsIntroRow).isValid())
        grid << QVector<QWidget*>{m_BullsPulledRow.edit, m_BullsPulledRow.button};
    grid << QVector<QWidget*>{m_CountMinus, m_CountPlus};
    const int shown = getVisibleGroupCount();
    for (int i = 0; i < shown; ++i) {
        GroupCard* card = m_Cards[size_t(i)];
        // The last card takes the remaining days and has its minus and plus hidden, so its name
        // fills all three columns.
        if (i == shown - 1)
            grid << QVector<QWidget*>{card->nameEdit, card->nameEdit, card->nameEdit};
        else
            grid << QVector<QWidget*>{card->nameEdit, card->minus, card->plus};
    }
    if (m_StartButton->isEnabled())
        grid << QVector<QWidget*>{m_StartButton, m_CancelButton};
    else
        grid << QVector<QWidget*>{m_CancelButton, m_CancelButton, m_CancelButton};
    m_Navigator->setGrid(grid);
}

// Creates a configuration with a new id on every call; whether that id gets used is decided in
// handleStartSessionClicked. It always holds six groups, four custom ones followed by the two
// fixed ones.
SessionConfig BeefWorkflowDialog::buildConfigFromUi() const
{
    SessionConfig config;
    config.id = QUuid::createUuid();
    const QVariant mode = m_CowIdCombo->currentData();
    config.idMode = mode.isValid() ? SessionConfig::IdMode(mode.toInt()) : SessionConfig::IdMode::Both;
    const QVariant entry = m_TagEntryCombo->currentData();
    config.tagEntry = entry.isValid() ? SessionConfig::TagEntry(entry.toInt()) : SessionConfig::TagEntry::Osk;
    config.AiDate = getDateFromRow(m_AiRow);
    config.BullsOutDate = getDateFromRow(m_BullsIntroRow);
    config.BullsPulledDate = getDateFromRow(m_BullsPulledRow);
    const int n = getVisibleGroupCount();
    const QVector<GroupBounds> bounds = computeGroupBounds();
    for (int i = 0; i < 4; ++i) {
        GroupConfig group = defaultGroup(i);
        // Groups beyond the visible count are stored disabled, with their own name but the table's
        // default bounds. Without a valid window n is 0 and all four custom groups are disabled.
        group.enabled = i < n;
        group.name = getGroupName(i);
        if (i < n) {
            group.minDays = bounds.at(i).minDays;
            group.maxDays = bounds.at(i).maxDays;
        }
        config.groups << group;
    }
    config.groups << defaultGroup(4) << defaultGroup(5);
    return config;
}

// Logs the message with its place in the code and then shows it. An empty title is replaced by the
// dialog's own in the box, and just omitted in the log line.
void BeefWorkflowDialog::showCriticalError(const QString& message, const QString& title, const char* function, int line)
{
    const QString text = title.isEmpty() ? message : QStringLiteral("%1: %2").arg(title, message);
    LOGE << function << ":" << line << " " << text;
    StaticMessageBox::showCritical(title.isEmpty() ? getTitleText() : title, message, this, StaticMessageBox::Ok,
                                   StaticMessageBox::NoButton);
}

// An intro date alone decides for Ready, with or without AI. A pulled date needs no case, since
// handleDatesChanged never leaves one without an intro date.
BeefWorkflowDialog::Gate BeefWorkflowDialog::computeGate() const
{
    if (getDateFromRow(m_BullsIntroRow).isValid())
        return Gate::Ready;
    return getDateFromRow(m_AiRow).isValid() ? Gate::AiOnly : Gate::NeedDates;
}

// Checks everything the user can correct before the first write to the database. Each failed check
// shows its message and returns, most of them after moving the focus to the field concerned, and
// the dialog stays open.
void BeefWorkflowDialog::handleStartSessionClicked()
{
    // Must come before handleDatesChanged, which redraws the cards from m_Names and would
    // overwrite a name that has been typed but not yet taken over.
    captureNames();
    const QDateTime now = QDateTime::currentDateTime();
    const bool newDay = now.date() != m_Now.date();
    m_Now = now;
    // The dialog may stay open past midnight. Day counts depend on the current date, so dates and
    // groups are worked out again before they are checked and stored.
    if (newDay)
        handleDatesChanged();
    const QString herd = m_HerdEdit->text().trimmed();
    if (herd.isEmpty()) {
        showCriticalError(QStringLiteral("No herd name provided for new session"), QString(), __func__, __LINE__);
        return;
    }
    const std::pair<const DateRow*, const char*> rows[] = {
        {&m_AiRow, "AI"}, {&m_BullsIntroRow, "Bulls intro"}, {&m_BullsPulledRow, "Bulls pulled"}};
    // The bull dates have already been limited to today by normalizeDates, so this mainly catches
    // an AI date in the future.
    for (const auto& row : rows) {
        const QDate date = getDateFromRow(*row.first);
        if (date.isValid() && date > today()) {
            showCriticalError(QStringLiteral("The %1 date (%2) lies in the future.")
                                  .arg(QLatin1String(row.second), date.toString(QString::fromLatin1(c_RowDateFormat))),
                              QString(), __func__, __LINE__);
            row.first->edit->setFocus();
            return;
        }
    }
    const QDate ai = getDateFromRow(m_AiRow);
    const QDate intro = getDateFromRow(m_BullsIntroRow);
    // AI and bulls intro on the same day are accepted; only an intro date before the AI date is
    // refused.
    if (ai.isValid() && intro.isValid() && intro < ai) {
        showCriticalError(QStringLiteral("The AI date (%1) is after the bulls-intro date (%2).")
                              .arg(ai.toString(QString::fromLatin1(c_RowDateFormat)),
                                   intro.toString(QString::fromLatin1(c_RowDateFormat))),
                          QString(), __func__, __LINE__);
        m_AiRow.edit->setFocus();
        return;
    }
    // The same condition under which updateStartEnabled disables the button, here with an
    // explanation for the user.
    if (intro.isValid() && !m_Window.valid) {
        showCriticalError(QStringLiteral("The breeding dates leave no usable window: check the AI, bulls-intro and "
                                         "bulls-pulled dates."),
                          QString(), __func__, __LINE__);
        m_BullsPulledRow.edit->setFocus();
        return;
    }
    // Names are collected in lower case, so "Early" and "early" count as the same. getGroupName
    // has already trimmed them and replaced empty ones with the default, which means a default
    // such as "G2" can also collide with a name typed elsewhere.
    QStringList seen;
    for (int i = 0; i < m_GroupCount; ++i) {
        const QString name = getGroupName(i);
        QString message;
        if (name.contains(QLatin1Char('|')))
            message = QStringLiteral("Group name \"%1\" must not contain the '|' character.").arg(name);
        else if (c_ReservedNames.contains(name, Qt::CaseInsensitive))
            message = QStringLiteral("Group name \"%1\" is reserved. Pick a different name.").arg(name);
        else if (seen.contains(name.toLower()))
            message = QStringLiteral("Group name \"%1\" is used more than once. Group names must be unique.").arg(name);
        if (!message.isEmpty()) {
            showCriticalError(message, QString(), __func__, __LINE__);
            m_Cards[size_t(i)]->nameEdit->setFocus();
            return;
        }
        seen << name.toLower();
    }
    QUuid ranchId = m_Db ? m_Db->fetchRanchIdByName(herd) : QUuid();
    // A herd name that is not known yet creates a new ranch. Without a database this branch is
    // always taken and returns with an error, so m_Db can be used without a check from here on.
    if (ranchId.isNull()) {
        Ranch ranch;
        ranch.id = QUuid::createUuid();
        ranch.name = herd;
        if (!m_Db || !m_Db->addRanch(ranch)) {
            showCriticalError(QStringLiteral("Failed to add herd %1").arg(herd), QString(), __func__, __LINE__);
            return;
        }
        ranchId = ranch.id;
    }
    SessionConfig config = buildConfigFromUi();
    QUuid configId;
    // If nothing was changed from the configuration the dialog started with, its id is used again
    // and no second copy is stored. A seed without an id comes from the defaults and is always
    // saved as new.
    if (!m_SeedConfig.id.isNull() && m_SeedConfig.hasSameContent(config)) {
        configId = m_SeedConfig.id;
    } else if (m_Db->addSessionConfig(config, QUuid())) {
        configId = config.id;
    } else {
        showCriticalError(
            QStringLiteral("Failed to add session config %1").arg(config.id.toString(QUuid::WithoutBraces)), QString(),
            __func__, __LINE__);
        return;
    }
    Visit visit;
    visit.id = QUuid::createUuid();
    visit.RanchId = ranchId;
    visit.SessionConfig = configId;
    visit.Date = m_Now;
    if (!m_Db->addVisit(visit)) {
        showCriticalError(QStringLiteral("Failed to add visit for herd %1").arg(ranchId.toString(QUuid::WithoutBraces)),
                          QString(), __func__, __LINE__);
        return;
    }
    // Set just before accept(), after all writes have succeeded, so this method never records a
    // visit that was not stored.
    m_SelectedVisitId = visit.id;
    accept();
}

// Builds the right column: window bar, cards and the placeholder shown when there are no cards.
// All four cards exist from the start, and refreshCards decides how many are visible.
QWidget* BeefWorkflowDialog::buildGroupColumn()
{
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("beefGroupColumn"));
    // The rule is tied to the object name so that the border line is drawn on this column alone
    // and not on the widgets inside it.
    column->setStyleSheet(QStringLiteral("QWidget#beefGroupColumn { border-left: 1px solid %1; }").arg("#474543"));
    column->setMinimumWidth(430);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 0, 0, 0);
    layout->setSpacing(9);

    m_WindowFrame = new QFrame(column);
    m_WindowFrame->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 3px; }")
                                     .arg("#232322", "#43413f"));
    auto* windowRow = new QHBoxLayout(m_WindowFrame);
    windowRow->setContentsMargins(11, 9, 11, 9);
    auto* windowText = new QVBoxLayout;
    windowText->setContentsMargins(0, 0, 0, 0);
    windowText->setSpacing(3);
    windowText->addWidget(styledLabel(QStringLiteral("BREEDING WINDOW"), 9.5, 600, "#8a8681", true));
    m_WindowRangeLabel = styledLabel(QString(), 12.5, 500, "#dcd9d4");
    windowText->addWidget(m_WindowRangeLabel);
    windowRow->addLayout(windowText);
    windowRow->addStretch();
    m_SummaryLabel = styledLabel(QString(), 11, 400, "#8a8681");
    windowRow->addWidget(m_SummaryLabel);
    layout->addWidget(m_WindowFrame);

    m_CardContainer = new QWidget(column);
    auto* cards = new QVBoxLayout(m_CardContainer);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(7);
    for (int i = 0; i < 4; ++i) {
        auto* card = new GroupCard(m_CardContainer);
        m_Cards[size_t(i)] = card;
        cards->addWidget(card->frame);
        connect(card->minus, &QPushButton::clicked, this, [this, i] { adjustSpan(i, -1); });
        connect(card->plus, &QPushButton::clicked, this, [this, i] { adjustSpan(i, +1); });
        connect(card->nameEdit, &QLineEdit::editingFinished, this, [this] { captureNames(); });
    }
    // Measured while no part of the card has been hidden yet. As a minimum it keeps the cards
    // equally high when some of them later hide their notes.
    const int height = m_Cards[0]->frame->sizeHint().height();
    for (GroupCard* card : m_Cards)
        card->frame->setMinimumHeight(height);
    cards->addStretch();
    layout->addWidget(m_CardContainer, 1);

    m_Placeholder = new QFrame(column);
    m_Placeholder->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px dashed %2; border-radius: 3px; }")
                                     .arg("#262524", "#474543"));
    m_Placeholder->setMinimumHeight(180);
    auto* placeholder = new QVBoxLayout(m_Placeholder);
    placeholder->setContentsMargins(24, 24, 24, 24);
    placeholder->setSpacing(7);
    placeholder->addStretch();
    // Light enough to read on the panel (the darker grey was 2:1).
    auto* noGroups = styledLabel(QStringLiteral("NO GROUPS"), 9.5, 600, "#b0aca6", true);
    noGroups->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(noGroups);
    m_PlaceholderHint = styledLabel(QString(), 12.5, 400, "#8a8681");
    m_PlaceholderHint->setAlignment(Qt::AlignCenter);
    m_PlaceholderHint->setWordWrap(true);
    placeholder->addWidget(m_PlaceholderHint);
    placeholder->addStretch();
    layout->addWidget(m_Placeholder, 1);
    return column;
}

// Works out the range of pregnancy days the groups may divide, limited to 21 to 215. Where the
// dates give no usable range, the untouched default Window is returned instead of the partly
// filled result.
BeefWorkflowDialog::Window BeefWorkflowDialog::computeWindow() const
{
    Window window;
    const QDate intro = getDateFromRow(m_BullsIntroRow);
    if (!intro.isValid())
        return window;
    SessionConfig config;
    config.AiDate = getDateFromRow(m_AiRow);
    config.BullsOutDate = intro;
    config.BullsPulledDate = getDateFromRow(m_BullsPulledRow);
    const int max = computeBreedingWindowMaxDays(config, today());
    const int maxDays = std::clamp(max, c_MinAge, c_MaxAge);
    Window result;
    result.maxDays = maxDays;
    // Set whenever clamping changed the value, so the card can say that the limit and not a date
    // fixes the upper end. A raw value of 240 becomes 215 and sets it; 90 stays 90 and does not.
    result.topAtAgingLimit = max != maxDays;
    result.topLockedToAi = config.AiDate.isValid();
    result.bullsStillOut = !config.BullsPulledDate.isValid();
    if (max < 0)
        return window;
    // While the bulls are still out there is no pulled date to end the window, so it runs down to
    // the minimum age. With maxDays 90 the length is 90 - 20 = 70 days, counting both ends.
    if (result.bullsStillOut) {
        result.minDays = c_MinAge;
        result.bottomAtAgingLimit = true;
        result.valid = true;
        result.lengthDays = maxDays - (c_MinAge - 1);
        return result;
    }
    const int min = computeBreedingWindowMinDays(config, today());
    if (min < 0)
        return window;
    // A lower end below 21 days is raised to 21, which gives the same range as with bulls still
    // out, but without that flag.
    if (min < c_MinAge) {
        result.minDays = c_MinAge;
        result.bottomAtAgingLimit = true;
        result.valid = true;
        result.lengthDays = maxDays - (c_MinAge - 1);
        return result;
    }
    result.minDays = std::min(min, c_MaxAge);
    result.bottomAtAgingLimit = min > c_MaxAge;
    // After clamping, the lower end can still lie above the upper one; such dates leave no window.
    // Equal ends are fine and give a length of 1 day.
    if (result.minDays > result.maxDays)
        return window;
    result.valid = true;
    result.lengthDays = result.maxDays - result.minDays + 1;
    return result;
}

// Returns an empty string for Ready, which rebuildCards replaces with its own text. In the first
// message the single arg() call fills both places marked %1.
QString BeefWorkflowDialog::getGateHintText(Gate gate) const
{
    switch (gate) {
    case Gate::NeedDates:
        return QStringLiteral("Enter Bulls intro %1 and AI if you used it %1 to set up groups.").arg(QChar(0x2014));
    case Gate::AiOnly:
        return QStringLiteral("An AI date alone has no bull exposure to divide. Enter Bulls intro to set up groups.");
    case Gate::Ready:
        break;
    }
    return QString();
}

// m_GroupCount is kept while there is no valid window, so the chosen number of groups comes back
// once the dates are usable again. Code that draws or stores groups must therefore use this count.
int BeefWorkflowDialog::getVisibleGroupCount() const
{
    return m_Window.valid ? m_GroupCount : 0;
}

// An index without a stored span counts as one day, the smallest size a group can have.
int BeefWorkflowDialog::getSpanOf(int index) const
{
    return index >= 0 && index < m_Spans.size() ? m_Spans.at(index) : 1;
}

// Size of the last group: the window's length less all stored spans. With 70 days and spans 20, 20
// and 10 it is 20. clampSpans keeps at least one day free for it, and 0 is returned when there is
// no group to show.
int BeefWorkflowDialog::getAutoSpan() const
{
    if (!m_Window.valid || m_GroupCount <= 0)
        return 0;
    int sum = 0;
    for (int span : m_Spans)
        sum += span;
    return std::max(1, m_Window.lengthDays - sum);
}

// Never returns an empty name for a valid index, so the checks on Start and the stored
// configuration see the same default the card shows.
QString BeefWorkflowDialog::getGroupName(int index) const
{
    if (index < 0 || index >= m_Names.size())
        return QString();
    const QString name = m_Names.at(index).trimmed();
    return name.isEmpty() ? defaultName(index) : name;
}

// Copies the names from the visible cards into m_Names. Hidden cards are skipped because their
// edits may hold old or no text, which would replace the name remembered for them.
void BeefWorkflowDialog::captureNames()
{
    for (int i = 0; i < 4 && i < m_Names.size(); ++i) {
        GroupCard* card = m_Cards[size_t(i)];
        if (!card || !card->frame->isVisible())
            continue;
        const QString name = card->nameEdit->text().trimmed();
        m_Names[i] = name.isEmpty() ? defaultName(i) : name;
    }
}

// Walks down from the oldest day and gives each group the days directly below the one before, so
// there are no gaps or overlaps. For a window of 90 to 21 with spans 20, 20 and 10 the groups are
// 90 to 71, 70 to 51, 50 to 41 and 40 to 21. The last takes the window's lower end directly.
QVector<BeefWorkflowDialog::GroupBounds> BeefWorkflowDialog::computeGroupBounds() const
{
    QVector<GroupBounds> bounds;
    const int n = getVisibleGroupCount();
    int top = m_Window.maxDays;
    for (int i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        GroupBounds b;
        b.span = last ? getAutoSpan() : getSpanOf(i);
        b.maxDays = top;
        b.minDays = last ? m_Window.minDays : top - b.span + 1;
        bounds << b;
        top -= b.span;
    }
    return bounds;
}

// Restores the rules for m_Spans after the count or window has changed: one entry per group except
// the last, each at least 1, and a sum that leaves the last group a day. Removing a group drops
// the last stored span, and its days go to the new last group.
void BeefWorkflowDialog::clampSpans()
{
    const int wanted = std::max(m_GroupCount - 1, 0);
    while (m_Spans.size() < wanted)
        m_Spans << 1;
    m_Spans.resize(wanted);
    if (!m_Window.valid || m_GroupCount < 2)
        return;
    int sum = 0;
    for (int& span : m_Spans) {
        span = std::max(span, 1);
        sum += span;
    }
    const int limit = m_Window.lengthDays - 1;
    // Shortens from the last stored span upwards, so the oldest groups keep their size longest.
    // With a window of 30 days the limit is 29: spans 20, 15 and 10 become 20, 8 and 1, and the
    // last group gets 1 day. It relies on rebuildCards having limited the group count to the
    // window's length.
    for (int i = m_Spans.size() - 1; i >= 0 && sum > limit; --i) {
        const int cut = std::min(m_Spans[i] - 1, sum - limit);
        m_Spans[i] -= cut;
        sum -= cut;
    }
}

// Days are exchanged between this group and the last one; the groups in between keep their size
// and just shift. The number of cards stays the same, so the cards are refreshed without a full
// rebuild.
void BeefWorkflowDialog::adjustSpan(int index, int delta)
{
    if (index < 0 || index >= m_Spans.size())
        return;
    const int current = m_Spans.at(index);
    // The group can grow by all but one of the last group's days. At 20 days with 20 left over the
    // ceiling is 39; with 1 left over it equals the current span and plus does nothing.
    const int ceiling = std::max(1, current + getAutoSpan() - 1);
    const int wanted = std::max(1, std::min(current + delta, ceiling));
    if (wanted == current)
        return;
    m_Spans[index] = wanted;
    refreshCards();
    refreshSummaryBar();
    updateStartEnabled();
}

// Does nothing without a valid window. Zero groups are allowed; the upper bound is four, or fewer
// when the window has fewer days than that, since each group needs at least one.
void BeefWorkflowDialog::adjustGroupCount(int delta)
{
    if (!m_Window.valid)
        return;
    const int wanted = m_GroupCount + delta < 0 ? 0 : std::min(m_GroupCount + delta, std::min(m_Window.lengthDays, 4));
    if (wanted == m_GroupCount)
        return;
    // Taken before the count changes, because the rebuild writes m_Names back into the edits and
    // would lose what is being typed.
    captureNames();
    m_GroupCount = wanted;
    rebuildCards();
}

// Brings the whole group column in line with dates, window and count. The count is limited first,
// as clampSpans depends on it, and the navigation comes last because it reads the number of cards
// and whether Start is enabled.
void BeefWorkflowDialog::rebuildCards()
{
    // The Start button is created after both columns, so a call that comes before then has nothing
    // complete to update.
    if (!m_StartButton)
        return;
    const Gate gate = computeGate();
    if (m_Window.valid)
        m_GroupCount = std::clamp(m_GroupCount, 0, std::min(m_Window.lengthDays, 4));
    clampSpans();
    m_CountLabel->setText(QString::number(m_GroupCount));
    m_CountLabel->setEnabled(m_Window.valid);
    const QString hint = getGateHintText(gate);
    m_PlaceholderHint->setText(hint.isEmpty() ? QStringLiteral("The window is set. Use + to divide it into groups.")
                                              : hint);
    m_PlaceholderHint->setStyleSheet(QStringLiteral("QLabel { font-size: 12.5px; font-weight: 400; color: %1; "
                                                    "background: transparent; border: none; }")
                                         .arg("#8a8681"));
    const bool cards = m_Window.valid && m_GroupCount > 0;
    m_CardContainer->setVisible(cards);
    m_Placeholder->setVisible(!cards);
    m_WindowFrame->setVisible(m_Window.valid);
    refreshCards();
    refreshSummaryBar();
    updateStartEnabled();
    rewireNavigation();
}

// Recomputes the bounds and fills the visible cards from m_Names, m_Spans and m_Window. The edits
// are overwritten with m_Names, so callers that may interrupt typing must run captureNames first.
void BeefWorkflowDialog::refreshCards()
{
    const int n = getVisibleGroupCount();
    const QVector<GroupBounds> bounds = computeGroupBounds();
    for (int i = 0; i < 4; ++i) {
        GroupCard* card = m_Cards[size_t(i)];
        card->frame->setVisible(i < n);
        if (i >= n)
            continue;
        const GroupBounds& b = bounds.at(i);
        GroupCard::Content content;
        content.name = getGroupName(i);
        content.span = b.span;
        content.isAuto = i == n - 1;
        content.dayRange = QStringLiteral("%1%2%3 d").arg(b.maxDays).arg(c_EnDash).arg(b.minDays);
        // More days pregnant means an earlier date, so maxDays gives the left-hand date. For 90 to
        // 71 days on 30 June this reads 04/01 – 04/20.
        content.dateRange =
            QStringLiteral("%1%2%3").arg(today().addDays(-b.maxDays).toString(QStringLiteral("MM/dd")), c_EnDash,
                                         today().addDays(-b.minDays).toString(QStringLiteral("MM/dd")));
        content.accent = accentColour(i, n);
        // A single group is both first and last, so it gets its own role text and, further down,
        // both the top and the bottom note.
        if (n == 1)
            content.role = QStringLiteral("WHOLE WINDOW");
        else if (i == 0)
            content.role = QStringLiteral("OLDEST");
        else if (i == n - 1)
            content.role = QStringLiteral("YOUNGEST");
        if (i == 0)
            content.topNote = m_Window.topAtAgingLimit ? QStringLiteral("top at aging limit")
                : m_Window.topLockedToAi               ? QStringLiteral("top locked to AI")
                                                       : QStringLiteral("top locked to bulls intro");
        if (i == n - 1)
            content.bottomNote = m_Window.bullsStillOut ? QStringLiteral("bulls still out")
                : m_Window.bottomAtAgingLimit           ? QStringLiteral("bottom at aging limit")
                                                        : QStringLiteral("bottom locked to bulls pulled");
        card->apply(content);
    }
}

// Without a valid window the old texts are left in place; rebuildCards hides the bar in that case.
void BeefWorkflowDialog::refreshSummaryBar()
{
    if (!m_Window.valid)
        return;
    m_WindowRangeLabel->setText(
        QStringLiteral("%1%2%3 days pregnant").arg(m_Window.maxDays).arg(c_EnDash).arg(m_Window.minDays));
    const QChar dot(0x00B7);
    m_SummaryLabel->setText(
        m_GroupCount > 0 ? QStringLiteral("%1 days %2 %3 groups").arg(m_Window.lengthDays).arg(dot).arg(m_GroupCount)
                         : QStringLiteral("%1 days %2 no groups").arg(m_Window.lengthDays).arg(dot));
}

// Start is blocked only when an intro date is set but gives no usable window. With no dates, or
// with AI alone, a session can start and is stored without enabled custom groups.
void BeefWorkflowDialog::updateStartEnabled()
{
    m_StartButton->setEnabled(!getDateFromRow(m_BullsIntroRow).isValid() || m_Window.valid);
}

// Used when there is no earlier configuration. The empty spans are padded by clampSpans to one day
// each, so in a 70-day window the groups begin as 1, 1, 1 and 67 days until the user adjusts them.
void BeefWorkflowDialog::applyDefaultGroupConfig()
{
    m_Names = QStringList{defaultName(0), defaultName(1), defaultName(2), defaultName(3)};
    m_GroupCount = 4;
    m_Spans.clear();
}

// Turns stored bounds into lengths, since the new window will start on other days. The default
// table's groups give 40, 40, 40 and 20.
QVector<int> BeefWorkflowDialog::getSpansFromConfig(const SessionConfig& config) const
{
    QVector<int> spans;
    for (const GroupConfig& group : config.groups)
        if (group.custom && group.enabled)
            spans << std::max(
                1, std::clamp(group.maxDays, c_MinAge, c_MaxAge) - std::clamp(group.minDays, c_MinAge, c_MaxAge) + 1);
    // The last group's length is dropped because it always takes what is left of the window. The
    // defaults thus give 40, 40 and 40, which clampSpans later fits to the actual window and group
    // count.
    if (!spans.isEmpty())
        spans.removeLast();
    return spans;
}
