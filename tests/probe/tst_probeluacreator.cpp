// The probe chunk generator: the exact text for the shipped descriptions and
// a minimal one (golden files), the text run in Lua 5.4 with the shipped
// 'probe' module, the refusals of faulty descriptions with their messages,
// and that a description can put nothing but numbers where numbers go.
#include "GoldenFile.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "probe/ProbeLuaCreator.h"

#include "platform/pl/BeamFormerBlock.h"
#include "platform/pl/ImageBlocks.h"
#include "platform/pl/ScanBlock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <lua.hpp>

#include <functional>

namespace {

// The probe scripts' sources, which ship packed; the probe descriptions as
// the build stages them.
const QString c_Resources = QStringLiteral(QUELLMAR_RESOURCES_DIR);
// Built during static initialisation, before the test's main has made the application object, so
// what it calls must work without one.
const QString c_Json = TestRoot::stagedResources() + QStringLiteral("/json");

// The root comes from the environment at each call. With the variable unset the path is just
// "/probe/fixtures", where nothing is likely to be read.
QString fixtureDir()
{
    return qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + QStringLiteral("/probe/fixtures");
}

// A file that cannot be opened yields the same empty array as an empty file, so callers must
// notice a failure by the content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the fixture as an object the tests can alter. Text that is unreadable or does not parse
// ends up as an empty object, which refusedDescriptions() checks for before using it.
QJsonObject tinyDescription()
{
    QByteArray text = readAll(fixtureDir() + "/Tiny.jsonc");
    // Drop the comment lines the JSON reader keeps apart.
    QList<QByteArray> lines = text.split('\n');
    // Only the leading lines are dropped: the loop ends at the first one without "//", and a
    // comment further down would make the parse fail.
    while (!lines.isEmpty() && lines.first().startsWith("//"))
        lines.removeFirst();
    return QJsonDocument::fromJson(lines.join('\n')).object();
}

// A value below a dotted key path replaced (or removed when null).
void setPath(QJsonObject& object, const QStringList& path, const QJsonValue& value)
{
    // Each call consumes the head of the path and the last key does the write. A path that ends at
    // an array's key stops here too, so "RX.Freq" swaps the whole array while "RX.Freq.1" goes on
    // to one element.
    if (path.size() == 1) {
        // Undefined is what removes the key; a JSON null would be stored as a null.
        if (value.isUndefined())
            object.remove(path.first());
        else
            object.insert(path.first(), value);
        return;
    }
    const QString& key = path.first();
    // The part after an array's key is an index, so an array uses up two parts. In
    // "BMode.0.RX.Freq.1" the first step takes "BMode" and "0" and passes on "RX.Freq.1"; there
    // "Freq" and "1" are the last two, and element 1 is replaced. The index must already exist,
    // because replace() does not grow the array.
    if (object.value(key).isArray()) {
        QJsonArray array = object.value(key).toArray();
        const int index = path.at(1).toInt();
        if (path.size() == 2) {
            array.replace(index, value);
        } else {
            QJsonObject element = array.at(index).toObject();
            setPath(element, path.mid(2), value);
            // The element is a copy, so the change is lost unless it is put back into the array,
            // and the array into its object below.
            array.replace(index, element);
        }
        object.insert(key, array);
        return;
    }
    // A missing key gives an empty object here, so absent parents are created on the way. The
    // child is a copy as well and has to be inserted again after the change.
    QJsonObject child = object.value(key).toObject();
    setPath(child, path.mid(1), value);
    object.insert(key, child);
}

// Runs a generated chunk with the shipped module; the chunk's object is
// left on the stack. The register library is a recorder here.
class LuaRun {
public:
    LuaRun()
        : L(luaL_newstate())
    {
        luaL_openlibs(L);
        // Replaces the whole search path instead of adding to it, so a Lua module of the same name
        // installed on the machine is not found in place of the shipped one.
        const QByteArray path = (c_Resources + "/lua/?.lua").toUtf8();
        lua_getglobal(L, "package");
        lua_pushstring(L, path.constData());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
        // These globals are set up here because load() runs the chunk at once. Each plwr call
        // appends an {address, value} pair to the global writes.
        luaL_dostring(L,
                      "writes = {} varnisk = { plwr = function(a, v) writes[#writes + 1] = {a, v} end }"
                      "PARAMS_BM = { GAIN = 1, TGC_1 = 11, TGC_8 = 18 }");
    }
    ~LuaRun() { lua_close(L); }
    // Loads and runs the file, returning false with Lua's message in error. Both calls leave that
    // message on top of the stack, and the short circuit keeps pcall from running when loading
    // failed.
    bool load(const QString& file, QString& error)
    {
        const QByteArray name = QFile::encodeName(file);
        // Mode "t" accepts source text only, so a precompiled chunk is refused. The call asks for
        // exactly one result, the object the chunk returns.
        if (luaL_loadfilex(L, name.constData(), "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            error = QString::fromUtf8(lua_tostring(L, -1));
            return false;
        }
        // Pops the object into the global p, which leaves the stack as it was and lets eval()
        // expressions reach it by name.
        lua_setglobal(L, "p");
        return true;
    }
    // Takes an expression, not statements, since it is wrapped in a return. tostring() makes nil
    // comparable as "nil" and keeps Lua's number kinds apart: an integer 80 gives "80", a float
    // would give "80.0". A Lua error comes back as text, so the comparison fails and shows it.
    QString eval(const char* expression)
    {
        const QByteArray code = QByteArray("return tostring(") + expression + ")";
        if (luaL_dostring(L, code.constData()) != LUA_OK)
            return QStringLiteral("error: ") + QString::fromUtf8(lua_tostring(L, -1));
        // Copied before the pop, because Lua may collect the string once it has left the stack.
        const QString text = QString::fromUtf8(lua_tostring(L, -1));
        lua_pop(L, 1);
        return text;
    }

    // Public so that a test can run statements that eval() cannot wrap.
    lua_State* L;
};

} // namespace

// Qt Test runs the private slots in order; a slot ending in _data supplies the rows for the slot
// of the same name. Tests that write use their own temporary directory, so none depends on
// another's output.
class TestProbeLuaCreator : public QObject {
    Q_OBJECT

private slots:
    void shippedAndMinimalText_data();
    void shippedAndMinimalText();
    void generatedChunkRuns();
    void focusLookupInDepthOrder();
    void refusedDescriptions_data();
    void refusedDescriptions();
    void apertureStrings_data();
    void apertureStrings();
    void namesAreLuaStrings();
    void fileSystem();
    void scriptRegistersAreTheMap();
};

// The name serves as the description's file name, as part of the script's name and as part of the
// golden file's name. The last column is what curvedArray() must return, 1 for a curved probe and
// 0 for a linear one.
void TestProbeLuaCreator::shippedAndMinimalText_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("curved");
    QTest::newRow("linear") << c_Json << "L7.5" << 0;
    QTest::newRow("curved") << c_Json << "C3.5" << 1;
    QTest::newRow("minimal") << fixtureDir() << "Tiny" << 0;
}

void TestProbeLuaCreator::shippedAndMinimalText()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(int, curved);
    QTemporaryDir scripts;
    ProbeLuaCreator creator(name, QDir(scripts.path()), nullptr, QDir(dir));
    // The result is the script's path below the script directory without ".lua", for example
    // "probes/probeL7.5"; the extension is added when the file is read.
    QCOMPARE(creator.createLua(), "probes/probe" + name);
    QCOMPARE(creator.curvedArray(), curved);
    const QByteArray text = readAll(scripts.path() + "/probes/probe" + name + ".lua");
    QVERIFY(!text.endsWith('\n'));
    GoldenFile::compare("probe", "probe" + name + ".lua", QString::fromUtf8(text));
}

// Checks values through Lua itself, so the chunk must parse, find its module and build an object.
// Indices in the expressions count from 1, as Lua does.
void TestProbeLuaCreator::generatedChunkRuns()
{
    for (const QString& name : {QStringLiteral("L7.5"), QStringLiteral("C3.5")}) {
        QTemporaryDir scripts;
        ProbeLuaCreator creator(name, QDir(scripts.path()), nullptr, QDir(c_Json));
        QVERIFY(!creator.createLua().isEmpty());
        LuaRun lua;
        QString error;
        QVERIFY2(lua.load(scripts.path() + "/probes/probe" + name + ".lua", error), qPrintable(error));
        QCOMPARE(lua.eval("p:getName()"), name);
        QCOMPARE(lua.eval("p.cfg.Depths[1]"), name == "L7.5" ? QString("80") : QString("160"));
        // A linear probe has no radius, which eval() shows as "nil".
        QCOMPARE(lua.eval("p.cfg.Radius"), name == "L7.5" ? QString("nil") : QString("50"));
        QCOMPARE(lua.eval("table.concat(p.cfg.Frequencies, ',')"), QString("Pen,Gen,Res"));
        QCOMPARE(lua.eval("p.freqSets.Gen.FreqRX[1]"), name == "L7.5" ? QString("7000") : QString("3500"));
        QCOMPARE(lua.eval("p.freqSets.Res.TCurves.thi.B[2]"), QString("-3"));
        QCOMPARE(lua.eval("#p.rxApertures .. ':' .. p.rxApertures[2][5]"), QString("2:-2"));
        // Aspherical entries by numeric key: 5, 12.5, 20.
        QCOMPARE(lua.eval("p.axFocus[1][1] .. ',' .. p.axFocus[2][1] .. ',' .. p.axFocus[3][1]"), QString("5,12.5,20"));
        // Eight hex digits print the whole 32-bit word, so stray high bits would show up in the
        // comparison.
        QCOMPARE(lua.eval("string.format('%08X', p.axFocus[1][2][1])"), QString("0000000F"));
        QCOMPARE(lua.eval("p:getX1Config().befoPostGain + p:getX1Config().COMPgain"), QString("7"));
        QCOMPARE(lua.eval("table.concat(p:getX1Config().rxApPtr, ',')"), QString("0,5,10,15"));
    }
}

// The rows stand on both sides of the limits 20 and 60. Depth 19 still gets the first mask and 20
// already the next, because a limit equal to the depth is not beyond it. Depth 200 lies past the
// "<120mm" key and keeps the deepest mask. In text order that key would come first and depth 10
// would wrongly get its mask.
void TestProbeLuaCreator::focusLookupInDepthOrder()
{
    // The user focus keys come in text order ("<120mm" first); the lookup
    // takes the first depth beyond the current one in depth order.
    QTemporaryDir scripts;
    ProbeLuaCreator creator("L7.5", QDir(scripts.path()), nullptr, QDir(c_Json));
    QVERIFY(!creator.createLua().isEmpty());
    LuaRun lua;
    QString error;
    QVERIFY2(lua.load(scripts.path() + "/probes/probeL7.5.lua", error), qPrintable(error));
    const struct {
        int depth;
        const char* mask;
    } rows[] = {{10, "0000000F"}, {19, "0000000F"}, {20, "000000FF"},
                {59, "000000FF"}, {60, "0000FFFF"}, {200, "0000FFFF"}};
    for (const auto& row : rows) {
        // One arg() call fills only the lowest marker, %1, so "%08X" reaches Lua intact; a second
        // arg() would take "%08" for a marker. The assignment to p.depth is a statement, which is
        // why eval() is not used.
        const QString code =
            QStringLiteral("p.depth = %1; return string.format('%08X', p:getTxFocusAperture()[1])").arg(row.depth);
        QVERIFY(luaL_dostring(lua.L, code.toUtf8().constData()) == LUA_OK);
        QCOMPARE(QString::fromUtf8(lua_tostring(lua.L, -1)), QString::fromLatin1(row.mask));
        lua_pop(lua.L, 1);
    }
}

// Each row makes one change to the minimal description: where, the new value, and a text the log
// must mention. Some messages are given only in part, down to the name of the field.
void TestProbeLuaCreator::refusedDescriptions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("message");

    const QJsonValue none = QJsonValue(QJsonValue::Undefined);
    // Makes n valid numbers, so that only their count can be the reason for the refusal.
    auto list = [](int n) {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(i);
        return QJsonValue(a);
    };
    // A well-formed aperture of 32 characters, used where the key is the thing to be refused.
    const QString aperture = QString(16, '1') + QString(16, '-');
    QTest::newRow("radius without upshift") << "ProbeConfig.Radius" << QJsonValue(40) << "UpShift";
    QTest::newRow("rx freq 3") << "ProbeConfig.FreqCfg.BMode.0.RX.Freq" << list(3)
                               << "Invalid number for RX frequencies 3, expected 4";
    QTest::newRow("freqslope 5") << "ProbeConfig.FreqCfg.BMode.0.RX.Freqslope" << list(5)
                                 << "Invalid number for Freqslope 5, expected 4";
    QTest::newRow("pointers 2") << "ProbeConfig.DynRxAperturePointers" << list(2)
                                << "Invalid number of DynRxAperturePointers requires 4 got 2";
    QTest::newRow("aspherical key") << "ProbeConfig.AsphericalTxFocus.deep" << QJsonValue(aperture)
                                    << "Invalid TX aspherical key deep, requires float";
    // The path is split at dots, so the call is spelt os['exit'] to keep the key in one piece. The
    // key also begins with a valid number, which must not be enough to pass.
    QTest::newRow("aspherical key as code") << "ProbeConfig.AsphericalTxFocus.5,os['exit']()" << QJsonValue(aperture)
                                            << "Invalid TX aspherical key 5,os['exit'](), requires float";
    QTest::newRow("aperture 31") << "ProbeConfig.UserTxFocus.<40mm" << QJsonValue(QString(31, '1'))
                                 << "Invalid user transmit aperture string for <40mm: ";
    // The length of 32 is right here; only the character '0' is wrong, since an aperture is
    // written with '1' and '-'.
    QTest::newRow("aperture 0") << "ProbeConfig.AsphericalTxFocus.4" << QJsonValue(QString(31, '1') + "0")
                                << "Invalid aspherical transmit aperture string for 4: ";
    // Each key breaks the pattern in one place: no '<', another unit, no digits, and a letter
    // among the digits.
    for (const char* key : {"40mm", "<40cm", "<mm", "<4x0mm"})
        QTest::newRow(key) << QString("ProbeConfig.UserTxFocus.") + key << QJsonValue(aperture)
                           << QStringLiteral("Invalid user transmit aperture key %1 required '<###mm'").arg(key);
    // Text where the chunk holds a number is refused, never pasted in.
    QTest::newRow("code in rx freq") << "ProbeConfig.FreqCfg.BMode.0.RX.Freq.1" << QJsonValue("os.exit()")
                                     << "Invalid value for RX.Freq at index 1, requires a number";
    // Pasted into a Lua table, this text would close it, run the call and open a new table.
    QTest::newRow("code in pointers") << "ProbeConfig.DynRxAperturePointers.3" << QJsonValue("0}os.exit(){")
                                      << "Invalid value for DynRxAperturePointers at index 3, requires a number";
    QTest::newRow("code as pitch") << "ProbeConfig.Pitch" << QJsonValue("1 os.exit()") << "Pitch";
    QTest::newRow("code as gain") << "ProbeConfig.Proc.FirGain" << QJsonValue("os.exit()") << "FirGain";
    // "nan" is text that common number parsers accept, so a check that merely tries to convert it
    // would let it through.
    QTest::newRow("nan as start") << "ProbeConfig.FreqCfg.BMode.0.RX.Bandwidth.2.start" << QJsonValue("nan")
                                  << "Invalid value for start";
    QTest::newRow("no depth options") << "ScanSettings.Depth.options" << QJsonValue(QJsonArray()) << "options";
    QTest::newRow("no BeFo") << "ProbeConfig.BeFo" << none << "BeFo";
    // Its tenths are written as an int: one past an int is no depth.
    QTest::newRow("depth past an int") << "ScanSettings.Depth.options" << QJsonValue(QJsonArray{2, 1.7e17})
                                       << "deepest depth option";
}

// Starts from a fresh copy of the fixture for each row, writes it as a description named Bad and
// expects three things: an empty result, the message in the log and no script on disk.
void TestProbeLuaCreator::refusedDescriptions()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, message);

    QJsonObject description = tinyDescription();
    QVERIFY(!description.isEmpty());
    setPath(description, path.split('.'), value);
    if (path == "ProbeConfig.Radius") // the fixture has an UpShift that a linear probe ignores
        setPath(description, {"ProbeConfig", "UpShift"}, QJsonValue(QJsonValue::Undefined));
    QTemporaryDir dir;
    QFile file(dir.path() + "/Bad.jsonc");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(description).toJson());
    file.close();
    QVERIFY(QDir(dir.path()).mkdir("scripts"));

    // Made before the creator so that whatever the creator logs is captured.
    LogCapture log;
    ProbeLuaCreator creator("Bad", QDir(dir.path() + "/scripts"), nullptr, QDir(dir.path()));
    QCOMPARE(creator.createLua(), QString());
    QVERIFY2(log.mentions(message), qPrintable(log.all()));
    QVERIFY(!QFile::exists(dir.path() + "/scripts/probes/probeBad.lua"));
    // The curvature is reported although the chunk was refused, so a radius alone is enough to
    // settle it.
    if (path == "ProbeConfig.Radius")
        QCOMPARE(creator.curvedArray(), 1);
}

void TestProbeLuaCreator::apertureStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    QTest::newRow("first half") << QString(16, '1') + QString(16, '-') << true << 0x0000FFFFu << 0u;
    QTest::newRow("second half") << QString(16, '-') + QString(16, '1') << true << 0u << 0xFFFF0000u;
    // Shows the layout: characters 1 to 8 land in bits 15 to 8 of the first word, characters 17 to
    // 24 in bits 31 to 24 of the second. The first 16 characters use only the low half of the
    // first word, the last 16 only the high half of the second.
    QTest::newRow("alternating bytes") << QString(8, '1') + QString(8, '-') + QString(8, '1') + QString(8, '-') << true
                                       << 0xFF00u << 0xFF000000u;
    QTest::newRow("31 characters") << QString(31, '1') << false << 0u << 0u;
    QTest::newRow("33 characters") << QString(33, '1') << false << 0u << 0u;
    QTest::newRow("a zero") << QString(31, '1') + "0" << false << 0u << 0u;
}

void TestProbeLuaCreator::apertureStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    // No row expects 1, so a word that decodeAperture() left unset would fail the comparison. For
    // refused strings the words are not checked.
    quint32 a = 1;
    quint32 b = 1;
    QCOMPARE(ProbeLuaCreator::decodeAperture(text, a, b), valid);
    if (valid) {
        QCOMPARE(a, first);
        QCOMPARE(b, second);
    }
}

void TestProbeLuaCreator::namesAreLuaStrings()
{
    // A probe or set name with quotes, a backslash and line ends stays a
    // string in Lua, whatever it holds.
    const QString evil = QStringLiteral("A'\\\n\r]] os.exit() --");
    QJsonObject description = tinyDescription();
    setPath(description, {"ProbeConfig", "FreqCfg", "BMode", "0", "Name"}, evil);
    QTemporaryDir dir;
    QFile file(dir.path() + "/Q'x.jsonc");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(description).toJson());
    file.close();
    ProbeLuaCreator creator("Q'x", QDir(dir.path()), nullptr, QDir(dir.path()));
    // The quote in the probe's name stays as it is in the path and file name; only inside the
    // chunk must it be escaped.
    QCOMPARE(creator.createLua(), QString("probes/probeQ'x"));
    LuaRun lua;
    QString error;
    QVERIFY2(lua.load(dir.path() + "/probes/probeQ'x.lua", error), qPrintable(error));
    QCOMPARE(lua.eval("p:getName()"), QString("Q'x"));
    // The round trip must be exact. A bare line end would break a quoted Lua string, and "]]"
    // would end a bracketed one.
    QCOMPARE(lua.eval("p.cfg.Frequencies[1]"), evil);
}

void TestProbeLuaCreator::fileSystem()
{
    QTemporaryDir dir;
    LogCapture log;
    // No description.
    ProbeLuaCreator missing("Nope", QDir(dir.path()), nullptr, QDir(fixtureDir()));
    QCOMPARE(missing.createLua(), QString());
    // Has to come before the test makes probes/ itself: a refused run must not leave the directory
    // behind.
    QVERIFY(!QDir(dir.path() + "/probes").exists());
    // A name with a slash reads and writes nothing.
    ProbeLuaCreator slash("../Tiny", QDir(dir.path()), nullptr, QDir(fixtureDir()));
    QCOMPARE(slash.createLua(), QString());
    // -1 is neither linear nor curved: no description was read.
    QCOMPARE(slash.curvedArray(), -1);
    // A missing script directory.
    ProbeLuaCreator noDir("Tiny", QDir(dir.path() + "/none"), nullptr, QDir(fixtureDir()));
    QCOMPARE(noDir.createLua(), QString());
    QVERIFY(log.contains("Directory " + dir.path() + "/none does not exist!"));
    // probes/ is made, and an earlier file is replaced whole.
    QVERIFY(QDir(dir.path()).mkdir("probes"));
    QFile old(dir.path() + "/probes/probeTiny.lua");
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A long old file makes a write that does not truncate visible, as dashes would remain after
    // any shorter new text.
    old.write(QByteArray(20000, '-'));
    old.close();
    ProbeLuaCreator creator("Tiny", QDir(dir.path()), nullptr, QDir(fixtureDir()));
    QCOMPARE(creator.createLua(), QString("probes/probeTiny"));
    QCOMPARE(readAll(dir.path() + "/probes/probeTiny.lua"), readAll(GoldenFile::path("probe", "probeTiny.lua")));
}

void TestProbeLuaCreator::scriptRegistersAreTheMap()
{
    // The shipped probe module's register table against the register map:
    // every entry is known and has the map's address.
    namespace pl = quellmar::pl;
    // Addresses are the block's offset plus the register's offset within it. For the profile and
    // window entries the table holds the address of record 0.
    const QMap<QString, uint32_t> map{
        {"PROBE_DEF", pl::befo::c_Offset + pl::befo::c_ProbeDef},
        {"PROBE_CURV", pl::befo::c_Offset + pl::befo::c_ProbeCurv},
        {"DELTA_VELO", pl::befo::c_Offset + pl::befo::c_DeltaVelo},
        {"TGC_NEAR", pl::befo::c_Offset + pl::befo::c_TgcNear},
        {"TGC", pl::befo::c_Offset + pl::befo::c_Tgc},
        {"TGC_FAR", pl::befo::c_Offset + pl::befo::c_TgcFar},
        {"TGC_MAX", pl::befo::c_Offset + pl::befo::c_TgcMax},
        {"TGC_SLIDERS", pl::befo::c_Offset + pl::befo::c_TgcSliders},
        {"BEFO_CFG", pl::befo::c_Offset + pl::befo::profile(0)},
        {"TX_FOCUS_CFG", pl::befo::c_Offset + pl::befo::c_TxFocusCfg},
        {"DYN_RX_AP", pl::befo::c_Offset + pl::befo::c_DynRxApCfg},
        {"SCAN_PROFILE", pl::scan::c_Offset + pl::scan::profile(0)},
        {"PROC_PROFILE", pl::proc::c_Offset + pl::proc::profile(0)},
        {"SC_WINDOW", pl::scanconv::c_Offset + pl::scanconv::windowRecord(0)},
    };
    const QString text = QString::fromUtf8(readAll(c_Resources + "/lua/probe.lua"));
    const int start = text.indexOf(QStringLiteral("local REG = {"));
    QVERIFY(start >= 0);
    // The table ends at the first closing brace that starts a line, so the script has to keep that
    // brace unindented and nested tables on their own lines indented.
    const int end = text.indexOf(QStringLiteral("\n}"), start);
    QVERIFY(end > start);
    const QString table = text.mid(start, end - start);
    QMap<QString, uint32_t> script;
    // Matches one entry per line: an upper-case name, a hex number and a comma. The comma is
    // required on the last entry too; without it the entry is not read and the count below no
    // longer agrees.
    const QRegularExpression entry(QStringLiteral("^\\s*([A-Z_0-9]+)\\s*=\\s*(0x[0-9A-Fa-f]+)\\s*,"),
                                   QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(table); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        // Base 16 accepts the "0x" prefix, and a number beyond 32 bits clears ok. A repeated name
        // would overwrite the earlier entry, which also upsets the count of '=' signs: 14 entries
        // need 15, one being that of "local REG = {".
        script.insert(m.captured(1), m.captured(2).toUInt(&ok, 16));
        QVERIFY(ok);
    }
    // Every line of the table is an entry the expression read.
    QCOMPARE(table.count(QLatin1Char('=')) - 1, script.size());
    // Checks from script to map first, to name the entry and show both addresses on a mismatch.
    for (auto it = script.cbegin(); it != script.cend(); ++it) {
        QVERIFY2(map.contains(it.key()), qPrintable(it.key() + " is not in the map"));
        QVERIFY2(map.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: 0x%2 in the script, 0x%3 in the map")
                                .arg(it.key())
                                .arg(it.value(), 0, 16)
                                .arg(map.value(it.key()), 0, 16)));
    }
    // The other direction: a register in the map that the script lacks fails here. Both key lists
    // come sorted, so the order in the script does not matter.
    QCOMPARE(script.keys(), map.keys());
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestProbeLuaCreator)
#include "tst_probeluacreator.moc"
