/*
 * Shows the model's latest numbers as one six-line text block. Each result slot stores its values
 * and calls updateText(), which formats the whole block again from the stored values, so results
 * may come in whatever order. place() then moves the item so that its right edge keeps to the
 * scene's width. The initializing slot zeroes the values and shows its message until the next
 * result replaces it.
 */
#include "aidialogs/CoralResultsItem.h"

#include <QBrush>
#include <QFont>

namespace {

constexpr int c_LabelWidth = 17;
constexpr int c_NumberWidth = 3;

int percent(float score)
{
    // The cast drops the fraction: 0.999 shows as 99.
    return int(double(score) * 100.0);
}

} // namespace

CoralResultsItem::CoralResultsItem(QObject* parent)
    : QObject(parent)
    , QGraphicsSimpleTextItem(nullptr)
{
    QFont itemFont = font();
    itemFont.setPixelSize(24);
    setFont(itemFont);
    setBrush(m_textColor);
    setText(QStringLiteral("AI Initializing"));
    place();
}

void CoralResultsItem::updateText()
{
    // Each arg() fills the lowest marker left, so the calls must follow the order of the lines.
    // The pregnancy score is divided by 2.55: 255 shows as 100, 128 as 50.
    const QString text = QStringLiteral("%1 %2\n%3 %4\n%5 %6\n%7 %8\n%9 %10\n%11 %12")
                             .arg(QStringLiteral("Background:"), c_LabelWidth)
                             .arg(percent(m_background), c_NumberWidth)
                             .arg(QStringLiteral("Horn:"), c_LabelWidth)
                             .arg(percent(m_horn), c_NumberWidth)
                             .arg(QStringLiteral("Ovary:"), c_LabelWidth)
                             .arg(percent(m_ovary), c_NumberWidth)
                             .arg(QStringLiteral("Fluid:"), c_LabelWidth)
                             .arg(percent(m_fluid), c_NumberWidth)
                             .arg(QStringLiteral("Features Found:"), c_LabelWidth)
                             .arg(m_featuresFound, c_NumberWidth)
                             .arg(QStringLiteral("Binary Pregnancy:"), c_LabelWidth)
                             .arg(int(double(m_pregnancy) / 2.55), c_NumberWidth);
    setText(text);
    place();
}

void CoralResultsItem::handleDetectorResults(CoralDetectorResult results)
{
    m_background = results.getBackground();
    m_horn = results.getHorn();
    m_ovary = results.getOvary();
    m_fluid = results.getFluid();
    updateText();
}

void CoralResultsItem::handleFeaturesFound(int numFeatures)
{
    m_featuresFound = numFeatures;
    updateText();
}

void CoralResultsItem::handleDiagnosticResults(CoralDiagnosticResult results)
{
    m_pregnancy = results.score;
    updateText();
}

void CoralResultsItem::handleAiInitializing(QString message)
{
    m_background = m_ovary = m_horn = m_fluid = 0;
    m_featuresFound = 0;
    m_pregnancy = 0;
    setText(message);
    place();
}

void CoralResultsItem::place()
{
    // The width changes with the text, so this has to run after each setText(): a block 300 wide
    // lands at x 724.
    setPos(c_SceneWidth - boundingRect().width(), c_Top);
}
