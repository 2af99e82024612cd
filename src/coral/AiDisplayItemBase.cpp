#include "coral/AiDisplayItemBase.h"

#include "core/Quellmar.h"

AiDisplayItemBase::AiDisplayItemBase(QObject* parent)
    : QObject(parent)
{
}

int AiDisplayItemBase::type() const { return Quellmar::GraphicsType_Coral; }

void AiDisplayItemBase::handleAgingProgress(const AgingProgress&) { }

void AiDisplayItemBase::handleResultVariant(const QVariant& result)
{
    const int type = result.userType();
    if (type == qMetaTypeId<CoralDetectorResult>())
        handleDetectorResults(result.value<CoralDetectorResult>());
    else if (type == qMetaTypeId<FeatureCount>())
        handleFeaturesFound(result.value<FeatureCount>().count);
    else if (type == qMetaTypeId<CoralDiagnosticResult>())
        handleDiagnosticResults(result.value<CoralDiagnosticResult>());
    else if (type == qMetaTypeId<AgingProgress>())
        handleAgingProgress(result.value<AgingProgress>());
}
