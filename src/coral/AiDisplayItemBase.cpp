/*
 * Passes model results to typed handlers and manages the overlay's child items, whose thresholds
 * follow the settings. The items live in m_Items under their plain names: createTrafficLights adds
 * lights, addItems stacks the named items and deletes the others, and setThreshold looks lights up
 * there. A subclass therefore creates its items before calling addItems, and calls attachSettings
 * once the lights exist, because that applies the current options straight away.
 */
#include "coral/AiDisplayItemBase.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/Settings.h"

#include <QMetaEnum>

AiDisplayItemBase::AiDisplayItemBase(QObject* parent)
    : QObject(parent)
{
}

int AiDisplayItemBase::type() const
{
    return Quellmar::GraphicsType_Coral;
}

// Does nothing by default, so an overlay without an age row need not override it.
void AiDisplayItemBase::handleAgingProgress(const AgingProgress&) { }

// Builds the setting's name from the enum key, so UterusOrange gives AiUiUterusOrangeTh. Renaming
// an enumerator changes which setting is read. An id without a key gives a null string.
QString AiDisplayItemBase::thresholdSettingName(int id)
{
    const char* key = QMetaEnum::fromType<ThresholdID>().valueToKey(id);
    if (!key)
        return QString();
    return QStringLiteral("AiUi%1Th").arg(QString::fromLatin1(key));
}

// Splits the enum key into a light's name and a colour: OvaryGreen sets the green threshold of the
// item stored as Ovary. False means the id has no key or no such light exists.
bool AiDisplayItemBase::setThreshold(const int& id, const int& threshold)
{
    const char* key = QMetaEnum::fromType<ThresholdID>().valueToKey(id);
    if (!key) {
        LOGE << "Invalid index " << id << "!";
        return false;
    }
    QString name = QString::fromLatin1(key);
    bool green = false;
    if (name.endsWith("Green")) {
        green = true;
        name.chop(5);
    } else if (name.endsWith("Orange")) {
        name.chop(6);
    }
    QGraphicsItem* found = m_Items.value(name);
    // m_Items also holds bars and text, so the type is checked before the static_cast.
    if (found && found->type() == Quellmar::GraphicsType_AiTrafficLight) {
        auto* light = static_cast<AiTrafficLightItem*>(found);
        if (green)
            light->setGreenThreshold(threshold);
        else
            light->setOrangeThreshold(threshold);
        return true;
    }
    LOGE << "No traffic light '" << name << "' found!";
    return false;
}

void AiDisplayItemBase::createTrafficLights(const QList<AiTrafficLightItem::AiTrafficLightItemArgs>& lights)
{
    int longest = 0;
    for (const auto& light : lights)
        longest = qMax(longest, int(light.label.size()));
    for (const auto& light : lights) {
        // Only the copy gets the colon and padding; the map key stays the plain label that
        // setThreshold and the subclasses look up.
        AiTrafficLightItem::AiTrafficLightItemArgs shown = light;
        shown.label = QStringLiteral("%1:").arg(light.label).leftJustified(longest, ' ');
        // Replaces a light of the same label instead of leaking it; deleting null is harmless.
        delete m_Items.value(light.label);
        m_Items.insert(light.label, new AiTrafficLightItem(shown));
    }
}

// Stacks the items from top to bottom in the order of names, skipping unknown names without a gap.
// Offsets are cut to whole units: heights of 20.5 and 20 put the next rows at 20 and 40.
void AiDisplayItemBase::addItems(const QStringList& names)
{
    int offset = 0;
    for (const QString& name : names) {
        QGraphicsItem* child = m_Items.value(name);
        if (!child)
            continue;
        child->setPos(0, offset);
        addToGroup(child);
        offset = int(offset + child->boundingRect().height());
    }
    // Any item not named is destroyed, so pointers kept to it would dangle. The iterator comes
    // from erase, as the erased one is no longer valid.
    for (auto it = m_Items.begin(); it != m_Items.end();) {
        if (names.contains(it.key())) {
            ++it;
            continue;
        }
        LOGW << it.key() << " does not belong to the group and is deleted";
        delete it.value();
        it = m_Items.erase(it);
    }
}

// Text items are left alone here; a subclass that has one resets it itself.
void AiDisplayItemBase::reset()
{
    for (QGraphicsItem* child : qAsConst(m_Items)) {
        if (child->type() == Quellmar::GraphicsType_AiTrafficLight)
            static_cast<AiTrafficLightItem*>(child)->reset();
        else if (child->type() == Quellmar::GraphicsType_AiProgressBar)
            static_cast<AiProgressBarItem*>(child)->reset();
    }
}

void AiDisplayItemBase::showValues(const QVariant& value)
{
    const bool show = value.toBool();
    for (QGraphicsItem* child : qAsConst(m_Items))
        if (child->type() == Quellmar::GraphicsType_AiTrafficLight)
            static_cast<AiTrafficLightItem*>(child)->setShowValue(show);
}

void AiDisplayItemBase::attachSettings()
{
    Settings* settings = Settings::Instance();
    if (!settings->connectToSetting(SettingName::AiUiShowValues, this, &AiDisplayItemBase::showValues, true))
        LOGE << QString("Failed to connect setting: %1").arg(SettingName::AiUiShowValues.toString());
    const QMetaEnum ids = QMetaEnum::fromType<ThresholdID>();
    for (int i = 0; i < ids.keyCount(); ++i) {
        const int id = ids.value(i);
        const QString name = thresholdSettingName(id);
        SettingsObject* setting = settings->getSetting(name);
        if (!setting) {
            LOGE << QString("Setting %1 not found!").arg(name);
            continue;
        }
        // The id is captured by value because the lambda outlives this loop pass. An option that
        // is not an integer leaves the threshold unchanged.
        auto apply = [this, id](const QVariant& option) {
            bool ok = false;
            const int threshold = option.toInt(&ok);
            if (ok)
                setThreshold(id, threshold);
        };
        // The signal reports later changes only, so the current option is applied once by hand.
        // Passing this as the context ends the connection with the overlay.
        if (connect(setting, &SettingsObject::currentOptionChanged, this, apply))
            apply(setting->getCurrentOption());
        else
            LOGE << QString("Failed to connect setting: %1").arg(name);
    }
}

// Compares exact meta types, so a plain int is not taken for a FeatureCount; the wrapper struct is
// what tells the two apart.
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
