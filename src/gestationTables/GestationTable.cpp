/*
 * Parses a table file once, in the constructor, and then answers lookups from memory. read() takes
 * five header lines in fixed order and hands each later non-blank line to readPair(), which fills
 * m_Pairs and raises m_Precision. The first bad line ends the parse, and only a complete parse
 * sets m_Valid and m_PairCount. getValue() relies on the row rules checked there, and format() on
 * the precision gathered.
 */
#include "gestationTables/GestationTable.h"

#include "core/Log.h"

#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Each line is taken as UTF-8 up to its first NUL byte.
QString readLine(QFile& file)
{
    // The cut at the NUL comes before the line end is stripped. At the end of the file the result
    // is empty, which no header pattern matches.
    QByteArray bytes = file.readLine();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString invalid(const QString& path, const char* what)
{
    return QStringLiteral("Invalid txt file, ") + path + QLatin1String(what);
}

} // namespace

GestationTable::GestationTable(const QString& path)
{
    if (path.isNull())
        return;
    // After a failed parse the fields read so far stay filled, but m_PairCount remains 0, so
    // getValue() does not touch the rows of a rejected table.
    if (read(path)) {
        m_Valid = true;
        m_PairCount = m_Pairs.size();
    }
}

bool GestationTable::read(const QString& path)
{
    QFile file(path);
    // A failed open does not return here. Reading from the closed file yields an empty line, the
    // ID pattern finds nothing in it, and the function returns false after a second log line.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        LOGE << "Failed to open " << path;

    // The header's patterns, compiled once for every table the start reads.
    static const QRegularExpression idRe(QStringLiteral("ID (\\d+)"));
    static const QRegularExpression nameRe(QStringLiteral("NAME \"(.*)\""));
    static const QRegularExpression speciesRe(QStringLiteral("SPECIES \"(.*)\""));
    static const QRegularExpression measuresRe(QStringLiteral("MEASURES (.*)"));
    static const QRegularExpression unitsRe(QStringLiteral("UNITS (.*)"));
    {
        const QRegularExpressionMatch m = idRe.match(readLine(file));
        if (!m.hasMatch() || m.captured(1).isNull()) {
            LOGE << invalid(path, ", no ID");
            return false;
        }
        bool ok = false;
        m_Id = m.captured(1).toInt(&ok);
        if (!ok) {
            LOGE << "Failed to convert ID to int";
            return false;
        }
    }
    const struct {
        const QRegularExpression* pattern;
        QString* field;
        const char* error;
    } texts[] = {
        {&nameRe, &m_Name, ", no NAME"},
        {&speciesRe, &m_Species, ", no SPECIES"},
    };
    for (const auto& text : texts) {
        const QRegularExpressionMatch m = text.pattern->match(readLine(file));
        if (!m.hasMatch() || m.captured(1).isNull()) {
            LOGE << invalid(path, text.error);
            return false;
        }
        *text.field = m.captured(1);
    }
    {
        const QRegularExpressionMatch m = measuresRe.match(readLine(file));
        if (!m.hasMatch() || m.captured(1).isNull()) {
            LOGE << invalid(path, ", no MEASURES");
            return false;
        }
        const QString value = m.captured(1);
        const QMetaEnum keys = QMetaEnum::fromType<MeasureType>();
        // -1 means not found, because None has the value 0. The first key contained in the text
        // wins, in the order the enum declares them, so "distance (mm)" gives Distance.
        int found = -1;
        for (int i = 0; i < keys.keyCount() && found < 0; ++i)
            if (value.contains(QLatin1String(keys.key(i)), Qt::CaseInsensitive))
                found = keys.value(i);
        if (found < 0) {
            LOGE << invalid(path, ", invalid MEASURES value");
            return false;
        }
        m_Measures = found;
    }
    {
        const QRegularExpressionMatch m = unitsRe.match(readLine(file));
        if (!m.hasMatch() || m.captured(1).isNull()) {
            LOGE << invalid(path, ", no UNITS");
            return false;
        }
        m_ValueUnits = m.captured(1);
    }

    const QString fileName = path.section(QLatin1Char('/'), -1);
    bool openEndSeen = false;
    while (!file.atEnd()) {
        const QString line = readLine(file);
        if (line.trimmed().isEmpty()) {
            LOGW << fileName << ": empty line, skipping";
            continue;
        }
        if (!readPair(line, path, openEndSeen))
            return false;
    }
    return true;
}

bool GestationTable::readPair(const QString& line, const QString& path, bool& openEndSeen)
{
    // The value with its fraction, if any: "61.50" is 61.5 and prints two
    // decimals, "61." is 61 and prints none.
    static const QRegularExpression pairRe(QStringLiteral("(\\d+)\\s+(\\d+)(\\.\\d*)?.*$"));
    static const QRegularExpression singleRe(QStringLiteral("(\\d+).*$"));

    // The open end is the table's upper bound: a row after it would be
    // unreachable by the lookup, which stops there.
    if (openEndSeen) {
        LOGE << invalid(path, ", open end before the last pair");
        return false;
    }
    // The pair is tried first because the single pattern would also match a line with two numbers.
    // Text after the value is ignored, and "90 mm", which has no second number, counts as an open
    // end.
    const QRegularExpressionMatch pair = pairRe.match(line);
    if (pair.hasMatch()) {
        if (pair.captured(1).isNull() || pair.captured(2).isNull()) {
            LOGE << invalid(path, ", bad pairs, one null");
            return false;
        }
        bool okMeasure = false;
        bool okValue = false;
        bool okFraction = true;
        const int measure = pair.captured(1).toInt(&okMeasure);
        // The whole part must fit an int as before; the fraction is added.
        double value = pair.captured(2).toInt(&okValue);
        // For "61.50" the third capture is ".50" and the fraction "50", so 0.50 is added to 61. A
        // missing fraction or a bare point leaves the string empty and adds nothing.
        const QString fraction = pair.captured(3).mid(1);
        if (!fraction.isEmpty())
            value += QString(QStringLiteral("0.") + fraction).toDouble(&okFraction);
        if (!okMeasure || !okValue || !okFraction) {
            LOGE << "Failed to convert pair";
            return false;
        }
        m_Pairs.append(qMakePair(measure, value));
        // Trailing zeros count: "61.50" raises the precision to 2. It is never lowered, so the
        // longest fraction decides for the whole table.
        if (fraction.size() > m_Precision)
            m_Precision = fraction.size();
        return true;
    }
    const QRegularExpressionMatch single = singleRe.match(line);
    if (single.hasMatch()) {
        if (single.captured(1).isNull()) {
            LOGE << invalid(path, ", bad last pair");
            return false;
        }
        bool ok = false;
        const int measure = single.captured(1).toInt(&ok);
        if (!ok) {
            LOGE << "Failed to convert pair";
            return false;
        }
        // getValue() reads the row before the open end, so there must be one.
        if (m_Pairs.isEmpty()) {
            LOGE << invalid(path, ", open end without a pair");
            return false;
        }
        m_Pairs.append(qMakePair(measure, c_OpenEnd));
        openEndSeen = true;
        return true;
    }
    LOGD << line;
    LOGE << invalid(path, ", bad pairs, no RE match");
    return false;
}

QString GestationTable::format(double value) const
{
    return QStringLiteral("%1").arg(value, 0, 'f', m_Precision, QLatin1Char(' '));
}

QString GestationTable::getValue(float x) const
{
    const int n = m_PairCount;
    if (n < 1)
        return format(0);
    int i = 0;
    // Stops at the first row above x or at the open end. A row equal to x is passed and becomes
    // the lower neighbour. With rows 10 30.5 and 20 40.5 and the open end 90, x = 15 stops at i =
    // 1, while x = 20 stops at i = 2 and gives ">40.5".
    while (i < n && !(x < m_Pairs[i].first) && m_Pairs[i].second != c_OpenEnd)
        ++i;
    // A valid table never starts with its open end, so a stop at 0 is a
    // measurement below the first row.
    if (i == 0)
        return QLatin1Char('<') + format(m_Pairs[0].second);
    if (i == n)
        return QLatin1Char('>') + format(m_Pairs[n - 1].second);
    if (m_Pairs[i].second == c_OpenEnd)
        return QLatin1Char('>') + format(m_Pairs[i - 1].second);
    const QPair<int, double>& lo = m_Pairs[i - 1];
    const QPair<int, double>& hi = m_Pairs[i];
    // The loop passed lo and stopped at hi, so lo.first <= x < hi.first and the divisor is above
    // zero, even if measurements repeat. The double numerator keeps the division from truncating.
    // For x = 15 between 10 30.5 and 20 40.5 the result is 30.5 + 5 / 10 * 10 = 35.5.
    const double value = lo.second + (double(x) - lo.first) / (hi.first - lo.first) * (hi.second - lo.second);
    return format(value);
}

void GestationTable::dump() const
{
    // valueToKey() gives null for a value without a key, hence the check at the output. An open
    // end is listed among the rows with the value -1.
    const char* key = QMetaEnum::fromType<MeasureType>().valueToKey(m_Measures);
    LOG(qlog::none) << "ID: " << m_Id;
    LOG(qlog::none) << "NAME: " << m_Name;
    LOG(qlog::none) << "SPECIES: " << m_Species;
    LOG(qlog::none) << "MEASURES: " << (key ? key : "(null)");
    LOG(qlog::none) << "UNITS: " << m_ValueUnits;
    for (const QPair<int, double>& pair : m_Pairs)
        LOG(qlog::none) << "\t" << pair.first << "\t" << pair.second;
}
