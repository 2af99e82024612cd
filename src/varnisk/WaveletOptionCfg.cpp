/*
 * Parses one wavelet option from JSON and serves its per-level settings by index. The constructor
 * checks the outer object and passes each element of "levels" to parseLevelConfig, which appends a
 * level only when all its keys are accepted. Parsing stops at the first problem, reported to the
 * JsonPlog if there is one, and the option then stays invalid. The getters answer an index out of
 * range with a neutral value instead of failing.
 */
#include "varnisk/WaveletOptionCfg.h"

#include "utilities/JsonPlog.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QStringList>

#include <climits>
#include <cmath>

namespace {

// Registers the type by name during static initialisation, before code in main runs. The
// constructor mentions the constant only to keep it from counting as unused.
const int c_MetaTypeId = qRegisterMetaType<WaveletOptionCfg>("WaveletOptionCfg");

// -2 is refused among the edge values (it is no off value: -1 is).
constexpr int c_RefusedEdgeValue = -2;

// JSON numbers arrive as doubles, so 3.0 is accepted as 3 and 3.5 is refused. The output is
// written only on success, and the range test comes before the cast because converting a double
// outside int is undefined.
bool wholeInt(const QJsonValue& value, int& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < INT_MIN || number > INT_MAX)
        return false;
    out = int(number);
    return true;
}

// A null problems pointer drops the message, but the caller still fails. The location is a default
// argument, so it is evaluated at each call and not once inside this body.
void missingKey(JsonPlog* problems, const QString& key, const QString& type,
                const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (problems)
        problems->pushMissingKeyError(key, type, false, location);
}

void typeError(JsonPlog* problems, const QString& key, const QJsonValue& value, const QString& type,
               const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (problems)
        problems->pushTypeError(key, value, type, false, location);
}

} // namespace

WaveletOptionCfg::WaveletOptionCfg() = default;

WaveletOptionCfg::~WaveletOptionCfg() = default;

WaveletOptionCfg::WaveletOptionCfg(const QJsonValue& value, JsonPlog* problems)
{
    Q_UNUSED(c_MetaTypeId);
    // A value that is not an object gives an invalid option without a message.
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (!object.contains("label")) {
        missingKey(problems, "label", "string");
        return;
    }
    // toString yields an empty string for a label of another type, so only a missing label is an
    // error.
    m_Label = object.value("label").toString();
    if (!object.contains("levels")) {
        missingKey(problems, "levels", "array");
        return;
    }
    const QJsonValue levels = object.value("levels");
    if (!levels.isArray()) {
        typeError(problems, "levels", levels, "array");
        return;
    }
    const QJsonArray array = levels.toArray();
    // An empty array passes and gives a valid option without levels. The number of levels is not
    // limited here; Wavelet::applyConfig refuses more than the hardware has.
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject()) {
            typeError(problems, QString("levels[%1]").arg(i), element, "object");
            return;
        }
        // Levels accepted before a failure stay in m_Levels, so isValid must be checked before the
        // settings are used.
        if (!parseLevelConfig(element.toObject(), problems))
            return;
    }
    m_Valid = true;
}

bool WaveletOptionCfg::parseLevelConfig(const QJsonObject& object, JsonPlog* problems)
{
    // Filled locally and appended at the very end, so a level with a missing or bad key never
    // reaches m_Levels.
    LevelCfg level;
    if (!object.contains("filter")) {
        missingKey(problems, "filter", "string");
        return false;
    }
    level.filter = object.value("filter").toString();

    // Pairs each key with the field it fills. The pointers lead into the local level, so the table
    // is of use only within this call.
    const struct {
        const char* key;
        int* target;
    } edges[] = {{"edge-preserve-th", &level.edgePreserveThreshold},
                 {"edge-enhance-th", &level.edgeEnhanceThreshold},
                 {"edge-enhance-coeff", &level.edgeEnhanceCoefficient}};
    for (const auto& edge : edges) {
        if (!object.contains(edge.key)) {
            missingKey(problems, edge.key, "int");
            return false;
        }
        const QJsonValue value = object.value(edge.key);
        // The comparison with the refused value relies on wholeInt having written the target,
        // which the order of the || ensures. A -1 passes and later switches an edge threshold off;
        // -2 is reported as a type error although it is a whole number.
        if (!wholeInt(value, *edge.target) || *edge.target == c_RefusedEdgeValue) {
            typeError(problems, edge.key, value, "int");
            return false;
        }
    }

    // The accepted names come from the enum itself, so a new enumerator would be parsed and listed
    // in the message at once. WaveletLevelCfg::setBandThresholdMode would still refuse it until
    // extended.
    const QMetaEnum modes = QMetaEnum::fromType<WaveletLevelCfg::ThresholdMode>();
    QStringList modeKeys;
    for (int k = 0; k < modes.keyCount(); ++k)
        modeKeys << QString::fromLatin1(modes.key(k));
    const struct {
        const char* name;
        int* threshold;
        WaveletLevelCfg::ThresholdMode* mode;
    } bands[] = {{"lh", &level.lhThreshold, &level.lhMode},
                 {"hl", &level.hlThreshold, &level.hlMode},
                 {"hh", &level.hhThreshold, &level.hhMode}};
    for (const auto& band : bands) {
        // The keys are built from the band name: "lh" gives "lh-th" and "lh-th-mode".
        const QString thresholdKey = QString("%1-th").arg(band.name);
        const QString modeKey = thresholdKey + "-mode";
        if (!object.contains(thresholdKey)) {
            missingKey(problems, thresholdKey, "int");
            return false;
        }
        const QJsonValue threshold = object.value(thresholdKey);
        // Unlike the edge values, a band threshold has no off value, so negative numbers are
        // refused.
        if (!wholeInt(threshold, *band.threshold) || *band.threshold < 0) {
            typeError(problems, thresholdKey, threshold, "int");
            return false;
        }
        if (!object.contains(modeKey)) {
            missingKey(problems, modeKey, "string");
            return false;
        }
        // A value that is not a string becomes empty text, matches no mode and ends in the error
        // below.
        const QString text = object.value(modeKey).toString();
        // -1 can mark "not found" because the modes are 0 and 1. The comparison ignores case, so
        // "soft" and "SOFT" both give 1.
        int found = -1;
        for (int k = 0; k < modes.keyCount() && found < 0; ++k)
            if (text.compare(QLatin1String(modes.key(k)), Qt::CaseInsensitive) == 0)
                found = modes.value(k);
        if (found < 0) {
            if (problems)
                problems->pushError(
                    QString("Invalid threshold mode %1 for %2, supports %3").arg(text, modeKey, modeKeys.join(",")));
            return false;
        }
        *band.mode = WaveletLevelCfg::ThresholdMode(found);
    }
    m_Levels.append(level);
    return true;
}

// The pointer leads into m_Levels and would dangle after another append, so the getters use it at
// once and do not keep it.
const WaveletOptionCfg::LevelCfg* WaveletOptionCfg::level(int index) const
{
    return index >= 0 && index < m_Levels.size() ? &m_Levels.at(index) : nullptr;
}

QString WaveletOptionCfg::getFilter(const int& index) const
{
    const LevelCfg* cfg = level(index);
    return cfg ? cfg->filter : QString();
}

int WaveletOptionCfg::getBandThreshold(const int& index, const WaveletLevelCfg::Band& band) const
{
    const LevelCfg* cfg = level(index);
    if (!cfg)
        return -1;
    switch (band) {
    case WaveletLevelCfg::LH:
        return cfg->lhThreshold;
    case WaveletLevelCfg::HL:
        return cfg->hlThreshold;
    case WaveletLevelCfg::HH:
        return cfg->hhThreshold;
    // LL carries no threshold and gets the same -1 as an index out of range.
    default:
        return -1;
    }
}

WaveletLevelCfg::ThresholdMode WaveletOptionCfg::getBandThresholdMode(const int& index,
                                                                      const WaveletLevelCfg::Band& band) const
{
    const LevelCfg* cfg = level(index);
    // Hard is also a regular setting, so the result does not reveal whether the level exists.
    if (!cfg)
        return WaveletLevelCfg::Hard;
    switch (band) {
    case WaveletLevelCfg::LH:
        return cfg->lhMode;
    case WaveletLevelCfg::HL:
        return cfg->hlMode;
    case WaveletLevelCfg::HH:
        return cfg->hhMode;
    default:
        return WaveletLevelCfg::Hard;
    }
}

int WaveletOptionCfg::getEdgePreserveThreshold(const int& index) const
{
    const LevelCfg* cfg = level(index);
    // For a missing level, -1 equals the off value, so passing it on to WaveletLevelCfg would
    // switch edge preservation off.
    return cfg ? cfg->edgePreserveThreshold : -1;
}

int WaveletOptionCfg::getEdgeEnhanceThreshold(const int& index) const
{
    const LevelCfg* cfg = level(index);
    return cfg ? cfg->edgeEnhanceThreshold : -1;
}

int WaveletOptionCfg::getEdgeEnhanceCoefficient(const int& index) const
{
    const LevelCfg* cfg = level(index);
    // A configured -1 passes the parser too, so this result alone does not prove that the level is
    // missing.
    return cfg ? cfg->edgeEnhanceCoefficient : -1;
}
