/*
 * Finds the full-range flag in an H.264 sequence parameter set by reading through the fields
 * before it, then reports it or edits it and two colour codes in place. Both entry points first
 * strip the emulation-prevention bytes and build a map from each kept byte to its place in the NAL
 * unit. Parsing and checks use the stripped copy, while writes reach the caller's buffer through
 * the map.
 */
#include "gstreamer/H264Sps.h"

#include "core/Log.h"

#include <QSet>
#include <QVector>

namespace {

// profile_idc values whose SPS carries the chroma-format part.
const QSet<int> c_ChromaProfiles = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

// Drops the 3 of each 00 00 03 sequence and records where the kept bytes came from: 67 00 00 03 01
// gives 67 00 00 01 with the map 0, 1, 2, 4.
QByteArray unescapeRbsp(const uint8_t* nal, int size, QVector<int>& map)
{
    QByteArray rbsp;
    rbsp.reserve(size);
    map.clear();
    map.reserve(size);
    int d = 0;
    while (d < size) {
        if (d + 2 < size && nal[d] == 0 && nal[d + 1] == 0 && nal[d + 2] == 3) {
            rbsp.append(char(0));
            map.append(d);
            rbsp.append(char(0));
            map.append(d + 1);
            d += 3;
            continue;
        }
        rbsp.append(char(nal[d]));
        map.append(d);
        ++d;
    }
    return rbsp;
}

// Reads from the highest bit of each byte down. Running past the end sets a lasting failure and
// yields zeros, so a parser can read on and check failed() later. It holds a reference, so the
// data must outlive the reader.
class BitReader {
public:
    explicit BitReader(const QByteArray& data, int position)
        : m_data(data)
        , m_position(position)
    {
    }

    bool failed() const { return m_failed; }
    int position() const { return m_position; }

    uint32_t u(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit();
        return value;
    }

    // Unsigned Exp-Golomb code: 00101 has two leading zeros and the suffix 01, so the result is 4
    // - 1 + 1 = 4. A run of 32 zeros counts as failure because the value would not fit.
    uint32_t ue()
    {
        int zeros = 0;
        while (!m_failed && bit() == 0) {
            if (++zeros >= 32) {
                m_failed = true;
                return 0;
            }
        }
        if (m_failed)
            return 0;
        return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
    }

    // Signed form: the codes 1, 2, 3, 4 become 1, -1, 2, -2.
    int32_t se()
    {
        const uint32_t k = ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

private:
    uint32_t bit()
    {
        if (m_position >= m_data.size() * 8) {
            m_failed = true;
            return 0;
        }
        const uint8_t byte = uint8_t(m_data[m_position / 8]);
        const uint32_t value = (byte >> (7 - m_position % 8)) & 1;
        ++m_position;
        return value;
    }

    const QByteArray& m_data;
    int m_position;
    bool m_failed = false;
};

// Returns the flag's bit position, header byte included, or -1 when the usability information or
// video signal type is absent or the data ends early. Many fields vary in length, so each has to
// be consumed in order even when its value is unused.
int videoFullRangeFlagOffset(const QByteArray& rbsp)
{
    BitReader r(rbsp, 8);
    const uint32_t profile = r.u(8);
    r.u(8);
    r.u(8);
    r.ue();
    if (c_ChromaProfiles.contains(int(profile))) {
        const uint32_t chroma = r.ue();
        if (chroma == 3)
            r.u(1);
        r.ue();
        r.ue();
        r.u(1);
        if (r.u(1)) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !r.failed(); ++i) {
                if (!r.u(1))
                    continue;
                const int entries = i < 6 ? 16 : 64;
                int lastScale = 8;
                int nextScale = 8;
                for (int j = 0; j < entries && !r.failed(); ++j) {
                    if (nextScale != 0) {
                        const int delta = r.se();
                        // A next scale of 0 ends the deltas of this list: from 8, a delta of -8
                        // gives 256 % 256 = 0, and the remaining entries read nothing.
                        nextScale = (lastScale + delta + 256) % 256;
                    }
                    if (nextScale != 0)
                        lastScale = nextScale;
                }
            }
        }
    }
    r.ue();
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.u(1);
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        for (uint32_t i = 0; i < cycle && !r.failed(); ++i)
            r.se();
    }
    r.ue();
    r.u(1);
    r.ue();
    r.ue();
    if (!r.u(1))
        r.u(1);
    r.u(1);
    if (r.u(1)) {
        r.ue();
        r.ue();
        r.ue();
        r.ue();
    }
    if (r.failed() || !r.u(1))
        return -1;
    if (r.u(1) && r.u(8) == 255) {
        r.u(16);
        r.u(16);
    }
    if (r.u(1))
        r.u(1);
    if (r.failed() || !r.u(1))
        return -1;
    r.u(3);
    if (r.failed() || r.position() >= rbsp.size() * 8)
        return -1;
    return r.position();
}

bool bitAt(const QByteArray& data, int p)
{
    return (uint8_t(data[p / 8]) >> (7 - p % 8)) & 1;
}

void setBit(QByteArray& data, int p, bool value)
{
    uint8_t byte = uint8_t(data[p / 8]);
    const uint8_t mask = uint8_t(1u << (7 - p % 8));
    byte = value ? (byte | mask) : (byte & ~mask);
    data[p / 8] = char(byte);
}

void setNalBit(uint8_t* nal, const QVector<int>& map, int p, bool value)
{
    const uint8_t mask = uint8_t(1u << (7 - p % 8));
    uint8_t& byte = nal[map[p / 8]];
    byte = value ? (byte | mask) : (byte & ~mask);
}

// Size the data would have with its emulation-prevention bytes put back: 00 00 01 counts as 4.
int escapedLength(const QByteArray& data)
{
    int length = 0;
    int zeros = 0;
    for (char c : data) {
        const uint8_t byte = uint8_t(c);
        if (zeros >= 2 && byte <= 3) {
            ++length;
            zeros = 0;
        }
        ++length;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return length;
}

} // namespace

bool H264Sps::isFullRange(const QByteArray& sps)
{
    QVector<int> map;
    const QByteArray rbsp = unescapeRbsp(reinterpret_cast<const uint8_t*>(sps.constData()), sps.size(), map);
    const int p = videoFullRangeFlagOffset(rbsp);
    return p >= 0 && bitAt(rbsp, p);
}

bool H264Sps::setBt709FullRange(uint8_t* nal, int size)
{
    QVector<int> map;
    QByteArray rbsp = unescapeRbsp(nal, size, map);
    const int p = videoFullRangeFlagOffset(rbsp);
    if (p < 0) {
        LOGW << "SPS carries no video signal type, colorimetry left untagged";
        return false;
    }
    bool changed = false;
    // Turning a bit on needs no length check: it raises the byte's value, so it cannot create a
    // sequence that needs a new escape byte.
    if (!bitAt(rbsp, p)) {
        setBit(rbsp, p, true);
        setNalBit(nal, map, p, true);
        changed = true;
    }
    if (p + 1 >= rbsp.size() * 8 || !bitAt(rbsp, p + 1))
        return changed;
    // Behind the colour-description flag at p + 1 lie three 8-bit codes: primaries at p + 2,
    // transfer at p + 10, matrix at p + 18. The last two become 1, the code for BT.709; the
    // primaries stay as they are.
    for (const int start : {p + 10, p + 18}) {
        if ((start + 8) / 8 >= rbsp.size())
            break;
        QByteArray candidate = rbsp;
        for (int i = 0; i < 8; ++i)
            setBit(candidate, start + i, i == 7);
        if (candidate == rbsp)
            continue;
        // The edit is tried on a copy because clearing bits can leave a byte of 3 or less after
        // two zeros, and the buffer has no room for an escape byte. An accepted edit replaces
        // rbsp, so the matrix is checked with the new transfer code in place.
        if (escapedLength(candidate) != size) {
            LOGW << "SPS colour description needs escaping, left unchanged";
            continue;
        }
        rbsp = candidate;
        for (int i = 0; i < 8; ++i)
            setNalBit(nal, map, start + i, i == 7);
        changed = true;
    }
    return changed;
}
