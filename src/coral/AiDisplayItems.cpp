/*
 * Builds the overlay rows and updates them from detector, feature, diagnostic and ageing results.
 * The constructor creates the items, keeps typed pointers to them and stacks them last, since
 * stacking deletes whatever it is not told to keep. The Features label has two uses: it shows the
 * initializing text until the first detector result, then the text held in m_FeaturesStatus. The
 * ageing overlay reuses all of this, adds an age line, and drives the bar and status text from the
 * scan's progress.
 */
#include "coral/AiDisplayItems.h"

#include "core/Log.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsSimpleTextItem>

#include <cmath>

namespace {

const QColor c_Orange(255, 165, 0);
const QColor c_AgeGreen(0, 180, 0);
const QColor c_AgeRed(220, 30, 30);

} // namespace

AiBinaryPregnancyItem::AiBinaryPregnancyItem(QObject* parent)
    : AiBinaryPregnancyItem(parent, false)
{
}

AiBinaryPregnancyItem::AiBinaryPregnancyItem(QObject* parent, bool ageing)
    : AiDisplayItemBase(parent)
{
    // The labels double as lookup keys and have to match the ThresholdID names without Orange or
    // Green, or the settings find no light.
    createTrafficLights({{"Uterus", 15.0, 30, 95, "%"},
                         {"Ovary", 15.0, 30, 60, "%"},
                         {"Features", 20.0, 15, 20, ""},
                         {"Pregnant", 20.0, 70, 90, "%"}});
    m_Uterus = static_cast<AiTrafficLightItem*>(m_Items.value("Uterus"));
    m_Ovary = static_cast<AiTrafficLightItem*>(m_Items.value("Ovary"));
    m_Features = static_cast<AiTrafficLightItem*>(m_Items.value("Features"));
    m_Features->setTrafficLightHidden(true);
    m_Features->changeLabelText(m_FeaturesStatus);
    m_Pregnant = static_cast<AiTrafficLightItem*>(m_Items.value("Pregnant"));
    m_Pregnant->setVisibleThreshold(-1);
    // Created after the label text is set, because the width is measured from the Features row's
    // children. The 30 is the same scale that handleAgingProgress multiplies by.
    m_Bar = new AiProgressBarItem(0, 30, int(m_Features->childrenBoundingRect().width()), 16, 15, 20, nullptr);
    m_Bar->enableManualColor(c_Orange);
    // Registered under a name so that addItems can place it and the base reset can reach it.
    m_Items.insert("FeaturesProg", m_Bar);
    if (ageing) {
        m_AgeText = new QGraphicsSimpleTextItem();
        QFont font = m_AgeText->font();
        font.setPixelSize(25);
        m_AgeText->setFont(font);
        m_AgeText->setBrush(c_Orange);
        m_AgeText->setText("Age:");
        m_Items.insert("Age", m_AgeText);
        // Each item created above has to be named here; addItems would delete one left out, and
        // its member pointer would dangle.
        addItems({"Uterus", "Ovary", "Features", "FeaturesProg", "Age", "Pregnant"});
    } else {
        addItems({"Uterus", "Ovary", "Features", "FeaturesProg", "Pregnant"});
    }
}

void AiBinaryPregnancyItem::handleAiInitializing()
{
    // Runs once the constructor has built the lights that the thresholds are applied to.
    attachSettings();
    m_Initializing = true;
    m_Features->changeLabelText("Init...");
}

void AiBinaryPregnancyItem::handleDetectorResults(const CoralDetectorResult& results)
{
    // The first detector result ends the initializing phase and restores the status text.
    if (m_Initializing) {
        m_Initializing = false;
        m_Features->changeLabelText(m_FeaturesStatus);
    }
    // Percentages are cut, not rounded: 0.956 shows as 95.
    m_Uterus->updatePercentage(int(double(results.getHorn()) * 100));
    m_Ovary->updatePercentage(int(double(results.getOvary()) * 100));
}

void AiBinaryPregnancyItem::handleFeaturesFound(const int& numFeatures)
{
    m_Features->updatePercentage(numFeatures);
    m_Bar->setProgress(numFeatures);
}

void AiBinaryPregnancyItem::handleDiagnosticResults(const CoralDiagnosticResult& results)
{
    // Maps a score of 0..255 to 0..100: 128 gives 50 and 255 gives 100.
    m_Pregnant->updatePercentage(int(double(results.score) / 2.55));
    // While the Pregnant row is hidden, the bar keeps its present colour.
    if (!m_Pregnant->isVisible())
        return;
    // The bar takes the light's colour in state 2 alone; otherwise it gets an invalid QColor.
    if (m_Pregnant->getState() == 2)
        m_Bar->updateColor(m_Pregnant->getColor());
    else
        m_Bar->updateColor(QColor());
}

AiAgingItem::AiAgingItem(QObject* parent)
    : AiBinaryPregnancyItem(parent, true)
{
}

QString AiAgingItem::ageText() const
{
    return m_AgeText->text();
}

QColor AiAgingItem::ageColor() const
{
    return m_AgeText->brush().color();
}

void AiAgingItem::reset()
{
    // The base resets lights and bars but not text items, so the age line is restored here.
    AiDisplayItemBase::reset();
    m_AgeText->setText("Age:");
    m_AgeText->setBrush(c_Orange);
    m_Features->changeLabelText(m_FeaturesStatus);
    m_Bar->updateColor(QColor());
}

void AiAgingItem::handleAgingProgress(const AgingProgress& progress)
{
    // Scales 0..1 to 0..30 with rounding: 0.8 gives 24, and 0.48 gives 14.4, hence 14.
    m_Bar->setProgress(int(std::floor(progress.progress * 30.0f + 0.5f)));
    switch (progress.state) {
    case 0:
        // Stored as well as shown, so that handleDetectorResults puts back the current text after
        // initializing.
        m_FeaturesStatus = "Acquiring...";
        m_Features->changeLabelText(m_FeaturesStatus);
        m_Bar->updateColor(QColor());
        break;
    // State 3 shows an age without any high-confidence checkpoint, so the bar looks the same as in
    // state 1.
    case 1:
    case 3:
        m_FeaturesStatus = "Refining...";
        m_Features->changeLabelText(m_FeaturesStatus);
        m_Bar->updateColor(QColor());
        break;
    case 2:
        m_FeaturesStatus = "Refining...";
        m_Features->changeLabelText(m_FeaturesStatus);
        // The state remembers earlier high confidence while the status is the latest, so a green
        // bar can stand beside an orange or red age.
        m_Bar->updateColor(c_AgeGreen);
        break;
    default:
        break;
    }
    if (!progress.showAge) {
        m_AgeText->setText("Age:");
        m_AgeText->setBrush(c_Orange);
        return;
    }
    // Orange remains for LowConfidence, Under30Days and Over210Days.
    QColor color = c_Orange;
    switch (progress.status) {
    case AgingDiagnosticResult::HighConfidence:
        color = c_AgeGreen;
        break;
    case AgingDiagnosticResult::NoConfidence:
        color = c_AgeRed;
        break;
    // processCheckpoint clears showAge for this status, so reaching this case means the progress
    // value breaks that rule. It is logged, and the text falls back to the bare label.
    case AgingDiagnosticResult::Under20Days:
        LOGE << "AgingProgress invariant violated: Under20Days with showAge set";
        break;
    default:
        break;
    }
    m_AgeText->setText(agingAgeText(progress));
    m_AgeText->setBrush(color);
}
