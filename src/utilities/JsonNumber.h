// A whole number read from JSON, where a peer's or a file's number must end
// up in an integer: JSON numbers are doubles, and converting a double that
// lies outside the integer's range is undefined behaviour, so the range is
// checked on the double before any conversion.
#pragma once

#include <QJsonValue>

#include <cmath>
#include <optional>

namespace JsonNumber {

// What becomes of a number with a fractional part.
enum class Fraction { Refuse, TowardZero };

// The value when it is a JSON number that is whole (or, with TowardZero,
// once cut towards zero) and lies in [min, max]; nothing otherwise (text,
// booleans, null, a fraction, anything outside the range).
inline std::optional<qint64> integral(const QJsonValue& value, qint64 min, qint64 max,
                                      Fraction fraction = Fraction::Refuse)
{
    if (!value.isDouble())
        return std::nullopt;
    double number = value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    const double whole = std::trunc(number);
    if (whole != number && fraction == Fraction::Refuse)
        return std::nullopt;
    number = whole;
    // -2^63 and 2^63 are exact doubles; every double in between converts.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    const qint64 result = static_cast<qint64>(number);
    if (result < min || result > max)
        return std::nullopt;
    return result;
}

} // namespace JsonNumber
