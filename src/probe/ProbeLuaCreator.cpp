/*
 * Turns the JSON description of one probe into a Lua module that builds and returns the probe
 * object. createLua walks the description section by section, reads values through the parsers and
 * the Reader, and appends Lua source to one list of lines. Problems gather in a shared JsonPlog,
 * which is printed when a section fails, and the unfinished lines are dropped. The script
 * directory is touched only once the whole description is accepted. m_Failure moves forward with
 * the stages, so after an empty result it tells which stage ended the run.
 */
#include "probe/ProbeLuaCreator.h"

#include "probe/Probe.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "utilities/JsonFile.h"
#include "utilities/JsonParser.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Used both as the directory created under the script directory and as the first part of the
// module path that createLua returns, so the two cannot drift apart.
const QString c_ProbesDir = QStringLiteral("probes");

// The 'f' format never switches to an exponent and uses a point whatever the locale, so the text
// is a valid Lua number: 1.5 with three decimals gives 1.500.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Eight digits with leading zeros: 0x8000 gives 00008000. Callers add the 0x themselves, because
// toUpper would turn it into 0X here.
QString hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// The readers of one description; each read pushes its own problem into the
// collector and says whether it worked.
class Reader {
public:
    // The collector is borrowed and must outlive the reader; createLua declares it first for that
    // reason.
    explicit Reader(JsonPlog* plog)
        : m_Plog(plog)
    {
    }

    // False means either that the key could not be read or that its value is not finite. In the
    // second case out has already been overwritten, so a caller must not use it after a false.
    bool real(JsonObjectParser& object, const QString& key, float& out)
    {
        if (!object.get(key, out))
            return false;
        // An infinite value would be printed as inf, which Lua reads as the name of a variable and
        // not as a number.
        return finite(object.getName(), key, out);
    }
    bool real(JsonArrayParser& array, int index, float& out)
    {
        if (!array.get(index, out))
            return false;
        // The index takes the place of the key in the message, counted from zero.
        return finite(array.getName(), QString::number(index), out);
    }
    // A list written element by element as the file holds it: every element
    // must be a JSON number.
    bool numbers(JsonArrayParser& array, const QString& label, QString& out)
    {
        // The whole list is checked before any text is made, so out keeps its old value when an
        // element is refused. The number of elements is not checked here; callers do that
        // separately.
        for (int i = 0; i < array.count(); ++i) {
            const QJsonValue value = array[i];
            if (!value.isDouble() || !std::isfinite(value.toDouble())) {
                m_Plog->pushError(
                    QStringLiteral("Invalid value for %1 at index %2, requires a number").arg(label).arg(i));
                return false;
            }
        }
        out = array.toString(',');
        return true;
    }
    // The receive lists that go through here must hold exactly four elements, since the script
    // gets them as plain positional lists.
    bool countOf(JsonArrayParser& array, const QString& label)
    {
        if (array.count() == 4)
            return true;
        m_Plog->pushError(QStringLiteral("Invalid number for %1 %2, expected %3").arg(label).arg(array.count()).arg(4));
        return false;
    }
    // Pairs of {start (float), slope (int)} for the bandwidth and averaging.
    bool pairs(JsonObjectParser& rx, const QString& key, const QString& label, QString& out)
    {
        JsonArrayParser list;
        if (!rx.get(key, list) || !countOf(list, label))
            return false;
        QStringList items;
        for (int i = 0; i < list.count(); ++i) {
            JsonObjectParser item;
            float start = 0;
            int slope = 0;
            if (!list.get(i, item) || !real(item, QStringLiteral("start"), start) ||
                !item.get(QStringLiteral("slope"), slope))
                return false;
            // The start is written with three decimals and the slope as an integer: start 1.5 and
            // slope 20 give {1.500,20}.
            items << QStringLiteral("{%1,%2}").arg(fixed(start, 3)).arg(slope);
        }
        out = items.join(QLatin1Char(','));
        return true;
    }
    // "A = {start,slope},B = {start,slope}" of one time-curve object.
    bool curves(JsonObjectParser& owner, QString& out)
    {
        QStringList items;
        // Both curves are required, and the fixed list of names keeps A ahead of B whatever order
        // the description has.
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
            JsonObjectParser curve;
            int start = 0;
            int slope = 0;
            if (!owner.get(name, curve) || !curve.get(QStringLiteral("start"), start) ||
                !curve.get(QStringLiteral("slope"), slope))
                return false;
            items << QStringLiteral("%1 = {%2,%3}").arg(name).arg(start).arg(slope);
        }
        out = items.join(QLatin1Char(','));
        return true;
    }

private:
    // The one place where a float that was read successfully can still be refused; it logs the
    // problem itself, so callers only have to pass the false on.
    bool finite(const QString& owner, const QString& key, float value)
    {
        if (std::isfinite(value))
            return true;
        m_Plog->pushError(QStringLiteral("Invalid value for %1 in %2, requires a finite number").arg(key, owner));
        return false;
    }

    JsonPlog* m_Plog;
};

// Appends one Lua table per entry of SynthCfg. Lines of earlier entries stay in the list when a
// later one fails, which is harmless only because createLua then discards the whole list.
bool readSynthesis(JsonObjectParser& config, Reader& read, QStringList& lines)
{
    // Each entry must have all nine keys. They are written unchanged as Lua field names, so
    // renaming one here changes what the script sees.
    static const char* const keys[] = {"L1_C0",    "L2_Wdiff", "L2_WMain", "L2_WResi", "L2_WSide",
                                       "L3_Wdiff", "L3_WMain", "L3_WResi", "L3_WSide"};
    JsonArrayParser entries;
    if (!config.get(QStringLiteral("SynthCfg"), entries))
        return false;
    for (int i = 0; i < entries.count(); ++i) {
        JsonObjectParser entry;
        if (!entries.get(i, entry))
            return false;
        lines << QStringLiteral("{");
        for (const char* key : keys) {
            float value = 0;
            if (!read.real(entry, QLatin1String(key), value))
                return false;
            lines << QStringLiteral("%1 = %2,").arg(QLatin1String(key), fixed(value, 3));
        }
        // The comma separates this entry from the next. The last entry closes without one, and
        // createLua then closes SynthCfg and cfg around it; an empty list leaves an empty table.
        lines << (i + 1 < entries.count() ? QStringLiteral("},") : QStringLiteral("}"));
    }
    return true;
}

// Reads one frequency set completely before it appends a line, so a refused set leaves nothing
// behind in lines. The first flag decides whether a separating comma is needed.
bool readFrequencySet(JsonObjectParser& set, Reader& read, bool first, QStringList& lines)
{
    QString name;
    JsonObjectParser tx;
    int txFreq = 0;
    JsonObjectParser pulses;
    int regular = 0;
    int thi = 0;
    JsonObjectParser rx;
    if (!set.get(QStringLiteral("Name"), name) || !set.get(QStringLiteral("TX"), tx) ||
        !tx.get(QStringLiteral("Freq"), txFreq) || !tx.get(QStringLiteral("PulseCount"), pulses) ||
        !pulses.get(QStringLiteral("regular"), regular) || !pulses.get(QStringLiteral("thi"), thi) ||
        !set.get(QStringLiteral("RX"), rx))
        return false;

    // One parser object serves both lists: each get fills it anew, so the count and the numbers
    // must be checked before the next get.
    JsonArrayParser list;
    QString rxFreq;
    QString slopes;
    if (!rx.get(QStringLiteral("Freq"), list) || !read.countOf(list, QStringLiteral("RX frequencies")) ||
        !read.numbers(list, QStringLiteral("RX.Freq"), rxFreq))
        return false;
    if (!rx.get(QStringLiteral("Freqslope"), list) || !read.countOf(list, QStringLiteral("Freqslope")) ||
        !read.numbers(list, QStringLiteral("RX.Freqslope"), slopes))
        return false;
    QString bandwidth;
    QString averaging;
    if (!read.pairs(rx, QStringLiteral("Bandwidth"), QStringLiteral("Bandwidth"), bandwidth) ||
        !read.pairs(rx, QStringLiteral("Averaging"), QStringLiteral("Averaging"), averaging))
        return false;
    JsonObjectParser timeCurves;
    JsonObjectParser regularCurves;
    QString regularText;
    JsonArrayParser thiList;
    JsonObjectParser thiCurves;
    QString thiText;
    // The regular curves are an object of their own, while THI is an array of which only element 0
    // is used; further elements are ignored.
    if (!rx.get(QStringLiteral("TimeCurves"), timeCurves) ||
        !timeCurves.get(QStringLiteral("regular"), regularCurves) || !read.curves(regularCurves, regularText) ||
        !timeCurves.get(QStringLiteral("THI"), thiList) || !thiList.get(0, thiCurves) ||
        !read.curves(thiCurves, thiText))
        return false;

    // The comma stands in front of each later set, so no set needs to know whether another
    // follows.
    lines << (first ? QStringLiteral("{") : QStringLiteral(",{"));
    lines << QStringLiteral("Name = %1,").arg(ProbeLuaCreator::luaString(name));
    lines << QStringLiteral("FreqTX = %1,").arg(txFreq);
    lines << QStringLiteral("PulseCount = { regular = %1, thi = %2 },").arg(regular).arg(thi);
    lines << QStringLiteral("FreqRX = {%1},").arg(rxFreq);
    lines << QStringLiteral("FreqSlopes = {%1},").arg(slopes);
    lines << QStringLiteral("BW = {%1},").arg(bandwidth);
    lines << QStringLiteral("RxAVG = {%1},").arg(averaging);
    lines << QStringLiteral("TCurves = {");
    lines << QStringLiteral("regular = {%1},").arg(regularText);
    lines << QStringLiteral("thi = {%1}").arg(thiText);
    // Closes TCurves and the set itself; the list of sets stays open for the caller.
    lines << QStringLiteral("}}");
    return true;
}

// A decimal numeral as Lua reads it; the key is written as it stands.
bool isLuaNumeral(const QString& text)
{
    // Stricter than toFloat, which also takes forms such as inf or +5 that Lua does not read as a
    // numeral. Accepted are, for example, 5, 5., .5 and -1e3.
    static const QRegularExpression numeral(QStringLiteral("^-?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
    return numeral.match(text).hasMatch();
}

// Builds the entries of the aspherical focus table, sorted by depth. It works in two passes: the
// first checks the keys and collects them, the second decodes the apertures in sorted order.
bool readAspherical(JsonObjectParser& config, JsonPlog& plog, QString& out)
{
    JsonObjectParser focus;
    if (!config.get(QStringLiteral("AsphericalTxFocus"), focus))
        return false;
    QList<std::pair<double, QString>> keys;
    QMap<QString, QString> values;
    for (const QString& key : focus.keys()) {
        bool ok = false;
        // toFloat also refuses a depth too large for single precision, although sorting later uses
        // double.
        const double depth = key.toFloat(&ok);
        if (!ok || !isLuaNumeral(key) || !std::isfinite(depth)) {
            plog.pushError(QStringLiteral("Invalid TX aspherical key %1, requires float").arg(key));
            return false;
        }
        QString value;
        if (!focus.get(key, value))
            return false;
        // The number is kept for sorting and the text for output, so the script gets the key
        // exactly as the description spells it.
        keys.append({key.toDouble(), key});
        values.insert(key, value);
    }
    // Sorted by value, because text order would put 10 before 5. Keys of equal value, such as 5
    // and 5.0, both stay and keep their order.
    std::stable_sort(
        keys.begin(), keys.end(),
        [](const std::pair<double, QString>& a, const std::pair<double, QString>& b) { return a.first < b.first; });
    QStringList entries;
    for (const auto& key : keys) {
        quint32 first = 0;
        quint32 second = 0;
        const QString value = values.value(key.second);
        if (!ProbeLuaCreator::decodeAperture(value, first, second)) {
            plog.pushError(QStringLiteral("Invalid aspherical transmit aperture string for %1: %2, expected a "
                                          "32-character string of '-' for off or '1' for on")
                               .arg(key.second, value));
            return false;
        }
        // One entry is the depth followed by its two aperture words, for example
        // {5,{0x00008000,0x00010000}}.
        entries << QStringLiteral("{%1,{0x%2,0x%3}}").arg(key.second, hex8(first), hex8(second));
    }
    out = entries.join(QLatin1Char(','));
    return true;
}

// Builds the table from depth limit to aperture for the generated getTxFocusAperture. The entries
// are left unsorted, since that function sorts the depths itself.
bool readUserFocus(JsonObjectParser& config, JsonPlog& plog, QString& out)
{
    JsonObjectParser focus;
    if (!config.get(QStringLiteral("UserTxFocus"), focus))
        return false;
    QStringList entries;
    for (const QString& key : focus.keys()) {
        QString value;
        if (!focus.get(key, value))
            return false;
        quint32 first = 0;
        quint32 second = 0;
        if (!ProbeLuaCreator::decodeAperture(value, first, second)) {
            plog.pushError(QStringLiteral("Invalid user transmit aperture string for %1: %2, expected a "
                                          "32-character string of '-' for off or '1' for on")
                               .arg(key, value));
            return false;
        }
        bool ok = false;
        int depth = 0;
        // Dropping the leading '<' and the trailing mm leaves the number: "<50mm" has five
        // characters, so mid(1, 2) gives 50. The size test demands at least one character between
        // them. A key of another shape leaves ok false, and so does a fraction such as "<5.5mm".
        if (key.size() > 3 && key.startsWith(QLatin1Char('<')) && key.endsWith(QLatin1String("mm")))
            depth = key.mid(1, key.size() - 3).toInt(&ok, 10);
        if (!ok) {
            plog.pushError(QStringLiteral("Invalid user transmit aperture key %1 required '<###mm'").arg(key));
            return false;
        }
        entries << QStringLiteral("[%1] = {0x%2,0x%3}").arg(depth).arg(hex8(first), hex8(second));
    }
    out = entries.join(QLatin1Char(','));
    return true;
}

} // namespace

// Takes the description directory from the settings; the other constructor lets the caller choose
// it.
ProbeLuaCreator::ProbeLuaCreator(QString name, QDir scriptDir, Probe* probe)
    : ProbeLuaCreator(std::move(name), std::move(scriptDir), probe, Settings::Instance()->getProbeJsonDir())
{
}

// The probe is not owned and may be null: createLua then only keeps the curved-array flag in its
// own member.
ProbeLuaCreator::ProbeLuaCreator(QString name, QDir scriptDir, Probe* probe, QDir descriptionDir)
    : m_Probe(probe)
    , m_Name(std::move(name))
    , m_ScriptDir(std::move(scriptDir))
    , m_DescriptionDir(std::move(descriptionDir))
{
}

// Turns 32 characters into two words of 16 channels each, the leftmost character of each half in
// the highest bit. The first half lands in the low 16 bits of first, the second half in the high
// 16 bits of second. With '1' only at positions 15 and 16, counted from zero, first is 0x00000001
// and second is 0x80000000. The outputs are untouched when the text is refused.
bool ProbeLuaCreator::decodeAperture(const QString& text, quint32& first, quint32& second)
{
    if (text.size() != 32)
        return false;
    quint32 words[2] = {0, 0};
    for (int i = 0; i < 32; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('1') && c != QLatin1Char('-'))
            return false;
        quint32& word = words[i / 16];
        // Shifting before adding makes the earlier character the more significant bit; after 16
        // steps the word is full in its low half.
        word = (word << 1) | (c == QLatin1Char('1') ? 1u : 0u);
    }
    first = words[0];
    second = words[1] << 16;
    return true;
}

// Makes a single-quoted Lua literal. The backslash and the quote are escaped so that text cannot
// end the literal early, and line breaks because Lua allows none inside such a string: a'b becomes
// 'a\'b'.
QString ProbeLuaCreator::luaString(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out + QLatin1Char('\'');
}

// Returns the module path without its .lua ending, or an empty string on failure, with the reason
// in m_Failure.
QString ProbeLuaCreator::createLua()
{
    LOGI << "create lua for " << m_Name;
    // Set first, so that the early returns for a refused name or an absent file report a missing
    // description.
    m_Failure = Failure::NoDescription;
    // The name becomes part of two file names, and a slash would make either point into another
    // directory.
    if (m_Name.contains(QLatin1Char('/'))) {
        LOGE << "Probe name '" << m_Name << "' holds a '/'; no probe script is made for it";
        return QString();
    }
    const QString path = m_DescriptionDir.absoluteFilePath(m_Name + QStringLiteral(".jsonc"));
    JsonPlog plog(path);
    QJsonObject json;
    QJsonParseError parseError;
    if (!JsonFile::readJsonFile(path, json, &parseError)) {
        // Without a parse error the file could not be read at all, and there is no position to
        // report.
        if (parseError.error != QJsonParseError::NoError)
            plog.pushError(parseError);
        plog.print();
        // A file that exists but could not be used counts as a bad description, not as a missing
        // one.
        if (QFileInfo::exists(path))
            m_Failure = Failure::BadDescription;
        return QString();
    }
    // From here until writing starts, every failure is the description's fault.
    m_Failure = Failure::BadDescription;

    QStringList lines;
    // The common exit for a refused description: it prints all the problems collected so far and
    // gives the empty result.
    auto fail = [&plog] {
        plog.print();
        return QString();
    };
    Reader read(&plog);
    JsonObjectParser top(path, json, &plog);

    float version = 0;
    JsonObjectParser scanSettings;
    JsonObjectParser depth;
    JsonArrayParser options;
    float deepest = 0;
    JsonObjectParser config;
    // The last depth option is taken as the deepest without comparing it with the others, so the
    // description must list them in ascending order.
    if (!read.real(top, QStringLiteral("Version"), version) || !top.get(QStringLiteral("ScanSettings"), scanSettings) ||
        !scanSettings.get(QStringLiteral("Depth"), depth) || !depth.get(QStringLiteral("options"), options) ||
        !read.real(options, options.count() - 1, deepest) || !top.get(QStringLiteral("ProbeConfig"), config))
        return fail();

    int pitch = 0;
    int size = 0;
    int layersWidth = 0;
    if (!config.get(QStringLiteral("Pitch"), pitch) || !config.get(QStringLiteral("Size"), size) ||
        !config.get(QStringLiteral("LayersWidth"), layersWidth))
        return fail();

    // Opens cfg, which stays open through the geometry, the depths and the synthesis entries.
    lines << QStringLiteral("local Probe = require('probe')") << QStringLiteral("local cfg = {")
          << QStringLiteral("Name = %1,").arg(luaString(m_Name))
          << QStringLiteral("Version = %1,").arg(fixed(version, 1)) << QStringLiteral("Pitch = %1,").arg(pitch)
          << QStringLiteral("Size = %1,").arg(size) << QStringLiteral("LayersWidth = %1,").arg(layersWidth);

    // The mere presence of Radius makes the array a curved one. The probe is told at once, before
    // the remaining checks, so the flag does not depend on the script being written.
    m_CurvedArray = config.contains(QStringLiteral("Radius")) ? 1 : 0;
    if (m_Probe)
        m_Probe->setCurvedArray(m_CurvedArray);
    // A curved array must give UpShift as well. The script's field is spelled Upshift, unlike the
    // key in the description.
    if (m_CurvedArray) {
        int radius = 0;
        float upShift = 0;
        if (!config.get(QStringLiteral("Radius"), radius) || !read.real(config, QStringLiteral("UpShift"), upShift))
            return fail();
        lines << QStringLiteral("Radius = %1,").arg(radius) << QStringLiteral("Upshift = %1,").arg(fixed(upShift, 3));
    }
    // Depth x 10 in single precision, rounded half up: 4.55 cm gives 46. A
    // depth whose tenths are no int is refused: no row is written of it.
    const double tenths = double(deepest * 10.0f) + 0.5;
    // Converting a double outside the range of int is undefined, so the range is tested first. The
    // bounds lie one beyond the limits because the conversion cuts off the fraction. A depth of
    // 3e8 gives 3e9 tenths and is refused, and so is a product that overflowed to infinity.
    if (!(tenths > double(std::numeric_limits<int>::min()) - 1.0 &&
          tenths < double(std::numeric_limits<int>::max()) + 1.0)) {
        plog.pushError(QStringLiteral("Invalid value for the deepest depth option %1, out of range").arg(deepest));
        return fail();
    }
    // Cutting off the fraction completes the rounding: 16 cm gives 160.5 and then 160.
    const int depths = int(tenths);
    // The guard, the gap and the empty exam list are the same for every probe; only the depth
    // comes from the description. SynthCfg is left open for the entries.
    lines << QStringLiteral("RxGuard = 32,") << QStringLiteral("TxGap = 'auto',") << QStringLiteral("ExamTypes = {},")
          << QStringLiteral("Depths = {%1},").arg(depths) << QStringLiteral("SynthCfg = {");
    if (!readSynthesis(config, read, lines))
        return fail();
    // Closes SynthCfg and cfg, then opens the function that holds the frequency sets.
    lines << QStringLiteral("}}") << QStringLiteral("local function createFreqCfg()")
          << QStringLiteral("local BModeFreq = {");

    JsonObjectParser freqCfg;
    JsonArrayParser sets;
    if (!config.get(QStringLiteral("FreqCfg"), freqCfg) || !freqCfg.get(QStringLiteral("BMode"), sets))
        return fail();
    for (int i = 0; i < sets.count(); ++i) {
        JsonObjectParser set;
        if (!sets.get(i, set) || !readFrequencySet(set, read, i == 0, lines))
            return fail();
    }
    // The second result of createFreqConfig goes into cfg.Frequencies, so calling createFreqCfg
    // also changes cfg. That works because cfg is declared above the function. Probe.new receives
    // the function itself, not its result.
    lines << QStringLiteral("}") << QStringLiteral("local fCfg")
          << QStringLiteral("fCfg, cfg.Frequencies = Probe.createFreqConfig(BModeFreq)")
          << QStringLiteral("return fCfg") << QStringLiteral("end")
          << QStringLiteral("local tmpProbe = Probe.new(cfg, createFreqCfg)")
          << QStringLiteral("tmpProbe:setRxApertures({");

    JsonArrayParser apertures;
    if (!config.get(QStringLiteral("DynRxAperture"), apertures))
        return fail();
    for (int i = 0; i < apertures.count(); ++i) {
        JsonObjectParser entry;
        float fNumber = 0;
        int min = 0;
        int max = 0;
        int asymm = 0;
        int offset = 0;
        if (!apertures.get(i, entry) || !read.real(entry, QStringLiteral("fNumber"), fNumber) ||
            !entry.get(QStringLiteral("min"), min) || !entry.get(QStringLiteral("max"), max) ||
            !entry.get(QStringLiteral("asymm"), asymm) || !entry.get(QStringLiteral("offset"), offset))
            return fail();
        // The script gets the five values by position, so their order matters: fNumber 1.5, min 8,
        // max 64, asymm 0 and offset 0 give {1.500,8,64,0,0}.
        lines << QStringLiteral("{%1,%2,%3,%4,%5}%6")
                     .arg(fixed(fNumber, 3))
                     .arg(min)
                     .arg(max)
                     .arg(asymm)
                     .arg(offset)
                     .arg(i + 1 < apertures.count() ? QStringLiteral(",") : QString());
    }
    lines << QStringLiteral("})");

    QString aspherical;
    QString userFocus;
    if (!readAspherical(config, plog, aspherical) || !readUserFocus(config, plog, userFocus))
        return fail();
    // The generated function takes each aperture before it tests the depth, so a depth beyond the
    // last limit keeps the last aperture. With limits 50 and 100, depth 30 gets the aperture of
    // 50, depth 50 already that of 100, and depth 150 also that of 100. An empty table gives nil.
    lines << QStringLiteral("tmpProbe:setAxFocusTable({{%1}})").arg(aspherical)
          << QStringLiteral("function tmpProbe:getTxFocusAperture()")
          << QStringLiteral("local txAp = {%1}").arg(userFocus) << QStringLiteral("local curDepth = self:getDepth()")
          << QStringLiteral("local curAp")
          // In depth order, whatever order Lua keeps the table in.
          << QStringLiteral("local depths = {}")
          << QStringLiteral("for d in pairs(txAp) do depths[#depths + 1] = d end")
          << QStringLiteral("table.sort(depths)") << QStringLiteral("for _,d in ipairs(depths) do")
          << QStringLiteral("  curAp = txAp[d]") << QStringLiteral("  if curDepth < d then")
          << QStringLiteral("     break") << QStringLiteral("  end") << QStringLiteral("end")
          << QStringLiteral("return curAp") << QStringLiteral("end");

    JsonObjectParser befo;
    int txOffset = 0;
    int turnaround = 0;
    int rxFocusMin = 0;
    JsonArrayParser pointers;
    QString pointerText;
    if (!config.get(QStringLiteral("BeFo"), befo) || !befo.get(QStringLiteral("TxOffset"), txOffset) ||
        !befo.get(QStringLiteral("TurnaroundDelay"), turnaround) ||
        !befo.get(QStringLiteral("RxFocusMin"), rxFocusMin) ||
        !config.get(QStringLiteral("DynRxAperturePointers"), pointers))
        return fail();
    if (pointers.count() != 4) {
        plog.pushError(
            QStringLiteral("Invalid number of DynRxAperturePointers requires 4 got %1").arg(pointers.count()));
        return fail();
    }
    if (!read.numbers(pointers, QStringLiteral("DynRxAperturePointers"), pointerText))
        return fail();
    // The returned table stays open so that the optional gains below can still be added as fields.
    lines << QStringLiteral("function tmpProbe:getX1Config()") << QStringLiteral("return {")
          << QStringLiteral("rxFocusMin = %1,").arg(rxFocusMin) << QStringLiteral("txOffset = %1,").arg(txOffset)
          << QStringLiteral("turnDly = %1,").arg(turnaround) << QStringLiteral("txApp = { 0x000000FF, 0xFF000000 },")
          << QStringLiteral("rxApPtr = {%1},").arg(pointerText) << QStringLiteral("txFocus = {1},");

    int gain = 0;
    // The post gain may be absent, and then its field is left out of the table; once present it
    // must be readable.
    if (befo.contains(QStringLiteral("PostGain"))) {
        if (!befo.get(QStringLiteral("PostGain"), gain, true))
            return fail();
        lines << QStringLiteral("befoPostGain = %1,").arg(gain);
    }
    // The section and each of its gains are optional on their own. The pairs map the description's
    // spelling to the script's, for example FirGain to FIRgain.
    if (config.contains(QStringLiteral("Proc"))) {
        JsonObjectParser proc;
        if (!config.get(QStringLiteral("Proc"), proc, true))
            return fail();
        const std::pair<const char*, const char*> gains[] = {
            {"FirGain", "FIRgain"}, {"EnvGain", "ENVgain"}, {"CompGain", "COMPgain"}};
        for (const auto& entry : gains) {
            if (!proc.contains(QLatin1String(entry.first)))
                continue;
            if (!proc.get(QLatin1String(entry.first), gain, true))
                return fail();
            lines << QStringLiteral("%1 = %2,").arg(QLatin1String(entry.second)).arg(gain);
        }
    }
    // Closes the table and getX1Config; the final return makes the probe object the value of the
    // module.
    lines << QStringLiteral("}") << QStringLiteral("end") << QStringLiteral("return tmpProbe");

    // Writing: only now, with every value read and checked.
    m_Failure = Failure::NotWritten;
    // The script directory itself must already exist; only its subdirectory is created when
    // needed.
    if (!m_ScriptDir.exists()) {
        LOGE << "Directory " << m_ScriptDir.absolutePath() << " does not exist!";
        return QString();
    }
    // A copy, because cd changes the object it is called on and m_ScriptDir must keep pointing at
    // the parent.
    QDir probes = m_ScriptDir;
    if (!probes.cd(c_ProbesDir)) {
        if (!probes.mkdir(c_ProbesDir)) {
            LOGE << QStringLiteral("Failed to create %1/%2").arg(m_ScriptDir.absolutePath(), c_ProbesDir);
            return QString();
        }
        if (!probes.cd(c_ProbesDir)) {
            LOGE << QStringLiteral("Failed to cd in %1/%2").arg(m_ScriptDir.absolutePath(), c_ProbesDir);
            return QString();
        }
    }
    // For a name X the file is probes/probeX.lua, and the returned module path is probes/probeX.
    const QString moduleName = QStringLiteral("probe") + m_Name;
    QFile file(probes.absoluteFilePath(moduleName + QStringLiteral(".lua")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        LOGE << "Could not open " << file.fileName() << "!";
        return QString();
    }
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    // The count is compared in UTF-8 bytes, as write reports it. The flush pushes out buffered
    // data here, so that an error such as a full disk is noticed before success is reported.
    if (file.write(text) != text.size() || !file.flush()) {
        LOGE << "Could not write " << file.fileName() << "!";
        return QString();
    }
    file.close();
    m_Failure = Failure::None;
    return QStringLiteral("%1/%2").arg(c_ProbesDir, moduleName);
}
