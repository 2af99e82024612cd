#include "engineering/BaseScreenshotGenerator.h"

BaseScreenshotGenerator::BaseScreenshotGenerator(AiModelSwitch* ai, QObject* parent)
    : QObject(parent)
    , m_Ai(ai)
{
}

bool BaseScreenshotGenerator::setKelbry(bool on)
{
    if (!m_Ai)
        return false;
    return m_Ai->setAIDetectorEnabled(on ? Quellmar::KelbryModel::BinaryPregnancy : Quellmar::KelbryModel::None);
}
