/*
 * Turns one JSON entry into four filters of 16 fixed-point taps. The JSON constructor either reads
 * one low-pass array and lets createOthers derive the rest, or reads all four arrays through
 * readFilter; both ways go through parseJson, which centres the numbers and converts them with
 * toTap. The object becomes valid only when the chosen way succeeds completely. The second
 * constructor wraps taps that are already converted, so that they can be compared with a parsed
 * set.
 */
#include "varnisk/WaveletFilter.h"

#include "core/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>

namespace {

// parseJson writes through a bare pointer, so each vector must have its 16 elements before it is
// passed on.
QVector<int> zeroTaps()
{
    return QVector<int>(WaveletFilter::c_TapCount, 0);
}

// The "index" value as the file writes it, for the message.
QString asWritten(const QJsonValue& value)
{
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isString())
        return value.toString();
    // A JSON document needs an array or object at its root, so the value is wrapped in an array
    // and the outer brackets are cut off again: true becomes [true] and then true.
    QJsonArray wrapper{value};
    QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

WaveletFilter::WaveletFilter() = default;

WaveletFilter::~WaveletFilter() = default;

WaveletFilter::WaveletFilter(const QVector<int>& analysisL, const QVector<int>& analysisH,
                             const QVector<int>& synthesisL, const QVector<int>& synthesisH, const int& index)
    : m_Valid(analysisL.size() == c_TapCount && analysisH.size() == c_TapCount && synthesisL.size() == c_TapCount &&
              synthesisH.size() == c_TapCount)
    , m_AnalysisL(analysisL)
    , m_AnalysisH(analysisH)
    , m_SynthesisL(synthesisL)
    , m_SynthesisH(synthesisH)
    , m_Index(index)
{
}

WaveletFilter::WaveletFilter(const QString& name, const QJsonValue& value)
    : m_Name(name)
    , m_AnalysisL(zeroTaps())
    , m_AnalysisH(zeroTaps())
    , m_SynthesisL(zeroTaps())
    , m_SynthesisH(zeroTaps())
{
    // Each early return in this constructor leaves m_Valid at its default of false.
    if (!value.isObject()) {
        LOGE << QString("Invalid filter configuration of %1!").arg(name);
        return;
    }
    const QJsonObject object = value.toObject();
    if (object.contains("index")) {
        const QJsonValue index = object.value("index");
        const double number = index.toDouble();
        const bool whole = index.isDouble() && std::floor(number) == number && number >= INT_MIN && number <= INT_MAX;
        m_Index = whole ? int(number) : -1;
        // A bad index is only logged: it stays -1, and the set can still become valid.
        if (m_Index < 0)
            LOGE << QString("Invalid filter index (%2) for %1").arg(name, asWritten(index));
    }
    // "coefficients" takes precedence: when it is present, the four separate arrays are not looked
    // at, even if it turns out to be malformed.
    if (object.contains("coefficients")) {
        const QJsonValue coefficients = object.value("coefficients");
        if (!coefficients.isArray()) {
            LOGE << QString("Invalid coefficients for %1 requires array!").arg(name);
            return;
        }
        if (!parseJson(coefficients.toArray(), m_AnalysisL.data())) {
            LOGE << QString("Invalid filter definition %1!").arg(name);
            return;
        }
        // During construction a virtual call reaches this class's version, so overrides of
        // parseJson or createOthers in a derived class take no part here.
        createOthers();
        m_Valid = true;
        return;
    }
    // The chain stops at the first array that fails, so only that one is logged.
    m_Valid = readFilter(object, "AnalysisH", m_AnalysisH) && readFilter(object, "AnalysisL", m_AnalysisL) &&
        readFilter(object, "SynthesisH", m_SynthesisH) && readFilter(object, "SynthesisL", m_SynthesisL);
}

bool WaveletFilter::readFilter(const QJsonObject& object, const QString& key, QVector<int>& filter)
{
    if (!object.contains(key)) {
        LOGE << QString("%1 missing %2 in json!").arg(m_Name, key);
        return false;
    }
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        LOGE << QString("%1 %2 is not a json array!").arg(m_Name, key);
        return false;
    }
    if (!parseJson(value.toArray(), filter.data())) {
        LOGE << QString("Invalid filter definition %1:%2!").arg(m_Name, key);
        return false;
    }
    return true;
}

int WaveletFilter::toTap(double coefficient)
{
    const double product = coefficient * double(1 << c_FractionBits);
    // Adding half a unit away from zero and then truncating rounds symmetrically: a product of 2.5
    // gives 3 and -2.5 gives -3.
    const double rounded = std::trunc(product < 0 ? product - 0.5 : product + 0.5);
    // Saturation comes before the cast, which would be undefined outside int. A coefficient of
    // 32.0 gives 2^31 and becomes INT_MAX.
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    if (rounded <= double(INT_MIN))
        return INT_MIN;
    return int(rounded);
}

bool WaveletFilter::parseJson(const QJsonArray& array, int* taps)
{
    const int n = array.size();
    if (n == 0 || n > c_TapCount)
        return false;
    // Centres the array, with the spare zero at the end when n is odd: 5 numbers give start 5, so
    // taps 5 to 9 are filled, with 5 zeros before and 6 after.
    const int start = (c_TapCount - n) / 2;
    for (int j = 0; j < c_TapCount; ++j) {
        const int k = j - start;
        if (k < 0 || k >= n) {
            taps[j] = 0;
            continue;
        }
        const QJsonValue element = array.at(k);
        // Taps before the bad element are already overwritten at this point, so the output must
        // not be used after a false result.
        if (!element.isDouble())
            return false;
        taps[j] = toTap(element.toDouble());
    }
    return true;
}

void WaveletFilter::createOthers()
{
    m_SynthesisL.resize(c_TapCount);
    m_AnalysisH.resize(c_TapCount);
    m_SynthesisH.resize(c_TapCount);
    for (int i = 0; i < c_TapCount; ++i) {
        // This must precede the m_SynthesisH line, which reads the same element back.
        m_SynthesisL[i] = m_AnalysisL.value(i);
        // Reverses the low-pass and negates its odd taps: L[0] = 5 and L[1] = 7 give H[15] = 5 and
        // H[14] = -7.
        m_AnalysisH[c_TapCount - 1 - i] = i % 2 == 0 ? m_AnalysisL.value(i) : -m_AnalysisL.value(i);
        m_SynthesisH[c_TapCount - 1 - i] = i % 2 == 0 ? m_SynthesisL[i] : -m_SynthesisL[i];
    }
}

bool WaveletFilter::operator==(const WaveletFilter& other) const
{
    // An invalid filter equals nothing, not even itself, so two default-constructed objects
    // differ.
    return m_Valid && other.m_Valid && m_AnalysisL == other.m_AnalysisL && m_AnalysisH == other.m_AnalysisH &&
        m_SynthesisL == other.m_SynthesisL && m_SynthesisH == other.m_SynthesisH;
}

void WaveletFilter::dump() const
{
    qlog::Logger* logger = qlog::get(qlog::c_MainInstance);
    // Leaves early so that no text is built when debug output is off.
    if (!logger || !logger->checkSeverity(qlog::debug))
        return;
    const struct {
        const char* label;
        const QVector<int>* taps;
    } filters[] = {{"Analysis-L", &m_AnalysisL},
                   {"Analysis-H", &m_AnalysisH},
                   {"Synthesis-L", &m_SynthesisL},
                   {"Synthesis-H", &m_SynthesisH}};
    for (const auto& filter : filters) {
        QString line = QString::fromLatin1(filter.label);
        // The mask keeps 28 bits, which fills exactly seven hex digits, so negative taps line up
        // with the others: -1 prints as 0xfffffff.
        for (int tap : *filter.taps)
            line += QString(" 0x%1").arg(uint32_t(tap) & 0xFFFFFFFu, 7, 16, QChar('0'));
        LOGD << line;
    }
}
