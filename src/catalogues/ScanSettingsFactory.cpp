/*
 * Registers the scan catalogue and ties the two frame-rate limits together. Most settings drive
 * setters of the probe, "Wavelet" drives the wavelet of CtrlVarnisk, and the three gray-map
 * settings go through free functions that scale the stored integer for the scan converter.
 * createDependencies() looks up settings that initFactory() has registered, so it has an effect
 * only once those have been created.
 */
#include "catalogues/ScanSettingsFactory.h"

#include "settings/ScanSetting.h"
#include "settings/Settings.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/Wavelet.h"
#include "varnisk/WaveletOptionCfg.h"

const QString ScanSettingsFactory::SettingsFile = QStringLiteral("scanSettings.jsonc");

namespace {

constexpr int c_ProbeCategory = Quellmar::ProbeSetting;

// Asked for at every apply and not kept from registration, so the three handlers below use the
// converter that exists at that moment. Without one they return false.
ScanConverter* scanConverter()
{
    return CtrlVarnisk::Instance()->getScanConverter();
}

// The gray-map shape: the converter keeps the value and rewrites its table.
bool applyContrast(SettingsObject*, int value)
{
    ScanConverter* converter = scanConverter();
    if (!converter)
        return false;
    // Stored in hundredths: 50 sets a contrast of 0.5.
    converter->setContrast(float(value) / 100.0f);
    return true;
}

bool applyGamma(SettingsObject*, int value)
{
    ScanConverter* converter = scanConverter();
    if (!converter)
        return false;
    // Stored as hundredths above 1, so 0 means a gamma of 1.0 and 120 means 2.2.
    converter->setGamma(float(double(value) / 100.0 + 1.0));
    return true;
}

bool applySigmoid(SettingsObject*, int value)
{
    ScanConverter* converter = scanConverter();
    if (!converter)
        return false;
    // Stored in tenths, unlike the two above: 25 sets 2.5.
    converter->setSigmoid(float(value) / 10.0f);
    return true;
}

} // namespace

ScanSettingsFactory::ScanSettingsFactory(Probe* probe)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_WHEN_ENABLED, Quellmar::ScanSetting)
    , m_Probe(probe)
{
}

ScanSettingsFactory::~ScanSettingsFactory() = default;

void ScanSettingsFactory::initFactory()
{
    // Category and probe are held in locals because the "MultiBeam" closure captures them by
    // value, which keeps it independent of this factory object.
    const int category = getCategory();
    registerSetting(QStringLiteral("AdvancedScanSettings"), false, c_ProbeCategory);
    Probe* probe = m_Probe;
    registerSetting(
        QStringLiteral("MultiBeam"),
        [category, probe](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            return new MBScanSetting(initializer, category, probe);
        },
        []() -> SettingsObjectJsonInitializer* { return new MBScanSettingsInitializer(); }, false);

    registerOptCtrlSetting<float>(QStringLiteral("Depth"), &Probe::setDepth, false, -1);
    // The setters of the enumerated settings take const references, so the type argument is
    // spelled with the reference to match the member pointer.
    registerEnumSetting<const Probe::FreqProfile&>(QStringLiteral("Frequency"), &Probe::setFreqProfile, false, -1);
    registerEnumSetting<const Probe::LineDensity&>(QStringLiteral("LineDensity"), &Probe::setLineDensity, false, -1);
    registerEnumSetting<const Probe::ScanDir&>(QStringLiteral("ScanDirection"), &Probe::setScanDir, false, -1);
    registerEnumSetting<const Probe::Alignment&>(QStringLiteral("UltraSoundAlignment"), &Probe::setAlignment, false,
                                                 -1);
    // An option setting, where the maximum below is a plain control setting. createDependencies()
    // relies on this when it reads the current option as a number.
    registerOptCtrlSetting<int>(QStringLiteral("MinFrameRate"), &Probe::setMinFrate, false, -1);
    registerControlSetting(QStringLiteral("MaxFrameRate"), &Probe::setMaxFrate, false, -1);
    registerControlSetting(QStringLiteral("ExtendedFieldOfView"), &Probe::setExtFov, false, -1);
    registerControlSetting(QStringLiteral("THI"), &Probe::setTHI, false, -1);
    registerControlSetting(QStringLiteral("Gain"), &Probe::setGain, false, -1);
    registerControlSetting(QStringLiteral("NearGain"), &Probe::setNearGain, false, -1);
    registerControlSetting(QStringLiteral("FarGain"), &Probe::setFarGain, false, -1);
    // Names count from 1 and the index handed on from 0: i = 0 registers "TGC1" and i = 7 "TGC8".
    for (int i = 0; i < 8; ++i)
        registerControlSetting(QStringLiteral("TGC%1").arg(i + 1), i, &Probe::setTgc, false, -1);
    registerControlSetting(QStringLiteral("Enhance"), &Probe::setEnhance, false, -1);
    registerControlSetting(QStringLiteral("SoundVelocity"), &Probe::setSoundVel, false, -1);
    registerControlSetting(QStringLiteral("Persistence"), &Probe::setProcPersistence, false, -1);
    registerControlSetting(QStringLiteral("TxFocus"), &Probe::setTxFocus, false, -1);
    registerControlSetting(QStringLiteral("Synthetic"), &Probe::setBeamSynth, false, -1);
    // The five idle-detection settings name the probe category explicitly, as
    // "AdvancedScanSettings" does; the other probe setters here pass -1.
    registerControlSetting(QStringLiteral("IdleDetectEnable"), &Probe::setIdleDetectionEnabled, false, c_ProbeCategory);
    registerControlSetting(QStringLiteral("IdleDetectNllThreshold"), &Probe::setIdleDetectionThreshold, false,
                           c_ProbeCategory);
    registerControlSetting(QStringLiteral("IdleDetectFramesIdle"), &Probe::setIdleDetectionFramesIdle, false,
                           c_ProbeCategory);
    registerControlSetting(QStringLiteral("IdleDetectFramesAnatomy"), &Probe::setIdleDetectionFramesAnatomy, false,
                           c_ProbeCategory);
    registerControlSetting(QStringLiteral("IdleDetectFrameRate"), &Probe::setIdleFrameRate, false, c_ProbeCategory);

    // The wavelet object is fetched once, here, so CtrlVarnisk has to provide it before
    // initFactory() runs. The scan converter is looked up later, on each apply.
    registerControlOptionsSetting<Wavelet, WaveletOptionCfg>(
        QStringLiteral("Wavelet"), CtrlVarnisk::Instance()->getWavelet(), &Wavelet::applyConfig, false, -1);

    registerSetting(QStringLiteral("Contrast"), applyContrast, false, -1);
    registerSetting(QStringLiteral("Gamma"), applyGamma, false, -1);
    registerSetting(QStringLiteral("Sigmoid"), applySigmoid, false, -1);
}

void ScanSettingsFactory::createDependencies(JsonPlog*)
{
    // Prefers the Settings object this factory belongs to and falls back to the global instance.
    Settings* settings = getSettings() ? getSettings() : Settings::Instance();
    SettingsObject* minimum = settings->getSetting(SettingName::MinFrameRate);
    // With either limit absent there is nothing to tie together, and no connection is made.
    if (!minimum || !settings->getSetting(SettingName::MaxFrameRate))
        return;
    // The minimum is both sender and context, so the connection ends with it. The direct
    // connection moves the limit before the emit returns, so code running after the change already
    // sees it.
    connect(
        minimum, &SettingsObject::valueChanged, minimum,
        [settings](SettingsObject* changed) {
            // Looked up on every change, so that no pointer to the maximum is held between
            // changes.
            SettingsObject* maximum = settings->getSetting(SettingName::MaxFrameRate);
            if (!maximum)
                return;
            bool ok = false;
            const int value = changed->getCurrentOption().toInt(&ok);
            // Keeps the maximum strictly above the minimum: choosing 20 raises the lowest allowed
            // maximum to 21. An option that is not a number leaves the limit as it was.
            if (ok)
                maximum->setMin(value + 1);
        },
        Qt::DirectConnection);
}
