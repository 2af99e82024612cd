// The two AI overlays: the pregnancy model's (Uterus, Ovary and Features
// rows, the features bar, and a Pregnant row that appears at a high
// score) and the ageing model's, which adds the age text and follows the
// scan's progress in its Features row and bar.
#pragma once

#include "coral/AiDisplayItemBase.h"

class QGraphicsSimpleTextItem;

class AiBinaryPregnancyItem : public AiDisplayItemBase {
    Q_OBJECT

public:
    explicit AiBinaryPregnancyItem(QObject* parent = nullptr);

    AiTrafficLightItem* uterus() const { return m_Uterus; }
    AiTrafficLightItem* ovary() const { return m_Ovary; }
    AiTrafficLightItem* features() const { return m_Features; }
    AiTrafficLightItem* pregnant() const { return m_Pregnant; }
    AiProgressBarItem* bar() const { return m_Bar; }

public slots:
    void handleDetectorResults(const CoralDetectorResult& results) override;
    void handleFeaturesFound(const int& numFeatures) override;
    void handleDiagnosticResults(const CoralDiagnosticResult& results) override;
    void handleAiInitializing() override;

protected:
    // Builds the rows; the ageing overlay adds its age text before stacking.
    AiBinaryPregnancyItem(QObject* parent, bool ageing);

    AiTrafficLightItem* m_Uterus = nullptr;
    AiTrafficLightItem* m_Ovary = nullptr;
    AiTrafficLightItem* m_Features = nullptr;
    AiProgressBarItem* m_Bar = nullptr;
    AiTrafficLightItem* m_Pregnant = nullptr;
    QGraphicsSimpleTextItem* m_AgeText = nullptr;
    QString m_FeaturesStatus = QStringLiteral("Acquiring...");
};

class AiAgingItem : public AiBinaryPregnancyItem {
    Q_OBJECT

public:
    explicit AiAgingItem(QObject* parent = nullptr);

    QString ageText() const;
    QColor ageColor() const;

public slots:
    void handleAgingProgress(const AgingProgress& progress) override;
    void reset() override;
};

// The overlays the shell hands the facade.
class CoralDisplayFactory : public AiDisplayFactory {
public:
    AiDisplayItemBase* createPregnancyItem(QObject* parent) override { return new AiBinaryPregnancyItem(parent); }
    AiDisplayItemBase* createAgingItem(QObject* parent) override { return new AiAgingItem(parent); }
};
