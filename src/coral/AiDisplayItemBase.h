// The base of the AI result overlays: a group of child items over the
// image that turns each result payload of the running model into a call of
// a typed handler. The concrete overlays are made by the shell's
// AiDisplayFactory, so that this library needs no widget kit.
#pragma once

#include "coral/AgingResult.h"
#include "coral/CoralDetectorResult.h"
#include "coral/CoralInterpreters.h"

#include <QGraphicsItemGroup>
#include <QObject>
#include <QVariant>

class AiDisplayItemBase : public QObject, public QGraphicsItemGroup {
    Q_OBJECT

public:
    enum ThresholdID {
        UterusOrange = 0,
        UterusGreen = 1,
        OvaryOrange = 2,
        OvaryGreen = 3,
        FeaturesOrange = 4,
        FeaturesGreen = 5,
        PregnantOrange = 6,
        PregnantGreen = 7
    };
    Q_ENUM(ThresholdID)

    explicit AiDisplayItemBase(QObject* parent = nullptr);

    int type() const override;

public slots:
    virtual void handleDetectorResults(const CoralDetectorResult& results) = 0;
    virtual void handleFeaturesFound(const int& numFeatures) = 0;
    virtual void handleDiagnosticResults(const CoralDiagnosticResult& results) = 0;
    virtual void handleAgingProgress(const AgingProgress& progress);
    virtual void handleAiInitializing() = 0;
    // Calls the handler of the payload's type; other types are ignored.
    virtual void handleResultVariant(const QVariant& result);
    virtual void reset() { }
};

// FeatureCount: the number of encodings the pregnancy model holds.
struct FeatureCount {
    int count = 0;
    operator int() const { return count; }
};
Q_DECLARE_METATYPE(FeatureCount)

using FeatureCounts = QMap<CoralDetectorResult::DetectorIndex, int>;
Q_DECLARE_METATYPE(FeatureCounts)

class CoralManagerBase;

// Makes the model's overlay; the shell hands one to the facade.
class AiDisplayFactory {
public:
    virtual ~AiDisplayFactory() = default;
    virtual AiDisplayItemBase* createPregnancyItem(QObject* parent) = 0;
    virtual AiDisplayItemBase* createAgingItem(QObject* parent) = 0;
};
