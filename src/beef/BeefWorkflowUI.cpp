/*
 * Builds a transparent panel of labels, lamps, a progress bar and counters in an ordinary QWidget
 * and shows it in the graphics scene through the proxy. AI results enter at handleAiResult as a
 * QVariant and go by their type to a handler, which sets the lamps, the bar or the age readout.
 * The other slots keep the ID mode, the session state and the matched groups, and derive from them
 * which rows show and which counters are green. The colour setters skip a colour already shown,
 * and changes that can alter the panel's height end in fitPanel, which sizes the container first
 * and the proxy after it.
 */
#include "beef/BeefWorkflowUI.h"

#include "beef/BeefWorkflow.h"
#include "core/Log.h"
#include "pages/SettingsBaseDialog.h"
#include "widgets/OutsideTextLabel.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;

namespace {

// DaysPregLabel::setColor finds the "rgb(...)" part of this sheet by pattern and replaces it, so
// the colour has to stay in that notation. With a colour name here the age readout could no longer
// change colour.
const QString c_LabelStyleSheet = QStringLiteral("color: rgb(255, 165, 0); font-weight: bold;");

const QString& highlightStyleSheet()
{
    static const QString sheet = QStringLiteral("color: rgb(0, 230, 0); font-weight: bold;");
    return sheet;
}

const QColor c_Orange(255, 165, 0);
const QColor c_Green(0, 255, 0);
const QColor c_Red(255, 0, 0);
// Between a key hint's text and its key icon, in pixels.
constexpr int c_HintIconSpacing = 6;

QString sizedStyle(const QString& base, int px)
{
    return px > 0 ? QStringLiteral("%1 font-size: %2px;").arg(base).arg(px) : base;
}

// The size goes into the font as well as the sheet because the constructors measure with
// QFontMetrics(label->font()) right after this call, when the sheet may not have reached the font
// yet. A px of 0 or less leaves the size alone.
void applySizedStyle(QLabel* label, const QString& base, int px)
{
    label->setStyleSheet(sizedStyle(base, px));
    if (px > 0) {
        QFont font = label->font();
        font.setPixelSize(px);
        label->setFont(font);
    }
}

// "G1" becomes "G1:", while a text that already ends in a colon comes back as it was given.
QString withColon(const QString& text)
{
    return text.trimmed().endsWith(QLatin1Char(':')) ? text : QStringLiteral("%1:").arg(text.trimmed());
}

QString rgb(const QColor& color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

BeefWorkflowUI::TrafficLight::TrafficLight(const QString& key, int fontPx, int orangeThreshold, int greenThreshold,
                                           QWidget* parent)
    : QWidget(parent)
    , m_orangeThreshold(orangeThreshold)
    , m_greenThreshold(greenThreshold)
{
    // The title is a child of the parent, not of the lamp, because addLightRow places it in the
    // form's label column next to the lamp.
    m_label = new QLabel(withColon(key), parent);
    applySizedStyle(m_label, c_LabelStyleSheet, fontPx);
    // The lamp is a square whose side is the title's text height, so it follows fontPx; a corner
    // radius of half the side makes it round.
    const int h = QFontMetrics(m_label->font()).height();
    m_lamp = new QFrame(this);
    m_lamp->setFixedSize(h, h);
    m_lamp->setFrameStyle(QFrame::Box);
    m_lamp->setStyleSheet(QStringLiteral("border-radius: %1px;").arg(h / 2));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lamp);
    layout->addStretch();
    // m_color is still invalid here, so this first refresh always finds a change and paints the
    // lamp.
    refresh();
}

void BeefWorkflowUI::TrafficLight::refresh()
{
    // Both limits are exclusive. With 30 and 95, a value of 30 is red, 31 to 95 are orange and 96
    // is green.
    const QColor color = m_value > m_greenThreshold ? c_Green : m_value > m_orangeThreshold ? c_Orange : c_Red;
    if (color == m_color)
        return;
    m_color = color;
    // setStyleSheet replaces the whole sheet, so the radius from the constructor is repeated;
    // without it the lamp would lose its round shape at the first colour change.
    m_lamp->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3); border: 1px solid black; "
                                         "border-radius: %4px;")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(m_lamp->height() / 2));
}

BeefWorkflowUI::CounterLabel::CounterLabel(const QString& name, int count, QWidget* parent)
    : QLabel(QString::number(count), parent)
    , m_name(name)
{
    m_nameLabel = new OutsideTextLabel(withColon(name), parent);
    applySizedStyle(this, c_LabelStyleSheet, 20);
    applySizedStyle(m_nameLabel, c_LabelStyleSheet, 20);
    // Room for four digits, so the column does not shift as a count grows from 9 to 10 or 99 to
    // 100. It is measured after applySizedStyle has set the 20 pixel font.
    setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("9999")));
}

void BeefWorkflowUI::CounterLabel::setHighlighted(bool on)
{
    const QString& base = on ? highlightStyleSheet() : c_LabelStyleSheet;
    applySizedStyle(this, base, 20);
    applySizedStyle(m_nameLabel, base, 20);
    m_highlighted = on;
}

BeefWorkflowUI::DaysPregLabel::DaysPregLabel(QWidget* parent)
    : QLabel(QStringLiteral("Unknown"), parent)
    , m_defaultColor(c_Orange)
{
}

// Starts from the base sheet on each change and swaps its colour: for green, "rgb(255, 165, 0)"
// becomes "rgb(0, 255, 0)" and the bold weight and size 24 stay. The row's title follows once
// m_titleLabel is set.
void BeefWorkflowUI::DaysPregLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    static const QRegularExpression pattern(QStringLiteral("rgb\\(\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*\\d+\\s*\\)"));
    QString sheet = sizedStyle(c_LabelStyleSheet, 24);
    sheet.replace(pattern, rgb(color));
    setStyleSheet(sheet);
    if (m_titleLabel)
        m_titleLabel->setStyleSheet(sheet);
}

// A negative age shows "Unknown" in the default colour, whatever colour was passed. Otherwise 0
// gives "Open", 85 with a delta of 4 gives "85 ± 4", and without a delta 1 gives "1 day" and 85
// gives "85 days".
void BeefWorkflowUI::DaysPregLabel::setDays(int days, const QColor& color, float delta)
{
    if (days < 0) {
        setText(QStringLiteral("Unknown"));
        setColor(m_defaultColor);
        return;
    }
    if (days == 0)
        setText(tr("Open"));
    else if (delta > 0.f)
        setText(QStringLiteral("%1 %2 %3").arg(days).arg(QChar(0x00B1)).arg(double(delta), 0, 'f', 0));
    else
        setText(days == 1 ? QStringLiteral("%1 day").arg(days) : QStringLiteral("%1 days").arg(days));
    // An invalid colour means that the present one stays.
    if (color.isValid())
        setColor(color);
}

BeefWorkflowUI::BeefWorkflowUI(BeefWorkflow* workflow, QGraphicsItem* parent)
    : QGraphicsProxyWidget(parent)
    , m_workflow(workflow)
    , m_defaultProgressColor(c_Orange)
{
    // Created without a parent, since QGraphicsProxyWidget::setWidget takes only a top-level
    // widget; from that call on the proxy owns it and the children made below.
    m_container = new QWidget;
    m_layout = new HidingFormLayout(m_container);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setVerticalSpacing(0);
    QFont measure = m_container->font();
    measure.setPixelSize(18);
    // The width of a sample electronic ID at 18 pixels is the limit for the VID label, so a longer
    // tag wraps instead of widening the panel.
    const int w = QFontMetrics(measure).horizontalAdvance(QStringLiteral("840 123456789012"));

    // The tags are the reader's and the operator's text: plain text, so a
    // tag holding markup cannot grow the panel and push the age readout and
    // the counters off the screen.
    m_vidLabel = new OutsideTextLabel(QStringLiteral("unknown"), m_container);
    applySizedStyle(m_vidLabel, c_LabelStyleSheet, 18);
    m_vidLabel->setWordWrap(true);
    m_vidLabel->setMaximumWidth(w);
    addToLayout(QStringLiteral("VID:"), m_vidLabel, 18);
    m_eidLabel = new OutsideTextLabel(QStringLiteral("unknown"), m_container);
    applySizedStyle(m_eidLabel, c_LabelStyleSheet, 18);
    m_eidLabel->setWordWrap(true);
    addToLayout(QStringLiteral("EID:"), m_eidLabel, 18);

    addLightRow(QStringLiteral("Uterus"), 16, 30, 95);
    addLightRow(QStringLiteral("Ovary"), 16, 30, 60);

    m_statusLabel = new QLabel(QStringLiteral("Acquiring..."), m_container);
    m_statusLabel->setStyleSheet(c_LabelStyleSheet);
    addToLayout(m_statusLabel);
    m_progressBar = new QProgressBar(m_container);
    m_progressBar->setRange(0, 30);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(16);
    // The invalid colour selects the default orange. m_progressColor is invalid too at this point,
    // so the sheet is really set.
    updateProgressBarColor(QColor());
    addToLayout(m_progressBar);

    m_daysPregLabel = new DaysPregLabel(m_container);
    m_daysPregLabel->setColor(c_Orange);
    QFont daysFont = m_daysPregLabel->font();
    daysFont.setPixelSize(24);
    m_daysPregLabel->setFont(daysFont);
    auto* ageTitle = new QLabel(QStringLiteral("Age:"), m_container);
    // The title needs its own first style: setColor ran above, before m_titleLabel was known, and
    // a later call with the same orange would return early without touching the title.
    applySizedStyle(ageTitle, c_LabelStyleSheet, 24);
    m_daysPregLabel->m_titleLabel = ageTitle;
    addToLayout(ageTitle, m_daysPregLabel);

    // This needs both lamp rows in m_lights, so it follows the addLightRow calls. The shared
    // minimum width keeps the two titles equally wide.
    int widest = 0;
    for (TrafficLight* light : m_lights)
        widest = qMax(widest, QFontMetrics(light->m_label->font()).horizontalAdvance(light->m_label->text()));
    for (TrafficLight* light : m_lights)
        light->m_label->setMinimumWidth(widest);

    // Without a workflow the icon functions stay empty, which makeHintRow checks for before it
    // calls one.
    const BeefKeyIcons icons = workflow ? workflow->keyIcons() : BeefKeyIcons();
    m_noSessionHint = new QWidget(m_container);
    m_noSessionHint->setLayout(makeHintRow(QStringLiteral("No session \u2014 press"), icons.triangle));
    addToLayout(m_noSessionHint);
    m_sessionHints = new QWidget(m_container);
    auto* hints = new QVBoxLayout(m_sessionHints);
    hints->setContentsMargins(0, 0, 0, 0);
    hints->setSpacing(0);
    hints->addLayout(makeHintRow(QStringLiteral("Next cow \u2014 press"), icons.select));
    hints->addLayout(makeHintRow(QStringLiteral("Edit cow \u2014 press"), icons.triangle));
    addToLayout(m_sessionHints);

    m_counterLayout = new QFormLayout;
    m_counterLayout->setContentsMargins(0, 0, 0, 0);
    m_counterLayout->setVerticalSpacing(0);
    m_counterLayout->setHorizontalSpacing(8);
    m_counterPanel = new QWidget(m_container);
    auto* counterRow = new QHBoxLayout(m_counterPanel);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->addStretch();
    counterRow->addLayout(m_counterLayout);
    // Placeholder rows, there so that the width taken below allows for a filled counter panel.
    // "Total" has to be among them, or updateCounters would refuse the list.
    updateCounters({"G1", "G2", "G3", "P", "O", "Total"});
    addToLayout(m_counterPanel);

    m_container->setFocusPolicy(Qt::NoFocus);
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_container->setAutoFillBackground(false);
    m_container->setStyleSheet(QStringLiteral("background: transparent;"));
    m_container->setContentsMargins(0, 0, 0, 0);

    // The width is fixed once, with a full sample EID in place and before the counters and the
    // session hints are hidden, because hidden widgets do not count in a layout's size hint.
    // Hiding them first could leave the panel too narrow when a session starts.
    m_eidLabel->setText(QStringLiteral("840 123456789012"));
    m_container->setFixedWidth(m_container->sizeHint().width());
    m_eidLabel->setText(QString());

    m_counterPanel->hide();
    m_sessionHints->hide();
    setWidget(m_container);
    setFocusPolicy(Qt::NoFocus);
    applyIdRowVisibility();

    if (workflow) {
        connect(workflow, &Workflow::notifyAiResult, this, &BeefWorkflowUI::handleAiResult);
        connect(workflow, &Workflow::resetUI, this, &BeefWorkflowUI::reset);
    }
    // Comes last, as it uses the lamps, the bar and the labels without checking that they exist.
    reset();
}

// The row is returned without a parent; the caller hands it to a widget or layout, which then owns
// it. The labels belong to m_container at first and move to the widget that gets the layout.
QHBoxLayout* BeefWorkflowUI::makeHintRow(const QString& text, const std::function<QIcon(QSize)>& icon)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // Its own spacing: a row nested in the session hints' layout would take
    // that layout's spacing of 0 and put the text against the key.
    row->setSpacing(c_HintIconSpacing);
    row->addStretch();
    auto* label = new QLabel(text, m_container);
    label->setStyleSheet(c_LabelStyleSheet);
    row->addWidget(label);
    auto* key = new QLabel(m_container);
    // The key is a square as high as the text. It keeps that size without an icon too, so the
    // hint's text stays in the same place.
    const int side = label->sizeHint().height();
    if (icon)
        key->setPixmap(icon(QSize(side, side)).pixmap(side, side));
    key->setFixedSize(side, side);
    row->addWidget(key);
    return row;
}

void BeefWorkflowUI::addToLayout(const QString& label, QWidget* field, int fontPx)
{
    auto* title = new QLabel(label, m_container);
    applySizedStyle(title, c_LabelStyleSheet, fontPx);
    m_layout->addRow(title, field);
}

void BeefWorkflowUI::addToLayout(QLabel* label, QWidget* field)
{
    m_layout->addRow(label, field);
}

// With a single argument addRow lets the widget span both the label and the field column.
void BeefWorkflowUI::addToLayout(QWidget* widget)
{
    m_layout->addRow(widget);
}

void BeefWorkflowUI::addLightRow(const QString& key, int fontPx, int orangeThreshold, int greenThreshold)
{
    auto* light = new TrafficLight(key, fontPx, orangeThreshold, greenThreshold, m_container);
    m_layout->addRow(light->m_label, light);
    m_lights.insert(key, light);
}

// A key that addLightRow never registered is logged and dropped, so the names used in
// handleDetectorResults must match those in the constructor.
void BeefWorkflowUI::updateLight(const QString& key, int value)
{
    TrafficLight* light = m_lights.value(key);
    if (!light) {
        LOGE << "Unknown light key " << key;
        return;
    }
    light->m_value = value;
    light->refresh();
}

// The first type the variant converts to wins, and a result of any other type is ignored without a
// log entry.
void BeefWorkflowUI::handleAiResult(const QVariant& result)
{
    if (result.canConvert<CoralDetectorResult>())
        handleDetectorResults(result.value<CoralDetectorResult>());
    else if (result.canConvert<CoralDiagnosticResult>())
        handleDiagnosticResults(result.value<CoralDiagnosticResult>());
    else if (result.canConvert<AgingProgress>())
        handleAgingProgress(result.value<AgingProgress>());
    else if (result.canConvert<FeatureCount>())
        handleFeaturesFound(result.value<FeatureCount>().count);
}

// Fractions become whole percents by cutting off the decimals. A value of 0.75 gives 75, which is
// orange for the uterus (limit 95) and green for the ovary (limit 60).
void BeefWorkflowUI::handleDetectorResults(const CoralDetectorResult& results)
{
    updateLight(QStringLiteral("Uterus"), int(double(results.getHorn()) * 100.0));
    updateLight(QStringLiteral("Ovary"), int(double(results.getOvary()) * 100.0));
}

void BeefWorkflowUI::handleFeaturesFound(int numFeatures)
{
    // QProgressBar keeps its old value when given one outside its range, so the range set by
    // setRequiredFeatureThreshold decides which counts move the bar.
    m_progressBar->setValue(numFeatures);
}

void BeefWorkflowUI::handleDiagnosticResults(const CoralDiagnosticResult& results)
{
    // Turns a score of 0 to 255 into 0 to 100, cut to a whole number. 230 gives 90 and keeps the
    // default colour, 240 gives 94 and turns the bar green.
    const int p = int(double(results.score) / 2.55);
    updateProgressBarColor(p > 90 ? c_Green : QColor());
}

void BeefWorkflowUI::handleAgingProgress(const AgingProgress& progress)
{
    // Rounds to the nearest step of the bar's present range: 0.25 of a maximum of 30 is 7.5, which
    // becomes 8.
    if (m_progressBar)
        m_progressBar->setValue(int(std::floor(double(progress.progress) * m_progressBar->maximum() + 0.5)));
    // Only state 2 turns the bar green, and an unlisted state leaves both text and colour as they
    // are.
    switch (progress.state) {
    case 0:
        m_statusLabel->setText(QStringLiteral("Acquiring..."));
        updateProgressBarColor(QColor());
        break;
    case 1:
    case 3:
        m_statusLabel->setText(QStringLiteral("Refining..."));
        updateProgressBarColor(QColor());
        break;
    case 2:
        m_statusLabel->setText(QStringLiteral("Refining..."));
        updateProgressBarColor(c_Green);
        break;
    default:
        break;
    }
    // Without showAge the last age stays on display; the bar and the status line have been updated
    // by then.
    if (!progress.showAge || !m_daysPregLabel)
        return;
    const int days = qRound(progress.age);
    switch (progress.status) {
    case AgingDiagnosticResult::HighConfidence:
        m_daysPregLabel->setDays(days, c_Green, progress.delta);
        break;
    case AgingDiagnosticResult::LowConfidence:
        m_daysPregLabel->setDays(days, c_Orange, progress.delta);
        break;
    case AgingDiagnosticResult::NoConfidence:
        m_daysPregLabel->setDays(days, c_Red, progress.delta);
        break;
    // Here and in the next case a fixed text replaces the measured age, so the colour has to be
    // set separately instead of through setDays.
    case AgingDiagnosticResult::Under30Days:
        m_daysPregLabel->setText(QStringLiteral("< %1").arg(30));
        m_daysPregLabel->setColor(c_Orange);
        break;
    case AgingDiagnosticResult::Over210Days:
        m_daysPregLabel->setText(QStringLiteral("%1+").arg(215));
        m_daysPregLabel->setColor(c_Orange);
        break;
    case AgingDiagnosticResult::Under20Days:
        LOGE << "AgingProgress invariant violated: Under20Days with showAge set";
        break;
    }
}

void BeefWorkflowUI::updateProgressBarColor(const QColor& color)
{
    if (!m_progressBar)
        return;
    const QColor chosen = color.isValid() ? color : m_defaultProgressColor;
    if (chosen == m_progressColor)
        return;
    m_progressColor = chosen;
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid rgb(255, 165, 0); border-radius: 2px; "
                       "text-align: center; }QProgressBar::chunk { background-color: %1; }")
            .arg(rgb(chosen)));
}

// Clears what belongs to one scan: lamps, bar, status, age and highlight. The tags, the counts,
// the ID mode and the session state stay.
void BeefWorkflowUI::reset()
{
    for (TrafficLight* light : m_lights) {
        light->m_value = 0;
        light->refresh();
    }
    m_progressBar->setValue(0);
    updateProgressBarColor(QColor());
    m_statusLabel->setText(QStringLiteral("Acquiring..."));
    m_daysPregLabel->setText(QStringLiteral("Unknown"));
    m_daysPregLabel->setColor(m_daysPregLabel->m_defaultColor);
    clearCurrentHighlight();
}

// The age shows in green and without a delta; a negative number still ends as "Unknown" in the
// default colour.
void BeefWorkflowUI::setDaysPregnant(int days)
{
    m_daysPregLabel->setDays(days, c_Green, 0.f);
}

// The bar ends five above the threshold, so 25 gives a range of 0 to 30 and a count of 25 does not
// fill it. A negative threshold leaves the range alone.
void BeefWorkflowUI::setRequiredFeatureThreshold(int th)
{
    if (th >= 0)
        m_progressBar->setRange(0, th + 5);
}

// Updates the numbers in place when the names are the ones already shown, and otherwise rebuilds
// all rows. A list without "Total" is logged and changes nothing. Values that do not match the
// names in number are logged and left out, but the names still apply.
void BeefWorkflowUI::updateCounters(const QStringList& names, const QList<int>& values)
{
    if (!m_counterLayout)
        return;
    if (!names.contains(QStringLiteral("Total"))) {
        LOGE << "updateCounters called without Total: " << names.join(QStringLiteral(", "));
        return;
    }
    bool useValues = !values.isEmpty() && values.size() == names.size();
    if (!values.isEmpty() && values.size() != names.size())
        LOGE << "Number of values don't match, required " << names.size() << " got " << values.size();
    // Order is not compared, so the same names in another order keep the present rows. After a
    // list with a repeated name the map is smaller than the list (2 against 3 for "G1", "G1",
    // "Total"), so the same list is built anew each time.
    bool same = m_counters.size() == names.size();
    for (const QString& name : names)
        same = same && m_counters.contains(name);
    if (same) {
        if (useValues)
            for (int i = 0; i < names.size(); ++i)
                m_counters.value(names.at(i))->setText(QString::number(values.at(i)));
        return;
    }
    // Every row goes, also those of a repeated name the map no longer holds.
    while (m_counterLayout->rowCount() > 0) {
        // takeRow only detaches the row, so the layout items and their widgets are left to this
        // loop. Name and number are siblings, and each has to be deleted.
        const QFormLayout::TakeRowResult row = m_counterLayout->takeRow(0);
        for (QLayoutItem* item : {row.labelItem, row.fieldItem})
            if (item) {
                if (QWidget* widget = item->widget())
                    widget->deleteLater();
                delete item;
            }
    }
    m_counters.clear();
    for (int i = 0; i < names.size(); ++i) {
        auto* counter = new CounterLabel(names.at(i), 0, m_counterPanel ? m_counterPanel : m_container);
        m_counterLayout->addRow(counter->m_nameLabel, counter);
        m_counters.insert(names.at(i), counter);
        if (useValues)
            counter->setText(QString::number(values.at(i)));
        // The new labels start orange; the remembered groups bring the highlight over from the old
        // rows.
        if (m_highlightedGroups.contains(names.at(i)))
            counter->setHighlighted(true);
    }
    fitPanel();
}

// A blank tag shows as "unknown", any other one as given, spaces included. The panel is fitted
// again because a long tag can wrap to more lines.
void BeefWorkflowUI::setCowTags(const QString& vid, const QString& eid)
{
    m_vidLabel->setText(vid.trimmed().isEmpty() ? QStringLiteral("unknown") : vid);
    m_eidLabel->setText(eid.trimmed().isEmpty() ? QStringLiteral("unknown") : eid);
    fitPanel();
}

QString BeefWorkflowUI::vidRowLabel() const
{
    auto* label = qobject_cast<QLabel*>(m_layout->labelForField(m_vidLabel));
    return label ? label->text() : QString();
}

// In mode None the VID row serves as the cow counter, titled "Cow #:" and starting at 0. Leaving
// that mode restores the title only; the text stays until setCowTags replaces it.
void BeefWorkflowUI::setIdMode(IdMode idMode)
{
    m_idMode = idMode;
    if (auto* label = qobject_cast<QLabel*>(m_layout->labelForField(m_vidLabel)))
        label->setText(idMode == IdMode::None ? QStringLiteral("Cow #:") : QStringLiteral("VID:"));
    if (idMode == IdMode::None)
        m_vidLabel->setText(QStringLiteral("0"));
    applyIdRowVisibility();
}

// Ignored in the other modes, where the same label holds the cow's tag.
void BeefWorkflowUI::setCowNumber(int number)
{
    if (m_idMode == IdMode::None)
        m_vidLabel->setText(QString::number(number));
}

void BeefWorkflowUI::highlightMatchedGroups(const QStringList& matchedGroups)
{
    if (matchedGroups == m_highlightedGroups)
        return;
    // The old groups go off before the new ones come on. In the reverse order a group in both
    // lists would end up without its highlight.
    for (const QString& name : m_highlightedGroups)
        if (CounterLabel* counter = m_counters.value(name))
            if (counter->isHighlighted())
                counter->setHighlighted(false);
    for (const QString& name : matchedGroups)
        if (CounterLabel* counter = m_counters.value(name))
            if (!counter->isHighlighted())
                counter->setHighlighted(true);
    // Names without a counter are kept as well, so updateCounters can highlight their rows when it
    // creates them.
    m_highlightedGroups = matchedGroups;
}

void BeefWorkflowUI::clearCurrentHighlight()
{
    for (const QString& name : m_highlightedGroups)
        if (CounterLabel* counter = m_counters.value(name))
            counter->setHighlighted(false);
    // Emptying the list matters: otherwise highlightMatchedGroups would take the same groups for
    // unchanged at the next scan and leave them orange.
    m_highlightedGroups.clear();
}

void BeefWorkflowUI::setSessionActive(bool active)
{
    m_sessionActive = active;
    applyIdRowVisibility();
    m_noSessionHint->setVisible(!active);
    m_sessionHints->setVisible(active);
    m_counterPanel->setVisible(active);
    fitPanel();
}

// The VID row shows in every mode but EID, as in None it carries the cow number; the EID row shows
// in EID and Both. Outside a session both are hidden. Each title is switched along with its field.
void BeefWorkflowUI::applyIdRowVisibility()
{
    const bool vid = m_sessionActive && m_idMode != IdMode::EID;
    const bool eid = m_sessionActive && (m_idMode == IdMode::EID || m_idMode == IdMode::Both);
    m_vidLabel->setVisible(vid);
    if (QWidget* label = m_layout->labelForField(m_vidLabel))
        label->setVisible(vid);
    m_eidLabel->setVisible(eid);
    if (QWidget* label = m_layout->labelForField(m_eidLabel))
        label->setVisible(eid);
    fitPanel();
}

// Safe to call during construction: until setWidget has run, widget() is null and only the
// container is sized.
void BeefWorkflowUI::fitPanel()
{
    if (!m_container)
        return;
    m_container->adjustSize();
    if (widget())
        resize(QSizeF(m_container->size()));
}

void BeefWorkflowUI::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the event keeps it from reaching the items beneath the panel.
    event->accept();
    if (m_workflow)
        m_workflow->openReviewDialog(QUuid(), QUuid());
}
