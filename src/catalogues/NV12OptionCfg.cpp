/*
 * Reads one colour conversion from JSON and formats it as text lines for the log. The constructor
 * takes the label, then hands the remaining keys to the matrix parser or the coefficient parser.
 * Both remove the keys they use, so that whatever is left can be warned about as unsupported. The
 * first error ends the parse and leaves the record invalid, possibly with some matrix elements
 * already written, so isValid() has to be asked before the matrices are used.
 */
#include "catalogues/NV12OptionCfg.h"

#include "core/Log.h"

#include <QJsonArray>
#include <QVariant>

#include <cmath>

namespace {

const int c_Size = 3;

// The full 3x3 size matters as much as the zeros: parseMatrix() assigns by index and never grows a
// row.
NV12OptionCfg::Matrix zeroMatrix()
{
    return NV12OptionCfg::Matrix(c_Size, QVector<double>(c_Size, 0.0));
}

// A JSON value read as an int through QVariant, so that the text "16" counts.
bool toInt(const QJsonValue& value, int* result)
{
    bool ok = false;
    const int number = value.toVariant().toInt(&ok);
    // A failed conversion leaves *result as it was, so an offset keeps its initial 0.
    if (ok)
        *result = number;
    return ok;
}

// Pushed only with a collector; the record stays silent without one.
void missing(JsonPlog* plog, const QString& key, const QString& type,
             const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (plog)
        plog->pushMissingKeyError(key, type, false, location);
}

void typeError(JsonPlog* plog, const QString& name, const QJsonValue& value, const QString& expected,
               const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (plog)
        plog->pushTypeError(name, value, expected, false, location);
}

void error(JsonPlog* plog, const QString& text, const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (plog)
        plog->pushError(text, false, location);
}

void warning(JsonPlog* plog, const QString& text, const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (plog)
        plog->pushWarning(text, false, location);
}

// Takes the array at key out of object; false (reported) when there is no
// such key. A value that is not an array is reported and taken as empty.
bool takeArray(QJsonObject& object, const QString& key, QJsonArray& array, JsonPlog* plog,
               const JsonSourceLocation& location = JsonSourceLocation::current())
{
    if (!object.contains(key)) {
        // Passes on the caller's location, so the report points at the parse step that wanted the
        // key and not at this helper.
        missing(plog, key, QStringLiteral("array"), location);
        return false;
    }
    const QJsonValue value = object.value(key);
    // Parsing goes on after this report with an empty array, so the caller's size check fails
    // next: "offsets": 5 gives a type error and then a wrong-size error.
    if (!value.isArray())
        typeError(plog, key, value, QStringLiteral("array"), location);
    array = value.toArray();
    object.remove(key);
    return true;
}

// Fixed-width cells keep the columns aligned: 0.299 becomes "0.2990" with two spaces in front.
QString coefficients(const QVector<double>& row)
{
    QString text;
    for (double value : row)
        text += QStringLiteral("%1").arg(value, 8, 'f', 4);
    return text;
}

} // namespace

NV12OptionCfg::NV12OptionCfg()
    : m_Rgb2Yuv(zeroMatrix())
    , m_Yuv2Rgb(zeroMatrix())
    , m_Offsets(c_Size, 0)
{
}

// Delegating first gives the matrices and offsets their sizes before a parser indexes into them.
// Each early return leaves the record invalid and all zero.
NV12OptionCfg::NV12OptionCfg(const QJsonValue& value, JsonPlog* plog)
    : NV12OptionCfg()
{
    // Not an object: the caller reports the invalid option.
    if (!value.isObject())
        return;
    QJsonObject object = value.toObject();
    if (!object.contains(QStringLiteral("label"))) {
        missing(plog, QStringLiteral("label"), QStringLiteral("string"));
        return;
    }
    m_Label = object.value(QStringLiteral("label")).toString();
    object.remove(QStringLiteral("label"));
    // The presence of "rgb2yuv" alone picks the form. An option with only "yuv2rgb" and "offsets"
    // is therefore read as coefficients and reported for its missing "Kb".
    m_Valid =
        object.contains(QStringLiteral("rgb2yuv")) ? parseMatrixes(object, plog) : parseCoefficients(object, plog);
}

// Elements are stored as they are read, so an error in the last row leaves the first two rows
// filled in. The caller discards such a record through the false result.
bool NV12OptionCfg::parseMatrix(QJsonObject& object, const QString& key, Matrix& matrix, JsonPlog* plog)
{
    QJsonArray rows;
    if (!takeArray(object, key, rows, plog))
        return false;
    const QString wrongSize = QStringLiteral("Matrix %1 has the wrong size, expected 3x3!").arg(key);
    if (rows.size() != c_Size) {
        error(plog, wrongSize);
        return false;
    }
    for (int i = 0; i < c_Size; ++i) {
        const QJsonValue row = rows.at(i);
        if (!row.isArray()) {
            typeError(plog, QStringLiteral("%1[%2]").arg(key).arg(i), row, QStringLiteral("array"));
            return false;
        }
        const QJsonArray columns = row.toArray();
        if (columns.size() != c_Size) {
            error(plog, wrongSize);
            return false;
        }
        for (int j = 0; j < c_Size; ++j) {
            const QJsonValue element = columns.at(j);
            // True for any JSON number, whole ones included. The text "0.5" is refused here, while
            // the offsets accept numbers written as text.
            if (!element.isDouble()) {
                typeError(plog, QStringLiteral("%1[%2][%3]").arg(key).arg(i).arg(j), element, QStringLiteral("double"));
                return false;
            }
            matrix[i][j] = element.toDouble();
        }
    }
    return true;
}

bool NV12OptionCfg::parseMatrixes(QJsonObject& object, JsonPlog* plog)
{
    if (!parseMatrix(object, QStringLiteral("rgb2yuv"), m_Rgb2Yuv, plog))
        return false;
    if (!parseMatrix(object, QStringLiteral("yuv2rgb"), m_Yuv2Rgb, plog))
        return false;

    const QString key = QStringLiteral("offsets");
    QJsonArray offsets;
    if (!takeArray(object, key, offsets, plog))
        return false;
    if (offsets.size() != c_Size) {
        error(plog, QStringLiteral("%1 has the wrong size, expected 3!").arg(key));
        return false;
    }
    for (int i = 0; i < c_Size; ++i) {
        if (!toInt(offsets.at(i), &m_Offsets[i])) {
            typeError(plog, QStringLiteral("%1[%2]").arg(key).arg(i), offsets.at(i), QStringLiteral("int"));
            return false;
        }
    }
    // The label was removed by the constructor and the arrays by takeArray(), so only foreign keys
    // remain. A "Kb" beside "rgb2yuv" is warned about and ignored, and the option stays valid.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        warning(plog, QStringLiteral("Key %1 is not supported for matrix mode").arg(it.key()));
    return true;
}

bool NV12OptionCfg::parseCoefficients(QJsonObject& object, JsonPlog* plog)
{
    // Filled in the order of weightKeys and read back by the same positions below, so the two must
    // change together.
    double weights[4] = {};
    const QString weightKeys[4] = {QStringLiteral("Kb"), QStringLiteral("Kr"), QStringLiteral("Gy"),
                                   QStringLiteral("Guv")};
    for (int i = 0; i < 4; ++i) {
        if (!object.contains(weightKeys[i])) {
            missing(plog, weightKeys[i], QStringLiteral("double"));
            return false;
        }
        const QJsonValue value = object.value(weightKeys[i]);
        if (!value.isDouble()) {
            typeError(plog, weightKeys[i], value, QStringLiteral("double"));
            return false;
        }
        weights[i] = value.toDouble();
        object.remove(weightKeys[i]);
    }
    int offsets[2] = {};
    const QString offsetKeys[2] = {QStringLiteral("OffsetY"), QStringLiteral("OffsetUV")};
    for (int i = 0; i < 2; ++i) {
        if (!object.contains(offsetKeys[i])) {
            missing(plog, offsetKeys[i], QStringLiteral("int"));
            return false;
        }
        if (!toInt(object.value(offsetKeys[i]), &offsets[i])) {
            typeError(plog, offsetKeys[i], object.value(offsetKeys[i]), QStringLiteral("int"));
            return false;
        }
        object.remove(offsetKeys[i]);
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        warning(plog, QStringLiteral("Key %1 is not supported for coefficient mode").arg(it.key()));

    const double kb = weights[0];
    const double kr = weights[1];
    const double gy = weights[2];
    const double guv = weights[3];
    // Green gets what blue and red leave, so the three weights sum to 1: Kb 0.114 and Kr 0.299
    // give Kg 0.587.
    const double kg = (1 - kb) - kr;
    // Every one of these is a divisor below; the fixed-point conversion of
    // the blocks needs finite coefficients.
    const struct {
        const char* name;
        double value;
    } divisors[] = {{"Gy", gy}, {"Guv", guv}, {"1 - Kb", 1 - kb}, {"1 - Kr", 1 - kr}, {"Kg = 1 - Kb - Kr", kg}};
    // The first bad divisor is named and ends the parse. Kb = Kr = 0.5 passes the first four and
    // is refused at Kg = 0.
    for (const auto& divisor : divisors) {
        if (divisor.value == 0.0 || !std::isfinite(divisor.value)) {
            error(plog, QStringLiteral("%1 is 0, the coefficients cannot be derived").arg(divisor.name));
            return false;
        }
    }

    // Rows are Y, U, V and columns R, G, B. The U and V rows each sum to 0, so a gray pixel gets
    // nothing but the chroma offset. With Kb 0.114, Kr 0.299 and both scales 1, the Y row is
    // 0.299, 0.587, 0.114 and the U row about -0.169, -0.331, 0.5.
    m_Rgb2Yuv = {{kr / gy, kg / gy, kb / gy},
                 {(-0.5 * kr) / (1 - kb) / guv, (-0.5 * kg) / (1 - kb) / guv, 0.5 / guv},
                 {0.5 / guv, (-0.5 * kg) / (1 - kr) / guv, (-0.5 * kb) / (1 - kr) / guv}};
    // The inverse, with rows R, G, B and columns Y, U, V; the scales that divided above multiply
    // here. The same weights give 1.402 for V in red, 1.772 for U in blue, and about -0.344 and
    // -0.714 in green.
    m_Yuv2Rgb = {{gy, 0, (2 - 2 * kr) * guv},
                 {gy, ((-kb) / kg) * (2 - 2 * kb) * guv, ((-kr) / kg) * (2 - 2 * kr) * guv},
                 {gy, (2 - 2 * kb) * guv, 0}};
    // The single "OffsetUV" serves both chroma channels.
    m_Offsets = {offsets[0], offsets[1], offsets[1]};
    return true;
}

QStringList NV12OptionCfg::printLines() const
{
    // An invalid record may hold half-read matrices, so only its label is printed.
    if (!m_Valid)
        return {QStringLiteral("%1 INVALID").arg(m_Label)};
    static const char* const rgbLeft[] = {"|Y|   |", "|U| = |", "|V| = |"};
    static const char* const rgbMiddle[] = {"|   |R|   |", "| * |G| + |", "|   |B|   |"};
    static const char* const yuvLeft[] = {"|R|   |", "|G| = |", "|B| = |"};
    static const char* const yuvRight[] = {"|   |Y'|", "| * |U'|", "|   |V'|"};
    QStringList lines;
    lines << QStringLiteral("%1 RGB->YUV:").arg(m_Label);
    // The middle row carries the "=", "*" and "+" signs, so the three lines read as one equation.
    // Offsets are padded to three characters.
    for (int i = 0; i < c_Size; ++i)
        lines << QLatin1String(rgbLeft[i]) + coefficients(m_Rgb2Yuv.at(i)) + QLatin1String(rgbMiddle[i]) +
                QStringLiteral("%1|").arg(m_Offsets.at(i), 3);
    lines << QStringLiteral("%1 YUV->RGB:").arg(m_Label);
    for (int i = 0; i < c_Size; ++i)
        lines << QLatin1String(yuvLeft[i]) + coefficients(m_Yuv2Rgb.at(i)) + QLatin1String(yuvRight[i]);
    return lines;
}

void NV12OptionCfg::print() const
{
    // Tested first so that no line is formatted when debug output is off.
    if (!qlog::isEnabled(qlog::c_MainInstance, qlog::debug))
        return;
    for (const QString& line : printLines())
        LOGD << line;
}
