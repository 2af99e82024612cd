// Register dumps, profile dumps, the two profile records and the
// micro-code decoder over plain memory laid out like the register windows.
#include "varnisk/BeFoProfile.h"
#include "varnisk/Mico.h"
#include "varnisk/ProfileDump.h"
#include "varnisk/RegDump.h"
#include "varnisk/ScanProfile.h"

#include "GoldenFile.h"

#include <QTest>

#include <vector>

namespace {

// A fake register window: words at a pretend offset in the register space,
// so that base = address - offset prints space addresses as the modules do.
struct Window {
    // Entries keep raw pointers into the vector, so its size is fixed here and must not change
    // while a dump refers to it.
    explicit Window(uint32_t offset, size_t words)
        : words(words, 0)
        , offset(offset)
    {
    }
    // Takes a byte offset as register maps list them, and divides by 4 to index words. A 64-bit
    // view additionally needs an offset that is a multiple of 8.
    volatile uint32_t* at(uint32_t byteOffset) { return &words[byteOffset / 4]; }
    // Subtracting the offset makes "address - base" come out as a register address: at(0x20) in a
    // window at 0x100000 prints as 0x100020, wherever the vector was allocated.
    unsigned long long base() const { return reinterpret_cast<uintptr_t>(words.data()) - offset; }
    std::vector<uint32_t> words;
    uint32_t offset;
};

QString render(RegDump& dump, int indent = 0, int step = 4)
{
    QString text;
    QTextStream stream(&text);
    dump.dump(stream, indent, step);
    stream.flush();
    return text;
}

QString render(ProfileDump& dump, int indent = 0, int step = 4)
{
    QString text;
    QTextStream stream(&text);
    dump.dump(stream, indent, step);
    stream.flush();
    return text;
}

// Error texts of dumpProfiles() go to the same stream, so a test sees them as the returned string.
QString renderProfiles(const QStringList& headers, QList<ProfileDump*>& dumps, int indent = 4)
{
    QString text;
    QTextStream stream(&text);
    ProfileDump::dumpProfiles(headers, dumps, stream, indent, 4);
    stream.flush();
    return text;
}

// The value a record's dump gives for one label.
QString valueOf(ProfileDump& dump, const QString& label)
{
    // Labels and values are parallel lists, so the row index of the label also selects its value.
    // If a label occurs twice, the first one counts.
    const QStringList labels = dump.getDescriptorList();
    const int row = labels.indexOf(label);
    // An unknown label gives a readable text instead of an out-of-range access, so a renamed field
    // fails the comparison with its name shown.
    if (row < 0)
        return QStringLiteral("<no row %1>").arg(label);
    return dump.getValueList().at(row);
}

// Deterministic beam-former and scan records used by the golden files.
void fillBeFoRecord(volatile uint32_t* w, int i)
{
    // The index i alters only words 0, 1, 3 and 11; the others are constant, so neighbouring
    // columns in the golden file differ in few places.
    w[0] = 0x1F0B0A1Fu ^ (uint32_t(i) << 8);
    w[1] = 0xE4A5C3F0u + uint32_t(i);
    w[2] = 0x00C81064u;
    w[3] = 0x010301F4u + uint32_t(i);
    w[4] = 0x00100040u;
    w[5] = 0x12ABu;
    w[6] = 0u;
    w[7] = 0xFFFF0000u;
    w[8] = 0x0000FFFFu;
    w[9] = 0x80000400u;
    w[10] = 0x0007D9A4u;
    // Flips the sampling-rate code in bits 27:25. The constant holds code 5, so records 0 to 3
    // carry 5, 4, 7 and 6.
    w[11] = 0xDA1F4321u ^ (uint32_t(i & 3) << 25);
    w[12] = 0x3E81F40Au;
    w[13] = 0x41000100u;
    w[14] = 0x000A0340u;
    w[15] = 0xDEADBEEFu;
}

void fillScanRecord(volatile uint32_t* w, int i)
{
    // Adding i << 12 steps the beam-mode nibble upwards from 8: record 0 is M, 1 is CFM, 3 is PWD.
    // For 31 the sum is 0x27321, whose bits 15:12 are 7, an INVALID mode.
    w[0] = 0x00008321u + (uint32_t(i) << 12);
    w[1] = 0x0000FC10u;
    w[2] = 0x000007FFu;
    w[3] = 0x000000BFu;
    w[4] = 0x0000F800u;
    w[5] = 0x00000400u;
    w[6] = 0x0000F800u;
    w[7] = 0x0000E000u;
    w[8] = 1000u + uint32_t(i);
    w[9] = 25u;
    w[10] = 0x00000FFFu;
    w[11] = 0x0000FFF6u;
    w[12] = 0x00004321u;
    w[13] = 0x00008765u;
    w[14] = 0x0000CBA9u;
    w[15] = 0x00000FEDu;
}

} // namespace

class TstDumps : public QObject {
    Q_OBJECT

private slots:
    void regDumpExampleGroup();
    void regDumpEdges_data();
    void regDumpEdges();
    void regDumpRunsPaddedIndependently();
    void regDumpGolden();

    void profileEntryValues_data();
    void profileEntryValues();
    void profileEntryTextsAndAddresses();
    void profileDumpAlone();
    void profileTables();

    void beFoSampleRate_data();
    void beFoSampleRate();
    void beFoFields_data();
    void beFoFields();
    void beFoApertureTextTakenAtBuild();
    void beFoOutOfTableValues();

    void scanBeamMode_data();
    void scanBeamMode();
    void scanFields_data();
    void scanFields();
    void profileGolden();

    void micoLines_data();
    void micoLines();
    void micoProgramShape();
    void micoProfiles();
    void micoGolden();
};

void TstDumps::regDumpExampleGroup()
{
    Window host(0, 0x80 / 4);
    *host.at(0x00) = 0x00000003;
    *host.at(0x30) = 0x0007100F;
    *host.at(0x60) = 0x01234567;
    *host.at(0x64) = 0x89ABCDEF;
    *host.at(0x68) = 0xFEDCBA98;
    RegDump dump(QStringLiteral("HOST"), host.base(), QStringLiteral("*****"));
    dump.append(new RegDumpEntry(QStringLiteral("ProbeCtrl"), host.at(0x00), 1));
    dump.append(new RegDumpEntry(QStringLiteral("IrqEnable"), host.at(0x30), 1));
    dump.append(new RegDumpEntry(QStringLiteral("Dna"), host.at(0x60), 3));

    const QStringList lines = render(dump).split(QLatin1Char('\n'));
    // The prefix "--- HOST: 0x0***** " has 19 characters; 78 dashes bring it to 97, and the
    // closing "-- {" makes 101. The mask replaces the low five digits of the address, leaving the
    // window's leading digit.
    const QString header =
        QStringLiteral("--- HOST: 0x0***** ") + QString(78, QLatin1Char('-')) + QStringLiteral("-- {");
    QCOMPARE(header.size(), 101);
    // Names are padded to the longest in the run plus two, here 9 + 2. The list ends in two empty
    // strings because a named dump finishes with its closing brace and a blank line.
    const QStringList expected = {
        header,
        QStringLiteral("    0x000000 ProbeCtrl   0x00000003"),
        QStringLiteral("    0x000030 IrqEnable   0x0007100F"),
        QStringLiteral("    0x000060 Dna        : 3 --- {"),
        QStringLiteral("        0x000060: 0x01234567"),
        QStringLiteral("        0x000064: 0x89ABCDEF"),
        QStringLiteral("        0x000068: 0xFEDCBA98"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
        QString(),
        QString(),
    };
    QCOMPARE(lines, expected);
}

void TstDumps::regDumpEdges_data()
{
    // The kind selects the case in regDumpEdges() that builds the dump, so a new row needs a
    // matching case there.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // Builders for each row are in regDumpEdges(); each row names the fault it guards.
    QTest::newRow("empty group: error line only") << 0 << QStringLiteral("ERROR: Scanis empty!\n");
    // Only the indent of 2 is applied. The step of 4 belongs to the body of a header, and without
    // a name there is none.
    QTest::newRow("null name: no header, no step") << 1 << QStringLiteral("  0x100020 RxClkCtrl   0x00000002\n");
    QTest::newRow("count 0 and 1 are single lines, 2 is a range")
        << 2
        << QStringLiteral("0x100000 A   0x00000001\n0x100004 B   0x00000002\n"
                          "0x100008 C  : 2 --- {\n    0x100008: 0x00000003\n    0x10000C: 0x00000004\n}\n");
    // Sign extension would turn the first value into 0xFFFFFFFF. The digits follow the register's
    // width instead: 4, 2 and 16.
    QTest::newRow("signed 16 and 8 bit print raw bits")
        << 3 << QStringLiteral("0x100000 S16   0xFFFF\n0x100004 S8    0xFE\n0x100008 U64   0x0000000200000001\n");
    QTest::newRow("empty mask keeps the address") << 4 << QStringLiteral("--- X: 0x100000 ");
    QTest::newRow("address at 0x1000000 and above prints seven digits")
        << 5 << QStringLiteral("0x1000004 R   0x00000009\n");
}

void TstDumps::regDumpEdges()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    Window win(0x100000, 16);
    // Each word holds its index plus one, so a value read from a wrong offset is recognisable.
    // Case 2 relies on this filling, the others overwrite what they need.
    for (size_t i = 0; i < win.words.size(); ++i)
        win.words[i] = uint32_t(i + 1);
    QString text;
    switch (kind) {
    case 0: {
        RegDump dump(QStringLiteral("Scan"), win.base(), QStringLiteral("*****"));
        text = render(dump);
        break;
    }
    case 1: {
        win.words[8] = 2;
        RegDump dump(QString(), win.base(), QStringLiteral("*****"));
        dump.append(new RegDumpEntry(QStringLiteral("RxClkCtrl"), win.at(0x20), 1));
        text = render(dump, 2, 4);
        break;
    }
    case 2: {
        RegDump dump(QString(), win.base(), QStringLiteral("*****"));
        // A count of 0 must behave like 1 and print a single line.
        dump.append(new RegDumpEntry(QStringLiteral("A"), win.at(0x0), 0));
        dump.append(new RegDumpEntry(QStringLiteral("B"), win.at(0x4), 1));
        dump.append(new RegDumpEntry(QStringLiteral("C"), win.at(0x8), 2));
        text = render(dump);
        break;
    }
    case 3: {
        win.words[0] = 0x0000FFFF;
        win.words[1] = 0x000000FE;
        // On a little-endian machine the word at the lower address is the low half, so 1 followed
        // by 2 reads as 0x0000000200000001.
        win.words[2] = 1;
        win.words[3] = 2;
        RegDump dump(QString(), win.base(), QStringLiteral("****"));
        dump.append(new RegDumpEntry(QStringLiteral("S16"), reinterpret_cast<volatile int16_t*>(win.at(0x0))));
        dump.append(new RegDumpEntry(QStringLiteral("S8"), reinterpret_cast<volatile int8_t*>(win.at(0x4))));
        dump.append(new RegDumpEntry(QStringLiteral("U64"), reinterpret_cast<volatile uint64_t*>(win.at(0x8))));
        text = render(dump);
        break;
    }
    case 4: {
        RegDump dump(QStringLiteral("X"), win.base(), QString());
        dump.append(new RegDumpEntry(QStringLiteral("R"), win.at(0x0), 1));
        // Only the start of the header is compared, up to the space after the address; the dashes
        // and the body are other tests' business.
        text = render(dump).left(expected.size());
        break;
    }
    case 5: {
        win.words[1] = 9;
        // Lowering the base by 0xF00000 moves the printed address up by the same amount: 0x100004
        // becomes 0x1000004, one digit more than the usual six.
        RegDump dump(QString(), win.base() - 0xF00000, QStringLiteral("*****"));
        dump.append(new RegDumpEntry(QStringLiteral("R"), win.at(0x4), 1));
        text = render(dump);
        break;
    }
    }
    QCOMPARE(text, expected);
}

void TstDumps::regDumpRunsPaddedIndependently()
{
    Window win(0x200000, 16);
    RegDump dump(QStringLiteral("Scan"), win.base(), QStringLiteral("*****"));
    dump.append(new RegDumpEntry(QStringLiteral("A"), win.at(0x0), 1));
    // A range ends a run of single registers. Names before it are aligned together with it, and
    // those after it start a new alignment.
    dump.append(new RegDumpEntry(QStringLiteral("LongRangeName"), win.at(0x4), 2));
    dump.append(new RegDumpEntry(QStringLiteral("BB"), win.at(0xC), 1));
    dump.append(new RegDumpEntry(QStringLiteral("CCCCC"), win.at(0x10), 1));
    const QStringList lines = render(dump).split(QLatin1Char('\n'));
    // The first run counts the range's name (13 + 2), the second only its own (5 + 2).
    QCOMPARE(lines.at(1), QStringLiteral("    0x200000 A               0x00000000"));
    QCOMPARE(lines.at(2), QStringLiteral("    0x200004 LongRangeName  : 2 --- {"));
    QCOMPARE(lines.at(6), QStringLiteral("    0x20000C BB      0x00000000"));
    QCOMPARE(lines.at(7), QStringLiteral("    0x200010 CCCCC   0x00000000"));

    // A header already reaching 97 characters gets no dashes.
    RegDump longName(QString(82, QLatin1Char('N')), win.base(), QStringLiteral("*****"));
    longName.append(new RegDumpEntry(QStringLiteral("A"), win.at(0x0), 1));
    const QString header = render(longName).section(QLatin1Char('\n'), 0, 0);
    // The header text is 4 + 82 + 10 + 1 = 97 characters before the closing "-- {", exactly the
    // column up to which dashes are filled, so none remain to be added.
    QCOMPARE(header, QStringLiteral("--- ") + QString(82, QLatin1Char('N')) + QStringLiteral(": 0x2***** -- {"));
}

void TstDumps::regDumpGolden()
{
    // The shapes the modules build: a header with each mask, single
    // registers of every width, ranges between runs, indentation.
    Window beFo(0x100000, 0x40);
    // The product wraps at 32 bits, which is well defined for unsigned values. It gives a
    // different, reproducible pattern for each word, so a shifted register shows up in the golden
    // file.
    for (size_t i = 0; i < beFo.words.size(); ++i)
        beFo.words[i] = 0x9E3779B9u * uint32_t(i + 1);
    QString text;
    QTextStream stream(&text);
    {
        RegDump dump(QStringLiteral("BeFo"), beFo.base(), QStringLiteral("*****"));
        dump.append(new RegDumpEntry(QStringLiteral("ProbeDef"), beFo.at(0x00), 1));
        dump.append(new RegDumpEntry(QStringLiteral("RxClkCtrl"), beFo.at(0x0C), 1));
        dump.append(new RegDumpEntry(QStringLiteral("TgcCurve"), beFo.at(0x10), 8));
        dump.append(new RegDumpEntry(QStringLiteral("TstSigCtrl"), beFo.at(0x30), 1));
        // Narrow registers still occupy a 4-byte slot, while the 64-bit one is placed at 0x40, a
        // multiple of 8, and fills two.
        dump.append(new RegDumpEntry(QStringLiteral("Lvl16"), reinterpret_cast<volatile uint16_t*>(beFo.at(0x34))));
        dump.append(new RegDumpEntry(QStringLiteral("Lvl8"), reinterpret_cast<volatile uint8_t*>(beFo.at(0x38))));
        dump.append(new RegDumpEntry(QStringLiteral("Wide"), reinterpret_cast<volatile uint64_t*>(beFo.at(0x40))));
        dump.append(new RegDumpEntry(QStringLiteral("Tail"), beFo.at(0x48), 4));
        dump.dump(stream, 0, 4);
    }
    Window afe(0x140000, 0x20);
    // Each word carries its index in two places; the first word of the range at 0x20 is index 8
    // and prints as 0x00800008.
    for (size_t i = 0; i < afe.words.size(); ++i)
        afe.words[i] = uint32_t(i) << 20 | uint32_t(i);
    {
        RegDump dump(QStringLiteral("AFE5832 Control"), afe.base(), QStringLiteral("****"));
        dump.append(new RegDumpEntry(QStringLiteral("AfeCtrl"), afe.at(0x0), 1));
        dump.append(new RegDumpEntry(QStringLiteral("AfeSpiMem"), afe.at(0x20), 6));
        // Goes to the same stream with indent 4 and step 2, so the file also fixes that the two
        // settings act independently.
        dump.dump(stream, 4, 2);
    }
    stream.flush();
    GoldenFile::compare(QStringLiteral("varnisk"), QStringLiteral("regdump.txt"), text);
}

void TstDumps::profileEntryValues_data()
{
    // A high bit of -1 marks a single-bit field whose position is in the low column. The format
    // letters are h for hex, u and s for unsigned and signed, and b for true or false.
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<char>("format");
    QTest::addColumn<int>("fractionBits");
    QTest::addColumn<int>("precision");
    QTest::addColumn<uint>("word");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full word hex") << 31 << 0 << 'h' << 0 << 8 << 0x80000001u << "0x80000001";
    // Bits 31:21 are 11 bits, all set, so the value is 2047. A mask computed in signed arithmetic
    // could go wrong at bit 31.
    QTest::newRow("top bits, mask includes bit 31") << 31 << 21 << 'u' << 0 << 0 << 0xFFE00000u << "2047";
    QTest::newRow("31:16 hex") << 31 << 16 << 'h' << 0 << 8 << 0xABCD1234u << "0xABCD";
    // Bits 15:10 of 0xF800 are 111110. Read as signed that is -2, and in the next row the same
    // bits read as unsigned are 62.
    QTest::newRow("signed 6-bit") << 15 << 10 << 's' << 0 << 0 << 0xF800u << "-2";
    QTest::newRow("unsigned 6-bit") << 15 << 10 << 'u' << 0 << 0 << 0xF800u << "62";
    QTest::newRow("signed 4-bit all ones") << 15 << 12 << 's' << 0 << 0 << 0xF000u << "-1";
    // 0xF800 as a signed 16-bit number is -2048; divided by 2^11 it gives -1.000.
    QTest::newRow("Q4.11 negative") << 15 << 0 << 's' << 11 << 3 << 0xF800u << "-1.000";
    QTest::newRow("Q4.11 half") << 15 << 0 << 's' << 11 << 3 << 0x0400u << "0.500";
    // With 13 fraction bits and no sign, 0xF800 is 63488 / 8192 = 7.750.
    QTest::newRow("unsigned fixed point") << 15 << 0 << 'u' << 13 << 3 << 0xF800u << "7.750";
    // Hex digits are rounded up to cover the field: 5 bits need two digits, 12 bits three.
    QTest::newRow("5-bit hex") << 12 << 8 << 'h' << 0 << 8 << 0x1F00u << "0x1F";
    QTest::newRow("12-bit hex has three digits") << 11 << 0 << 'h' << 0 << 8 << 0xABCu << "0xABC";
    QTest::newRow("single bit hex is a full word") << -1 << 4 << 'h' << 0 << 8 << 0x10u << "0x00000001";
    QTest::newRow("bool true") << -1 << 4 << 'b' << 0 << 8 << 0x10u << "true";
    // Every bit except bit 4 is set, so a test that looked at the wrong bit would give true.
    QTest::newRow("bool false") << -1 << 4 << 'b' << 0 << 8 << 0xFFFFFFEFu << "false";
    // A one-bit field has no room for a sign next to a value; sign-extending it would print -1.
    QTest::newRow("signed single bit is not sign-extended") << -1 << 31 << 's' << 0 << 8 << 0x80000000u << "1";
}

void TstDumps::profileEntryValues()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(char, format);
    QFETCH(int, fractionBits);
    QFETCH(int, precision);
    QFETCH(uint, word);
    QFETCH(QString, expected);
    // The entry keeps the address of this variable and reads it when the value is asked for, so it
    // has to outlive the entry.
    volatile uint32_t reg = word;
    ProfileDumpEntry entry(nullptr, high, low, QStringLiteral("F"), &reg, 32, false, format, fractionBits, precision,
                           {}, nullptr);
    QCOMPARE(entry.getValue(), expected);
}

void TstDumps::profileEntryTextsAndAddresses()
{
    Window win(0x100000, 0x4100 / 4);
    const unsigned long long base = win.base();
    ProfileDumpEntry bit(nullptr, 24, QStringLiteral("B"), win.at(0x402C));
    ProfileDumpEntry range(nullptr, 31, 16, QStringLiteral("R"), win.at(0x402C));
    // With both bit limits at -1 the entry describes no bits, and the bit column shows the
    // register address instead.
    ProfileDumpEntry address(nullptr, -1, -1, QStringLiteral("A"), win.at(0x402C), 32, false, 'h', 0, 8, {}, nullptr);
    // Addresses are printed relative to the base, so it must be set before they are asked for. The
    // bit definitions do not depend on it.
    for (ProfileDumpEntry* e : {&bit, &range, &address})
        e->setBase(base);
    QCOMPARE(bit.getBitDef(), QStringLiteral("24"));
    QCOMPARE(range.getBitDef(), QStringLiteral("31:16"));
    QCOMPARE(address.getBitDef(), QStringLiteral("0x10402C"));
    // Same address as above, but in lower-case hex: the two methods format it differently, and
    // both forms are fixed here.
    QCOMPARE(address.getPointerAddress(), QStringLiteral("0x10402c"));
    address.setBase(base - 0xF00000);
    QCOMPARE(address.getPointerAddress(), QStringLiteral("0x100402c"));

    // Signed and unsigned crops of the same raw value.
    QCOMPARE(range.crop(0xFFFF0000ul), uint64_t(0xFFFF));
    // The argument type selects the overload. The signed one extends from the field's own top bit:
    // bits 31:16 are all ones, which gives -1 even though the 64-bit argument is positive.
    QCOMPARE(range.crop(long(0xFFFF0000l)), int64_t(-1));

    // 16-bit registers as fixed point.
    volatile int16_t s16 = -1024;
    volatile uint16_t u16 = 0xC000;
    // -1024 / 2^11 is -0.500 and 0xC000 / 2^14 is 3.00. The last argument sets the number of
    // decimals, 3 and 2.
    ProfileDumpEntry signed16(nullptr, QStringLiteral("S"), &s16, 11, 3);
    ProfileDumpEntry unsigned16(nullptr, QStringLiteral("U"), &u16, 14, 2);
    QCOMPARE(signed16.getValue(), QStringLiteral("-0.500"));
    QCOMPARE(unsigned16.getValue(), QStringLiteral("3.00"));

    // A width the constructors never make is reported, not read.
    ProfileDumpEntry odd(nullptr, 3, 0, QStringLiteral("O"), win.at(0), 24, false, 'h', 0, 8, {}, nullptr);
    QCOMPARE(odd.getValue(), QStringLiteral("INVALID pointer width 24"));
}

void TstDumps::profileDumpAlone()
{
    Window win(0x300000, 8);
    // Sets bit 0 and bits 11:8 to one each, so the flag and the gain are read from the same word.
    win.words[0] = 0x00000105;
    ProfileDump dump(QStringLiteral("Proc Profile 0"), win.base());
    dump.append(new ProfileDumpEntry(nullptr, 0, QStringLiteral("Enable"), win.at(0), ProfileDumpEntry::EnabledLUT));
    dump.append(new ProfileDumpEntry(nullptr, 11, 8, QStringLiteral("Gain"), win.at(0), 'u', 0, 0));
    // Without bit arguments the entry covers the whole word and is listed as 31:0 in hex.
    dump.append(new ProfileDumpEntry(nullptr, QStringLiteral("Word 1"), win.at(4)));
    // Bit ranges are right-aligned and labels padded to the longest. The replacement swaps the raw
    // 1 for the table text "enabled", so the literal shows the column layout and the replacement
    // the lookup.
    const QString expected = QStringLiteral("  --- Proc Profile 0: --- {\n"
                                            "         0  Enable 1\n"
                                            "      11:8  Gain   1\n"
                                            "      31:0  Word 1 0x00000000\n"
                                            "  }\n")
                                 .replace(QStringLiteral("Enable 1"), QStringLiteral("Enable enabled"));
    QCOMPARE(render(dump, 2, 4), expected);
    QCOMPARE(dump.getBase(), QStringLiteral("0x300000"));

    ProfileDump empty(QStringLiteral("Empty"), 0x4000);
    // Unlike an empty RegDump, which prints an error line, an empty profile still prints its
    // header and closing brace.
    QCOMPARE(render(empty), QStringLiteral("--- Empty: --- {\n}\n"));
    QCOMPARE(empty.getBase(), QStringLiteral("0x004000"));
}

void TstDumps::profileTables()
{
    Window win(0x100000, 8);
    win.words[0] = 0x2;
    // Both dumps point at the same word of the window, so one assignment to it changes both
    // columns.
    const auto make = [&](const QString& name) {
        auto* dump = new ProfileDump(name, win.base());
        dump->append(new ProfileDumpEntry(nullptr, 1, 0, QStringLiteral("Mode"), win.at(0),
                                          QMap<unsigned int, QString>{{0, "A"}, {1, "B"}}));
        dump->append(new ProfileDumpEntry(nullptr, 7, 4, QStringLiteral("Count value"), win.at(0), 'u', 0, 0));
        return dump;
    };
    QList<ProfileDump*> dumps = {make("a"), make("b")};
    // Columns are 2 + max(header, values): "x" -> 3 ("MISSING..." is longer, so
    // use the widths of the header and a short value on the second row).
    QCOMPARE(dumps.first()->getValueList().first(), QStringLiteral("MISSING LUT ENTRY for 0x00000002"));
    // Entries read memory when printed, so the dumps need no rebuilding: the mode becomes 1, found
    // as "B", and bits 7:4 are still 0.
    win.words[0] = 0x1;
    // The label column is "Count value" plus two, 13 wide after the indent of 4. The value columns
    // are 1 + 2 and 10 + 2 wide.
    const QString table = renderProfiles({QStringLiteral("x"), QStringLiteral("0123456789")}, dumps, 4);
    QCOMPARE(table,
             QStringLiteral("                 x  0123456789  \n"
                            "    Mode         B  B           \n"
                            "    Count value  0  0           \n"));

    // A mismatch replaces the whole table: the error text, without a newline, is the only output.
    QCOMPARE(renderProfiles({"a", "b", "c"}, dumps),
             QStringLiteral("ERROR number of headers (3) doesn't much number of profiles (2)"));
    QList<ProfileDump*> none;
    QCOMPARE(renderProfiles({}, none), QString());
    // Gives the second dump three rows against two in the first. Rows are printed across the
    // dumps, so their lengths have to agree.
    dumps.last()->append(new ProfileDumpEntry(nullptr, QStringLiteral("Extra"), win.at(4)));
    QCOMPARE(renderProfiles({"a", "b"}, dumps), QStringLiteral("ERROR: Dump length mismatch!"));
    qDeleteAll(dumps);
}

void TstDumps::beFoSampleRate_data()
{
    QTest::addColumn<uint>("bits27to25");
    QTest::addColumn<QString>("expected");
    // All eight codes of the 3-bit field have an entry, so this table has no missing value. The
    // index in the array is the code.
    const char* rates[] = {"20.000", "16.000", "13.333", "11.429", "40.000", "32.000", "26.667", "22.857"};
    for (uint v = 0; v < 8; ++v)
        QTest::addRow("code %u", v) << v << QString::fromLatin1(rates[v]) + QStringLiteral(" MHz");
}

void TstDumps::beFoSampleRate()
{
    QFETCH(uint, bits27to25);
    QFETCH(QString, expected);
    Window win(0x100000, 16);
    // Bits 24:0 are all ones, so a mask reaching below bit 25 would change the code and fail the
    // row.
    win.words[11] = bits27to25 << 25 | 0x01FFFFFF;
    BeFoProfile profile(win.base(), win.at(0), 0);
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    // Fixes the number of rows, so a field dropped or added in the record is noticed even if no
    // other test names it.
    QCOMPARE(dump.size(), 66);
    QCOMPARE(valueOf(dump, QStringLiteral("RX sampling rate")), expected);
}

void TstDumps::beFoFields_data()
{
    // Each row sets one field in an otherwise zero record. The shift in the value column gives the
    // field's lowest bit.
    QTest::addColumn<int>("word");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    QTest::newRow("MHV_FL 3") << 1 << (3u << 10) << "MHV_FL"
                              << "-6%";
    QTest::newRow("MHV_FL 0") << 1 << 0u << "MHV_FL"
                              << "0%";
    QTest::newRow("DRV_SEL_RTZ 3") << 1 << (3u << 8) << "DRV_SEL_RTZ"
                                   << "0.500A";
    QTest::newRow("DRV_SEL_MHV 15") << 1 << 15u << "DRV_SEL_MHV"
                                    << "0.125A";
    QTest::newRow("T_PHV_OFF 3") << 1 << (3u << 30) << "T_PHV_OFF"
                                 << "+1ns";
    // The value 16 sits in bits 31:16 and prints as 50.000 ns, which fits a step of 3.125 ns.
    QTest::newRow("TX offset 16") << 4 << (16u << 16) << "TX offset"
                                  << "50.000ns";
    QTest::newRow("turnaround 3") << 4 << 3u << "turnaround delay"
                                  << "18.75ns";
    // 0x8000 has the top bit of the 16-bit field set but must print positive: 32768 / 32 =
    // 1024.000.
    QTest::newRow("Pivot X 0x8000") << 9 << (0x8000u << 16) << "Pivot X" << QStringLiteral("1024.000 \u03BCm");
    // The text gives the divider and 160 MHz divided by it. Code and divider are not in step: code
    // 0 means 1 and code 2 means 3, but 8 means 16 and 12 means 32.
    QTest::newRow("CLK_DIV 0") << 0 << 0u << "Pattern CLK_DIV"
                               << "1: 160.000MHz";
    QTest::newRow("CLK_DIV 2") << 0 << (2u << 16) << "Pattern CLK_DIV"
                               << "3: 53.333MHz";
    QTest::newRow("CLK_DIV 8") << 0 << (8u << 16) << "Pattern CLK_DIV"
                               << "16: 10.000MHz";
    QTest::newRow("CLK_DIV 12") << 0 << (12u << 16) << "Pattern CLK_DIV"
                                << "32: 5.000MHz";
    // Zero is not in this table, so even an all-zero record prints a missing entry here.
    QTest::newRow("HPF_CORNER 0") << 10 << 0u << "HPF_CORNER"
                                  << "MISSING LUT ENTRY for 0x00000000";
    QTest::newRow("HPF_CORNER 10") << 10 << (10u << 4) << "HPF_CORNER"
                                   << "12 kHz";
    QTest::newRow("aperture window") << 11 << (2u << 16) << "RX Aperture Window"
                                     << QStringLiteral("Gaussian \u03C3=0.5");
    QTest::newRow("RX range hex") << 12 << (0x3FFFu << 7) << "RX range"
                                  << "0x3FFF";
    // The largest 11-bit value: 2047 tenths give 204.700.
    QTest::newRow("RX focus min") << 12 << (0x7FFu << 21) << "RX focus min" << QStringLiteral("204.700 \u03BCm");
    QTest::newRow("BEFO gain") << 14 << 64u << "BEFO gain"
                               << "6.000 dB";
    QTest::newRow("TR_SW_DEL_MODE") << 2 << (1u << 12) << "TR_SW_DEL_MODE"
                                    << "1";
    QTest::newRow("enabled bit") << 3 << (1u << 24) << "CH specific TX Focus enable"
                                 << "enabled";
}

void TstDumps::beFoFields()
{
    QFETCH(int, word);
    QFETCH(uint, value);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    Window win(0x100000, 16);
    win.words[size_t(word)] = value;
    // The index 7 is passed although the record lies at the start of the window: fields are read
    // through the pointer, and the index does not locate them.
    BeFoProfile profile(win.base(), win.at(0), 7);
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    QCOMPARE(valueOf(dump, label), expected);
}

void TstDumps::beFoApertureTextTakenAtBuild()
{
    Window win(0x100000, 0x4100 / 4);
    volatile uint32_t* record = win.at(0x4000 + 64 * 3);
    record[5] = 0x12AB;
    record[6] = 0;
    BeFoProfile profile(win.base(), record, 3);
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    // Written after the dump was built. Other entries read memory when printed, but the aperture
    // text was composed from words 5 and 6 in createDump(), so the old value must still appear.
    record[5] = 0xFFFFFFFF;
    QCOMPARE(valueOf(dump, QStringLiteral("TX Global Aperture")), QStringLiteral("000012AB|00000000"));
    // The dump was created with base 0; createDump() gave it the record's address, 0x100000 +
    // 0x4000 + 3 * 64 = 0x1040C0.
    QCOMPARE(dump.getBase(), QStringLiteral("0x1040c0"));
}

void TstDumps::beFoOutOfTableValues()
{
    // Every table-backed field with all bits set: values outside a table
    // must say so, never print a neighbour's text.
    Window win(0x100000, 16);
    std::fill(win.words.begin(), win.words.end(), 0xFFFFFFFFu);
    BeFoProfile profile(win.base(), win.at(0), 0);
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    // The missing entry reports the cropped field, not the word: 4 bits give 0xF, and the 3-bit
    // window code below gives 7.
    QCOMPARE(valueOf(dump, QStringLiteral("HPF_CORNER")), QStringLiteral("MISSING LUT ENTRY for 0x0000000F"));
    QCOMPARE(valueOf(dump, QStringLiteral("RX Aperture Window")), QStringLiteral("MISSING LUT ENTRY for 0x00000007"));
    // Here all ones is a regular table entry, so these two rows guard against the opposite mistake
    // of reporting it as missing.
    QCOMPARE(valueOf(dump, QStringLiteral("LNA_HPF")), QStringLiteral("off"));
    QCOMPARE(valueOf(dump, QStringLiteral("DRV_SEL_MHV")), QStringLiteral("0.125A"));
}

void TstDumps::scanBeamMode_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    // Codes 7, 10, 12, 13 and 14 are unassigned and must all map to 16, the value for an invalid
    // mode, instead of being cast as they are.
    const int modes[16] = {0, 1, 2, 3, 4, 5, 6, 16, 8, 9, 16, 11, 16, 16, 16, 15};
    const char* texts[16] = {"B0", "B1",  "B2",      "B3",  "B4",      "B5",      "B6",      "INVALID",
                             "M",  "CFM", "INVALID", "PWD", "INVALID", "INVALID", "INVALID", "Dummy"};
    for (uint c = 0; c < 16; ++c)
        QTest::addRow("code %u", c) << c << modes[c] << QString::fromLatin1(texts[c]);
}

void TstDumps::scanBeamMode()
{
    QFETCH(uint, code);
    QFETCH(int, mode);
    QFETCH(QString, text);
    Window win(0x200000, 16);
    // Surrounds the 4-bit code with ones on both sides, so a wrong shift or mask cannot go
    // unnoticed.
    win.words[0] = code << 12 | 0xFFFF0FFFu;
    // The argument order differs from BeFoProfile: here record, index, base; there base, record,
    // index.
    ScanProfile profile(win.at(0), 0, win.base());
    QCOMPARE(int(profile.getBeamMode()), mode);
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    QCOMPARE(dump.size(), 34);
    QCOMPARE(valueOf(dump, QStringLiteral("BeamMode")), text);
    // The conversion to text must also cope with a value that was cast to the enumeration without
    // being one of its valid modes.
    QCOMPARE(ScanProfile::toString(ScanProfile::BeamMode(12)), QStringLiteral("INVALID"));
}

void TstDumps::scanFields_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    const QString deg = QStringLiteral("\u00B0");
    const QString us = QStringLiteral(" \u03BCs");
    // The field is 7 bits and signed: 0x40 is -64, and one step is 360/1024 degrees, giving
    // -22.500. The next row, 0x3F, is the largest positive value, 63 steps or 22.148.
    QTest::newRow("angle 1st 0x40") << 3 << 0x40u << "Beam angle 1st"
                                    << "-22.500" + deg;
    QTest::newRow("angle 1st 0x3F") << 3 << 0x3Fu << "Beam angle 1st"
                                    << "22.148" + deg;
    QTest::newRow("angle 1st 0") << 3 << 0u << "Beam angle 1st"
                                 << "0.000" + deg;
    QTest::newRow("angle incr 1") << 3 << (1u << 7) << "Beam angle incr"
                                  << "0.352" + deg;
    // The increment has 9 bits and no sign: 511 steps are 179.648 degrees, where a signed reading
    // would give one step backwards.
    QTest::newRow("angle incr max") << 3 << (0x1FFu << 7) << "Beam angle incr"
                                    << "179.648" + deg;
    // The register counts tenths of a microsecond: 1000 is a period of 100.0, and its inverse is
    // 10 kHz.
    QTest::newRow("PRF 1000") << 8 << 1000u << "PRF"
                              << "10.000 kHz => 100.0" + us;
    // A zero period is divided in floating point, so the frequency prints as "inf" and the dump
    // does not fail.
    QTest::newRow("PRF 0") << 8 << 0u << "PRF"
                           << "inf kHz => 0.0" + us;
    QTest::newRow("TxGap 25") << 9 << 25u << "TxGap"
                              << "2.5" + us;
    // Ten signed bits in half steps: 0x3FF is -1 and prints -0.5, while 3 prints 1.5.
    QTest::newRow("axis 1st 0x3FF") << 2 << 0x3FFu << "Beam axis pos 1st"
                                    << "-0.5";
    QTest::newRow("axis 1st 3") << 2 << 3u << "Beam axis pos 1st"
                                << "1.5";
    // The same raw 0xF800 is used in three rows to tell the formats apart: -2048 / 2^11 = -1.000
    // here, unsigned 63488 / 2^13 = 7.750 for y, and signed -2048 / 2^13 = -0.250 for y init.
    QTest::newRow("scan angle x") << 4 << 0xF800u << "Scan angle x"
                                  << "-1.000";
    QTest::newRow("scan angle y unsigned") << 6 << 0xF800u << "Scan angle y"
                                           << "7.750";
    QTest::newRow("scan angle y init signed") << 7 << 0xF800u << "Scan angle y init"
                                              << "-0.250";
    QTest::newRow("line incr 0x3F") << 1 << (0x3Fu << 10) << "Scan-line pos incr"
                                    << "-1";
    QTest::newRow("TGC start") << 11 << 0xFFFFu << "TGC start"
                               << "-1";
    // Curve numbers are packed four to a word, lowest nibble first. In 0x00A0 the nibble for A is
    // 0 and the one for B is 10.
    QTest::newRow("curve B") << 12 << 0x00A0u << "B-Curve"
                             << "10";
    QTest::newRow("curve A") << 12 << 0x00A0u << "A-Curve"
                             << "0";
    // The last of the sixteen curves sits in the top nibble of word 15, bits 15:12.
    QTest::newRow("curve P") << 15 << 0xF000u << "P-Curve"
                             << "15";
}

void TstDumps::scanFields()
{
    QFETCH(int, word);
    QFETCH(uint, value);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    Window win(0x200000, 16);
    win.words[size_t(word)] = value;
    ScanProfile profile(win.at(0), 0, win.base());
    ProfileDump dump(QStringLiteral("p"), 0);
    profile.createDump(dump);
    QCOMPARE(valueOf(dump, label), expected);
}

void TstDumps::profileGolden()
{
    // Deterministic records printed alone (with bit ranges) and side by
    // side, as the configuration dump prints them.
    Window beFo(0x100000, (0x4000 + 64 * 32) / 4);
    Window scan(0x200000, (0x10400 + 64 * 32) / 4);
    // Records are 64 bytes apart, sixteen words each, and both windows are sized for exactly 32 of
    // them.
    for (int i = 0; i < 32; ++i) {
        fillBeFoRecord(beFo.at(0x4000 + 64 * i), i);
        fillScanRecord(scan.at(0x10400 + 64 * i), i);
    }
    QString text;
    QTextStream stream(&text);
    stream.setCodec("UTF-8");
    BeFoProfile beFo5(beFo.base(), beFo.at(0x4000 + 64 * 5), 5);
    beFo5.dump(stream, 0, 4);
    ScanProfile scan9(scan.at(0x10400 + 64 * 9), 9, scan.base());
    scan9.dump(stream, 2, 2);

    QList<BeFoProfile*> beFoProfiles;
    QList<ScanProfile*> scanProfiles;
    QList<ProfileDump*> beFoDumps;
    QList<ProfileDump*> scanDumps;
    QStringList beFoTitles;
    QStringList scanTitles;
    // Deliberately unsorted: the columns must follow the order of the lists. Index 31 is the last
    // record in the window.
    for (int id : {3, 1, 0, 31}) {
        beFoProfiles << new BeFoProfile(beFo.base(), beFo.at(0x4000 + 64 * id), id);
        beFoDumps << new ProfileDump(QStringLiteral("Beam-former Profile %1").arg(id), 0);
        beFoProfiles.last()->createDump(*beFoDumps.last());
        // Has to come after createDump(), which sets the dump's address. Before it the title would
        // show the base of 0 instead of 0x1040c0 for record 3.
        beFoTitles << QStringLiteral("BT(%1) %2").arg(id).arg(beFoDumps.last()->getBase());
        scanProfiles << new ScanProfile(scan.at(0x10400 + 64 * id), id, scan.base());
        scanDumps << new ProfileDump(QStringLiteral("Scan Profile %1").arg(id), 0);
        scanProfiles.last()->createDump(*scanDumps.last());
        scanTitles << QStringLiteral("BT(%1) %2").arg(id).arg(scanDumps.last()->getBase());
    }
    // Titles and dumps are matched by position, so both lists are filled together in the loop
    // above.
    ProfileDump::dumpProfiles(scanTitles, scanDumps, stream, 4, 4);
    ProfileDump::dumpProfiles(beFoTitles, beFoDumps, stream, 4, 4);
    stream.flush();
    // The dumps are deleted before the profiles that filled them, so no dump outlives its source.
    qDeleteAll(beFoDumps);
    qDeleteAll(scanDumps);
    qDeleteAll(beFoProfiles);
    qDeleteAll(scanProfiles);
    GoldenFile::compare(QStringLiteral("varnisk"), QStringLiteral("profiles.txt"), text);
}

void TstDumps::micoLines_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<QString>("body");
    // 0x8025 has bit 15 set, which makes it a beam. The low five bits are 5, the profile, and bit
    // 5 is the "1st" flag.
    QTest::newRow("beam gen 0x8025") << 0x8025u << "BEAM_GEN ( 5)1st     B.accu   SL.INV  SUP.add     PRS.1st      ";
    // Bits 14:12 belong to a beam's operands, so 0xF7FF here and 0xA95A below are BEAM_GEN as
    // well, not commands 15 and 10.
    QTest::newRow("beam gen all flags") << 0xF7FFu << "BEAM_GEN (31)1st QYR B.addOut SL.more SUP.accu    PRS.INV  VID ";
    QTest::newRow("beam gen middle codes")
        << 0xA95Au << "BEAM_GEN (26)    QYR B.accu   SL.1st  SUP.addOut  PRS.last     ";
    // The operand counts steps of 100 ns: 0x32 is 50, hence 5000.
    QTest::newRow("wait") << 0x2032u << "WAIT_FOR 5000ns";
    QTest::newRow("nope") << 0x3000u << "NOPE";
    QTest::newRow("invalid") << 0x7123u << "INVALID COMMAND 0X7";
    QTest::newRow("next start") << 0x1000u << "NEXT_START 210000";
    QTest::newRow("upper half ignored") << 0xFFFF3000u << "NOPE";
}

void TstDumps::micoLines()
{
    QFETCH(uint, word);
    QFETCH(QString, body);
    // The remaining words are zero, which decodes as HALT, so the listing ends right after the
    // word under test.
    std::vector<uint32_t> memory(256, 0);
    memory[0] = word;
    volatile unsigned int* mem = memory.data();
    const QStringList lines = Mico::parse(mem, 0, nullptr);
    QVERIFY(!lines.isEmpty());
    // Printed addresses start at 210000 for index 0 and grow by 4 for each word.
    QCOMPARE(lines.first(), QStringLiteral("210000: ") + body);
}

void TstDumps::micoProgramShape()
{
    std::vector<uint32_t> memory(256, 0x3000); // NOPE everywhere, no HALT
    volatile unsigned int* mem = memory.data();
    // A start at the end of the memory gives an empty list without reading a word.
    QCOMPARE(Mico::parse(mem, 256, nullptr), QStringList());
    // Without a HALT the listing stops at the end of the 256 words: 256 - 200 = 56 lines, the last
    // at 0x210000 + 255 * 4 = 0x2103FC.
    QCOMPARE(Mico::parse(mem, 200, nullptr).size(), 56);
    QCOMPARE(Mico::parse(mem, 200, nullptr).last(), QStringLiteral("2103FC: NOPE"));

    memory[12] = 0x0000; // HALT at index 12
    // Indices 10, 11 and 12 are listed: HALT itself is included, and its address is 12 * 4 = 0x30
    // above the start.
    const QStringList halted = Mico::parse(mem, 10, nullptr);
    QCOMPARE(halted.size(), 3);
    QCOMPARE(halted.last(), QStringLiteral("210030: HALT"));

    // Loop nesting: FOR and its body share a level, END_LOOP is outside.
    memory[0] = 0x5203; // FOR (2) 0..3
    memory[1] = 0x4100; // FOREVER (1)
    memory[2] = 0x8001;
    memory[3] = 0x6100; // END_LOOP (1)
    memory[4] = 0x6200; // END_LOOP (2)
    memory[5] = 0x6300; // END_LOOP (3) with no loop open: level -1
    memory[6] = 0x3000;
    memory[7] = 0x5001; // FOR back to level 0: still unindented
    memory[8] = 0x1000; // NEXT_START
    // NEXT_START does not end the listing; decoding goes on to the HALT behind it.
    memory[9] = 0x0000;
    const QStringList lines = Mico::parse(mem, 0, nullptr);
    // Four spaces per level. In 0x5203 the loop number 2 is in bits 11:8 and the limit 3 in the
    // low byte, printed as 0..3. A negative level must print without indentation.
    const QStringList expected = {
        "210000:     FOR (2) 0..3",
        "210004:         FOREVER (1)",
        "210008:         BEAM_GEN ( 1)        B.accu   SL.INV  SUP.add     PRS.1st      ",
        "21000C:     END_LOOP (1)",
        "210010: END_LOOP (2)",
        "210014: END_LOOP (3)",
        "210018: NOPE",
        "21001C: FOR (0) 0..1",
        "210020: NEXT_START 210000",
        "210024: HALT",
    };
    QCOMPARE(lines, expected);
    // The two words on either side of bit 15: from 0x8000 on everything is command 8, below it the
    // top nibble is the command.
    QCOMPARE(Mico::toCommand(0x8000), 8);
    QCOMPARE(Mico::toCommand(0x7FFF), 7);
}

void TstDumps::micoProfiles()
{
    std::vector<uint32_t> memory(256, 0x3000);
    memory[3] = 0x8003;
    memory[4] = 0x8021; // profile 1 with the first flag
    // The flag bits must not count towards the profile number: 0x8021 is profile 1, not 33.
    memory[5] = 0x8003;
    memory[6] = 0x8000;
    memory[7] = 0x0000;
    memory[8] = 0x8009; // after HALT: not collected
    volatile unsigned int* mem = memory.data();
    // Starts with an entry to show that parse() appends to the caller's list and does not clear
    // it.
    QList<unsigned char> profiles = {7};
    Mico::parse(mem, 3, &profiles);
    // Profiles appear in the order of first use, and the second 0x8003 adds nothing, so 3, 1 and 0
    // follow the 7.
    QCOMPARE(profiles, (QList<unsigned char>{7, 3, 1, 0}));
    // A start beyond the memory must leave the list as it was, neither extended nor emptied.
    Mico::parse(mem, 300, &profiles);
    QCOMPARE(profiles.size(), 4);
}

void TstDumps::micoGolden()
{
    // A realistic program: set-up, a frame loop of beams with waits, halt.
    std::vector<uint32_t> memory(256, 0xDEAD0000u);
    // Includes the invalid command 0x7000 between valid ones, so the file also fixes that decoding
    // continues after it. The profile numbers in the beams are 5, 6, 7 and 0.
    const uint32_t program[] = {0x3000, 0x2FFF, 0x4000, 0x5107, 0x8125, 0x9A46, 0x2064, 0xE3C7,
                                0x6100, 0x5203, 0xB500, 0x7000, 0x6200, 0x1000, 0x6000, 0x0000};
    // A start other than 0 shows that addresses count from the memory's beginning: the first line
    // is at 0x210000 + 0x10 * 4 = 0x210040.
    const int start = 0x10;
    for (size_t i = 0; i < sizeof(program) / sizeof(program[0]); ++i)
        memory[start + i] = program[i];
    volatile unsigned int* mem = memory.data();
    QList<unsigned char> profiles;
    const QStringList lines = Mico::parse(mem, start, &profiles);
    QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    text += QStringLiteral("profiles:");
    // The loop variable is a character type; QString::number() prints its value as a decimal
    // number and not as a character.
    for (unsigned char p : profiles)
        text += QLatin1Char(' ') + QString::number(p);
    text += QLatin1Char('\n');
    GoldenFile::compare(QStringLiteral("varnisk"), QStringLiteral("mico.txt"), text);
}

// No application object is created: these tests work on plain memory and need no event loop.
QTEST_APPLESS_MAIN(TstDumps)
#include "tst_dumps.moc"
