// Text of the configuration dump formatted in char buffers. The dump
// formats some 45000 words; a QString (or QString::arg) per field costs
// several hundred instructions each, these a few per digit.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace dumpText {

// The two digits of each byte value, upper and lower case.
struct BytePairs {
    char upper[512];
    char lower[512];
    constexpr BytePairs()
        : upper()
        , lower()
    {
        for (int i = 0; i < 256; ++i) {
            upper[2 * i] = "0123456789ABCDEF"[i >> 4];
            upper[2 * i + 1] = "0123456789ABCDEF"[i & 0xF];
            lower[2 * i] = "0123456789abcdef"[i >> 4];
            lower[2 * i + 1] = "0123456789abcdef"[i & 0xF];
        }
    }
};
inline constexpr BytePairs c_BytePairs{};

// Exactly digits digits (the low ones of value), zero-padded; returns the
// end of what was written. Two digits per step from the table.
inline char* putFixed(char* out, uint64_t value, int digits, bool upper = true)
{
    const char* pairs = upper ? c_BytePairs.upper : c_BytePairs.lower;
    int i = digits;
    while (i >= 2) {
        i -= 2;
        const char* pair = pairs + 2 * (value & 0xFF);
        out[i] = pair[0];
        out[i + 1] = pair[1];
        value >>= 8;
    }
    if (i == 1)
        out[0] = pairs[2 * (value & 0xF) + 1];
    return out + std::max(digits, 0);
}

// Significant digits of value (1 for 0).
inline int digitCount(uint64_t value)
{
    return (64 - __builtin_clzll(value | 1) + 3) / 4;
}

// All significant digits, zero-padded to at least minDigits, as
// QString::number(value, 16) padded with '0' would give them.
inline char* put(char* out, uint64_t value, int minDigits, bool upper = true)
{
    return putFixed(out, value, std::max(digitCount(value), minDigits), upper);
}

// Upper-case hexadecimal of value, zero-padded to at least minDigits (at
// most 32), appended to out or as a text of its own.
inline void appendHex(QString& out, uint64_t value, int minDigits)
{
    char buffer[32];
    out += QLatin1String(buffer, int(put(buffer, value, std::min(minDigits, 32)) - buffer));
}

inline QString hex(uint64_t value, int minDigits = 1)
{
    QString text;
    appendHex(text, value, minDigits);
    return text;
}

// Lines formatted into one buffer and handed to the stream 20 KiB at a
// time. QTextStream flushes its buffer once it holds more than 16384
// characters and then frees it; a chunk of more than that goes through in
// one allocation and one conversion instead of regrowing (and copying) the
// stream's buffer for every few lines. Much larger chunks would make the
// stream's UTF-16 and UTF-8 copies big enough to be mapped fresh, and
// page-faulted in, on every dump.
class Chunk {
public:
    explicit Chunk(QTextStream& stream)
        : m_Stream(stream)
        , m_Text(new char[c_Size])
        , m_Capacity(c_Size)
    {
    }
    ~Chunk() { flush(); }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Where to write a line of at most length characters; end it with
    // commit().
    char* line(size_t length)
    {
        if (m_Used + length > m_Capacity) {
            flush();
            if (length > m_Capacity) {
                m_Text.reset(new char[length]);
                m_Capacity = length;
            }
        }
        return m_Text.get() + m_Used;
    }
    void commit(const char* end) { m_Used = size_t(end - m_Text.get()); }
    void flush()
    {
        if (m_Used)
            m_Stream << QLatin1String(m_Text.get(), int(m_Used));
        m_Used = 0;
    }

private:
    static constexpr size_t c_Size = 20480;
    QTextStream& m_Stream;
    std::unique_ptr<char[]> m_Text; // not cleared: only what commit() covers is written
    size_t m_Capacity;
    size_t m_Used = 0;
};

} // namespace dumpText
