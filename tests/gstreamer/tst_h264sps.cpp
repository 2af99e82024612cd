// The sequence parameter set's colour fields: found behind every variant of
// the fields before them, set in place without moving a byte.
#include "LogCapture.h"

#include "gstreamer/H264Sps.h"

#include <QObject>
#include <QTest>

#include <vector>

namespace {

// Writes an SPS NAL unit field by field, with the trailing bits and the
// emulation-prevention bytes an encoder adds.
class SpsWriter {
public:
    // Writes the low n bits of value, most significant first, as the standard's fixed-length
    // fields are laid out. With n = 0 it writes nothing, which ue needs for the value 0.
    void u(int n, uint32_t value)
    {
        for (int i = n - 1; i >= 0; --i)
            m_bits.push_back((value >> i) & 1);
    }
    // Exp-Golomb code: value + 1 in binary, led by as many zeros as there are bits after its first
    // one. For 3, v is 4 and bits ends at 2, so 00 and then 100 are written; 0 becomes the single
    // bit 1.
    void ue(uint32_t value)
    {
        const uint64_t v = uint64_t(value) + 1;
        int bits = 0;
        while ((v >> bits) > 1)
            ++bits;
        u(bits, 0);
        u(bits + 1, uint32_t(v));
    }
    // Signed values alternate onto the unsigned code: 1 gives 1, -1 gives 2, 2 gives 3 and -8
    // gives 16; 0 stays 0.
    void se(int32_t value) { ue(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * value)); }

    QByteArray nal()
    {
        // The trailing bits go into a copy, so the fields written so far stay as they are.
        std::vector<int> bits = m_bits;
        // A stop bit of 1 and then zeros up to the byte boundary. The stop bit is written even
        // when the fields already end on a boundary, and then takes a byte of its own.
        bits.push_back(1);
        while (bits.size() % 8)
            bits.push_back(0);
        QByteArray rbsp;
        rbsp.append(char(0x67));
        for (size_t i = 0; i < bits.size(); i += 8) {
            int byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = (byte << 1) | bits[i + b];
            rbsp.append(char(byte));
        }
        QByteArray out;
        int zeros = 0;
        for (char c : rbsp) {
            // After two zero bytes a value of 0 to 3 would read as a start code or as an escape,
            // so a 3 goes between: 00 00 01 becomes 00 00 03 01. The cast matters where char is
            // signed, since 0x80 and above would otherwise compare as negative.
            if (zeros >= 2 && uint8_t(c) <= 3) {
                out.append(char(3));
                zeros = 0;
            }
            out.append(c);
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<int> m_bits;
};

// One variant of the parameter set. The defaults describe a High profile stream with limited
// range, whose transfer and matrix are 2, the standard's code for unspecified.
struct Sps {
    int profile = 100;
    int chroma = 1;
    bool scalingMatrix = false;
    bool scalingListWithZero = false; // list 0 present, its delta ends it
    int pocType = 0;
    bool vui = true;
    int aspectIdc = -1; // -1: no aspect ratio info
    bool signalType = true;
    bool fullRange = false;
    bool colourDescription = true;
    int transfer = 2;
    int matrix = 2;

    // Writes the fields in the order of the standard's syntax. Most have a variable length or
    // depend on an earlier one, so a single field left out or added shifts all that follow and the
    // reader looks for the flag at the wrong bit.
    QByteArray build() const
    {
        SpsWriter w;
        w.u(8, uint32_t(profile));
        w.u(8, 0);
        w.u(8, 31);
        w.ue(0);
        // Only the high profiles carry the chroma and scaling part. The rows use 100 and 244 of
        // them; a row with another high profile needs it added here.
        if (profile == 100 || profile == 244) {
            w.ue(uint32_t(chroma));
            if (chroma == 3)
                w.u(1, 0);
            w.ue(0);
            w.ue(0);
            w.u(1, 0);
            w.u(1, scalingMatrix);
            if (scalingMatrix) {
                const int lists = chroma == 3 ? 12 : 8;
                for (int i = 0; i < lists; ++i) {
                    const bool present = scalingListWithZero && i == 0;
                    w.u(1, present);
                    // delta -8 takes nextScale to 0: the list ends there.
                    if (present)
                        w.se(-8);
                }
            }
        }
        w.ue(0);
        w.ue(uint32_t(pocType));
        if (pocType == 0) {
            w.ue(2);
        } else if (pocType == 1) {
            // The count of 3 announces the three signed offsets after it; the two must be changed
            // together.
            w.u(1, 0);
            w.se(-1);
            w.se(2);
            w.ue(3);
            w.se(5);
            w.se(-7);
            w.se(9);
        }
        w.ue(1);
        w.u(1, 0);
        // Width and height in macroblocks less one: 64 x 16 = 1024 and 48 x 16 = 768.
        w.ue(63);
        w.ue(47);
        w.u(1, 1);
        w.u(1, 1);
        w.u(1, 0);
        w.u(1, vui);
        if (vui) {
            w.u(1, aspectIdc >= 0);
            if (aspectIdc >= 0) {
                w.u(8, uint32_t(aspectIdc));
                // Only the value 255 is followed by an explicit ratio, two 16-bit numbers; any
                // other is an index into the standard's table.
                if (aspectIdc == 255) {
                    w.u(16, 4);
                    w.u(16, 3);
                }
            }
            w.u(1, 0);
            w.u(1, signalType);
            if (signalType) {
                w.u(3, 5);
                w.u(1, fullRange);
                w.u(1, colourDescription);
                if (colourDescription) {
                    w.u(8, 1);
                    w.u(8, uint32_t(transfer));
                    w.u(8, uint32_t(matrix));
                }
            }
        }
        return w.nal();
    }
};

} // namespace

// Lets a whole Sps travel through the test table's QVariant columns. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sps)

class TestH264Sps : public QObject {
    Q_OBJECT

private slots:
    void encoderSpsIsPatchedInPlace();
    void fieldsBeforeTheFlag_data();
    void fieldsBeforeTheFlag();
    void withoutSignalTypeNothingChanges_data();
    void withoutSignalTypeNothingChanges();
};

// The High-profile SPS of a 1024 x 768 encoder: three bytes change, the
// emulation-prevention bytes stay where they are.
void TestH264Sps::encoderSpsIsPatchedInPlace()
{
    const QByteArray sps = QByteArray::fromHex("2764001FAD00CE8040061A6A020405E0000003002000000787360"
                                               "7D00BBBFFF814");
    QCOMPARE(sps.size(), 33);
    QVERIFY(!H264Sps::isFullRange(sps));
    QByteArray patched = sps;
    QVERIFY(H264Sps::setBt709FullRange(reinterpret_cast<uint8_t*>(patched.data()), patched.size()));
    QCOMPARE(patched.size(), 33);
    QList<int> changed;
    for (int i = 0; i < sps.size(); ++i) {
        if (sps[i] != patched[i])
            changed << i;
    }
    // The colour fields start on the last bit of byte 11, so each straddles two bytes. The range
    // flag turns 6A into 6E; transfer 2 to 1 turns 04 into 02, and matrix 2 to 1 turns 05 into 03,
    // whose last bit belongs to the next field. Byte 12 holds the primaries, already 1, and stays.
    QCOMPARE(changed, QList<int>({11, 13, 14}));
    QCOMPARE(uint8_t(patched[11]), uint8_t(0x6E));
    QCOMPARE(uint8_t(patched[13]), uint8_t(0x02));
    QCOMPARE(uint8_t(patched[14]), uint8_t(0x03));
    QCOMPARE(patched.mid(16, 3), QByteArray::fromHex("000003"));
    QVERIFY(H264Sps::isFullRange(patched));
    const QByteArray again = patched;
    // False also means that there was nothing left to change, so a second call on a patched set
    // leaves it alone.
    QVERIFY(!H264Sps::setBt709FullRange(reinterpret_cast<uint8_t*>(patched.data()), patched.size()));
    QCOMPARE(patched, again);
}

// Whatever comes before the VUI, the patch gives exactly the SPS an encoder
// would have written with full range and BT.709 transfer and matrix.
void TestH264Sps::fieldsBeforeTheFlag_data()
{
    QTest::addColumn<Sps>("sps");
    Sps high;
    QTest::newRow("high") << high;
    Sps baseline;
    baseline.profile = 66;
    QTest::newRow("baseline, no chroma part") << baseline;
    Sps high444;
    high444.profile = 244;
    high444.chroma = 3;
    high444.scalingMatrix = true;
    high444.scalingListWithZero = true;
    QTest::newRow("high 4:4:4, twelve scaling lists, one ended by nextScale 0") << high444;
    Sps scaling;
    scaling.scalingMatrix = true;
    QTest::newRow("scaling matrix without lists") << scaling;
    Sps poc1;
    poc1.pocType = 1;
    QTest::newRow("picture order count type 1, three offsets") << poc1;
    Sps sar;
    sar.aspectIdc = 255;
    QTest::newRow("extended sample aspect ratio") << sar;
    Sps square;
    square.aspectIdc = 1;
    QTest::newRow("aspect ratio 1") << square;
    Sps noColour;
    // Transfer and matrix are then not written at all, so the expected set differs from the built
    // one in a single bit.
    noColour.colourDescription = false;
    QTest::newRow("no colour description: only the flag") << noColour;
}

void TestH264Sps::fieldsBeforeTheFlag()
{
    QFETCH(Sps, sps);
    QByteArray nal = sps.build();
    Sps expected = sps;
    expected.fullRange = true;
    expected.transfer = 1;
    expected.matrix = 1;
    const QByteArray want = expected.build();
    // The patched fields have fixed widths, so the lengths agree as long as the new values call
    // for no more and no fewer emulation-prevention bytes. A new row must keep this, or an
    // in-place patch could not match.
    QCOMPARE(want.size(), nal.size());
    QVERIFY(!H264Sps::isFullRange(nal));
    QVERIFY(H264Sps::isFullRange(want));
    QVERIFY(H264Sps::setBt709FullRange(reinterpret_cast<uint8_t*>(nal.data()), nal.size()));
    QCOMPARE(nal.toHex(), want.toHex());
}

void TestH264Sps::withoutSignalTypeNothingChanges_data()
{
    QTest::addColumn<Sps>("sps");
    Sps noVui;
    noVui.vui = false;
    QTest::newRow("no VUI") << noVui;
    Sps noSignal;
    noSignal.signalType = false;
    QTest::newRow("VUI without video signal type") << noSignal;
    // A complete default set here; the test cuts it, recognising the row by this exact tag.
    QTest::newRow("truncated") << Sps();
}

void TestH264Sps::withoutSignalTypeNothingChanges()
{
    QFETCH(Sps, sps);
    QByteArray nal = sps.build();
    // Eight bytes end two bits into the coded height, before the VUI begins.
    if (QByteArray(QTest::currentDataTag()) == "truncated")
        nal = nal.left(8);
    const QByteArray before = nal;
    LogCapture log;
    QVERIFY(!H264Sps::isFullRange(nal));
    QVERIFY(!H264Sps::setBt709FullRange(reinterpret_cast<uint8_t*>(nal.data()), nal.size()));
    QCOMPARE(nal, before);
    // The whole list is compared, so the two calls together may log this warning only once.
    QCOMPARE(log.messagesAt(qlog::warning), QStringList{"SPS carries no video signal type, colorimetry left untagged"});
}

QTEST_GUILESS_MAIN(TestH264Sps)
#include "tst_h264sps.moc"
