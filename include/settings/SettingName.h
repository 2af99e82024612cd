// The names of the settings the code reads, in one place, so that a
// misspelt name is a compile error and not a look-up that quietly finds
// nothing. A setting is named here once, in the list of the variants that
// register it; the code reads it as SettingName::<Name>, a SettingKey the
// registry's look-ups take:
//
//     Settings::Instance()->getSetting(SettingName::Gain);
//
// The lists expand to one constant each whose text is the identifier
// itself (X(Gain) is SettingKey{"Gain"}), so a constant cannot differ
// from its name, and tests/catalogues/tst_settingnames.cpp walks the same
// lists to see each name registered by the shipped catalogues (or by the
// registry itself, for the built-in ones) of the variants it is listed
// for. A name the catalogue files spell differently, or no longer carry,
// fails there.
//
// Names that come from outside the code (the catalogue files, the remote
// "get" and "set", the settings pages' rows, the Lua scripts) stay plain
// strings and take the registry's QString look-ups.
#pragma once

#include <QLatin1String>
#include <QString>

#include <cstddef>

class SettingKey {
public:
    // Only the lists below make keys: a key of a literal elsewhere would
    // be a name the compiler does not check.
    template <std::size_t N>
    explicit constexpr SettingKey(const char (&name)[N])
        : m_Name(name)
        , m_Size(int(N) - 1)
    {
    }

    constexpr QLatin1String name() const { return QLatin1String(m_Name, m_Size); }
    QString toString() const { return QString::fromLatin1(m_Name, m_Size); }

private:
    const char* m_Name;
    int m_Size;
};

// Registered on both variants: by the catalogues both load or by the
// registry itself.
#define QUELLMAR_SETTING_NAMES(X)                                                                                      \
    X(AdvancedScanSettings)                                                                                            \
    X(AiUiShowValues)                                                                                                  \
    X(BatteryIconScale)                                                                                                \
    X(BluetoothTag)                                                                                                    \
    X(BuildTimeStamp)                                                                                                  \
    X(ClinicName)                                                                                                      \
    X(Country)                                                                                                         \
    X(DataPolicy)                                                                                                      \
    X(DebugMode)                                                                                                       \
    X(DeepPowerDownEnable)                                                                                             \
    X(DeepPowerDownTimeout)                                                                                            \
    X(Depth)                                                                                                           \
    X(DevelopmentMenuSequence)                                                                                         \
    X(ExamType)                                                                                                        \
    X(FarGain)                                                                                                         \
    X(FpgaVersion)                                                                                                     \
    X(Frequency)                                                                                                       \
    X(GUID)                                                                                                            \
    X(Gain)                                                                                                            \
    X(GestationTableId)                                                                                                \
    X(HardwareRev)                                                                                                     \
    X(IdleDetectEnable)                                                                                                \
    X(IdleIconScale)                                                                                                   \
    X(KelbryModel)                                                                                                     \
    X(KeyClicks)                                                                                                       \
    X(LogoScale)                                                                                                       \
    X(LuaVersion)                                                                                                      \
    X(ManufactureID)                                                                                                   \
    X(MaxFrameRate)                                                                                                    \
    X(MenuTimeout)                                                                                                     \
    X(MinFrameRate)                                                                                                    \
    X(ModelID)                                                                                                         \
    X(NearGain)                                                                                                        \
    X(PalvekSsid)                                                                                                      \
    X(PalvekUIFontPixelSize)                                                                                           \
    X(ProbeName)                                                                                                       \
    X(QuellmarGitHash)                                                                                                 \
    X(QuellmarVersion)                                                                                                 \
    X(RelayUpstreamAddress)                                                                                            \
    X(RelayUpstreamName)                                                                                               \
    X(SerialNumber)                                                                                                    \
    X(ShowKelbryDisclaimer)                                                                                            \
    X(ShowWelcomeDialog)                                                                                               \
    X(ShutdownAfterUpload)                                                                                             \
    X(ShutdownCriterion)                                                                                               \
    X(ShutdownThreshold)                                                                                               \
    X(SideInfo)                                                                                                        \
    X(StateIconScale)                                                                                                  \
    X(StreamBitrate)                                                                                                   \
    X(SystemMonitorAvgPLTemp)                                                                                          \
    X(SystemMonitorAvgPSTemp)                                                                                          \
    X(SystemMonitorAvgSystemPower)                                                                                     \
    X(SystemMonitorMaxPLTemp)                                                                                          \
    X(SystemMonitorMaxPSTemp)                                                                                          \
    X(SystemMonitorMaxSystemPower)                                                                                     \
    X(TimeFormat)                                                                                                      \
    X(TimeZone)                                                                                                        \
    X(TopInfo)                                                                                                         \
    X(TxFocus)                                                                                                         \
    X(UpdateDeferredInstallPath)                                                                                       \
    X(UpdateDeferredInstallPending)                                                                                    \
    X(Workflow)

// Registered by the Lite variant's catalogue ("modelSettingsQyrLite.jsonc") alone.
#define QUELLMAR_LITE_SETTING_NAMES(X)                                                                                 \
    X(KeyFlipRightLeft)                                                                                                \
    X(KeyFlipUpDown)                                                                                                   \
    X(KeyLockIconScale)                                                                                                \
    X(TriangleKeyMap)

// Registered by the Pro variant's catalogue ("modelSettingsQyrPro.jsonc") alone.
#define QUELLMAR_PRO_SETTING_NAMES(X)                                                                                  \
    X(CursorTimeout)                                                                                                   \
    X(OblongKeyMap)                                                                                                    \
    X(TriangleDnKeyMap)                                                                                                \
    X(TriangleUpKeyMap)

namespace SettingName {
#define QUELLMAR_SETTING_KEY(name) inline constexpr SettingKey name{#name};
QUELLMAR_SETTING_NAMES(QUELLMAR_SETTING_KEY)
QUELLMAR_LITE_SETTING_NAMES(QUELLMAR_SETTING_KEY)
QUELLMAR_PRO_SETTING_NAMES(QUELLMAR_SETTING_KEY)
#undef QUELLMAR_SETTING_KEY
} // namespace SettingName
