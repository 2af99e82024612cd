/*
 * Exercises JsonPlog, which collects errors, warnings and infos and turns them into text or log
 * records. The tests push entries, then compare the counts, the text of getMessages() and the
 * records that a LogCapture sees when something is printed. Each entry starts with a source
 * location, so a test either passes the fixed c_Loc and compares whole lines or strips the prefix
 * first. The records pass through the main logger, whose threshold is shared by the tests and is
 * set back to verbose before each one.
 */
#include "LogCapture.h"
#include "utilities/JsonPlog.h"

#include "core/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// "E|text", "W|text", "I|text" per record.
QStringList severityLines(const LogCapture& log)
{
    // Keeps the order of the records, so a comparison also checks the sequence. Only the first
    // letter of the severity name is used: an error with the message e1 becomes "E|e1".
    QStringList out;
    for (const qlog::Record& r : log.records())
        out << QString::fromLatin1(qlog::severityToString(r.severity)).left(1) + "|" +
                QString::fromStdString(r.message);
    return out;
}

// A fixed position, so that expected texts can be written out in full.
const JsonSourceLocation c_Loc{"/home/dev/quellmar/src/settings/CatalogueReader.cpp", "readEntry", 42};
// The prefix that c_Loc yields: no directory, no suffix, then function and line. The two constants
// must be changed together.
const QString c_P = QStringLiteral("[CatalogueReader::readEntry@42] ");

// Cuts at the first "] ", so brackets later in the message, as in "supported are [slow,mid]",
// stay. Without a match indexOf gives -1 and mid(1) would drop one character, so check for the
// prefix before calling this.
QString stripPrefix(const QString& text)
{
    return text.mid(text.indexOf(QLatin1String("] ")) + 2);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows of
// the slot it is named after, and init() runs before each test and each row.
class TstJsonPlog : public QObject {
    Q_OBJECT

private slots:
    // thresholdFilters lowers the threshold of the logger that all tests share. Setting it here
    // again keeps one test's level from hiding the records of the next.
    void init() { qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose); }

    void locationPrefix_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << QByteArray("/work/src/settings/Settings.cpp") << QByteArray("load") << 12
                              << "[Settings::load@12] ";
        // The name is cut at its first dot, not its last: probe.config.h gives probe, not
        // probe.config.
        QTest::newRow("first dot") << QByteArray("src/probe/probe.config.h") << QByteArray("f") << 7 << "[probe::f@7] ";
        QTest::newRow("no directory, no suffix")
            << QByteArray("Makefile") << QByteArray("run") << 0 << "[Makefile::run@0] ";
        // Empty parts are left empty while the separators stay, so the prefix keeps its shape for
        // any input.
        QTest::newRow("empty") << QByteArray("") << QByteArray("") << 3 << "[::@3] ";
    }
    void locationPrefix()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        QFETCH(int, line);
        QFETCH(QString, expected);
        // The location is built from plain character pointers. They stay valid because the fetched
        // byte arrays live until the slot ends.
        QCOMPARE(sourceLocationPrefix(JsonSourceLocation{file.constData(), function.constData(), line}), expected);
    }

    // The default location must be the line that called the recording
    // operation, not a line inside the collector.
    void defaultLocationIsCaller()
    {
        JsonPlog plog;
        // The value is right only while the push stands on the very next line; a line put between
        // them breaks the comparison.
        const int line = __LINE__ + 1;
        plog.pushError("boom");
        QCOMPARE(plog.getMessages(), QStringLiteral("[tst_jsonplog::defaultLocationIsCaller@%1] boom").arg(line));
    }

    void recordedTexts_data()
    {
        // The number selects the case in recordedTexts(), so a row and its case must be added or
        // renumbered together.
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("isWarning");
        QTest::addColumn<QString>("expected");
        QJsonParseError parseError;
        // The expected text comes from Qt itself, by parsing the same broken input as case 0, so
        // the row doesn't depend on Qt's wording.
        QJsonDocument::fromJson("{", &parseError);
        QTest::newRow("parse error") << 0 << false << parseError.errorString();
        // The literal is split because a hex escape takes as many hex digits as follow: joined,
        // the "e" would be read as part of \x9f.
        QTest::newRow("utf8 literal") << 1 << false
                                      << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                           "e");
        QTest::newRow("type error") << 2 << false << "Invalid type of 'gain' = '3.5' is 'Double' expected int";
        // A null value has no text of its own, so the quotes stay empty and only the type name
        // tells what was found.
        QTest::newRow("type error null") << 3 << false << "Invalid type of 'x' = '' is 'Null' expected string";
        QTest::newRow("invalid option") << 4 << false << "Probe mode: is 'fast' supported are [slow,mid]";
        QTest::newRow("invalid option, none") << 5 << false << "Probe mode: is '2' supported are []";
        QTest::newRow("missing key") << 6 << false << "Missing key 'k' of type 'int'";
        // A null type leaves out the "of type" part, while the empty but non-null type of the next
        // row keeps it with empty quotes. Replacing one by the other changes the message.
        QTest::newRow("missing key null type") << 7 << false << "Missing key 'k'";
        QTest::newRow("missing key empty type") << 8 << false << "Missing key 'k' of type ''";
        QTest::newRow("missing key warning") << 9 << true << "Missing key 'k' of type 'int'";
        QTest::newRow("warning default") << 10 << true << "Missing key 'k' of type 'int' defaults to '5'";
        QTest::newRow("warning default null type") << 11 << true << "Missing key 'k' defaults to '5'";
        QTest::newRow("warning default literal") << 12 << true << "Missing key 'k' of type 'int' defaults to 'x'";
        QTest::newRow("warning literal") << 13 << true << "careful";
    }
    void recordedTexts()
    {
        QFETCH(int, op);
        QFETCH(bool, isWarning);
        QFETCH(QString, expected);
        // Created before the pushes, so that a record logged by a push would be counted in the
        // last check.
        LogCapture log;
        JsonPlog plog;
        switch (op) {
        case 0: {
            QJsonParseError parseError;
            QJsonDocument::fromJson("{", &parseError);
            plog.pushError(parseError);
            break;
        }
        case 1:
            plog.pushError("Gr\xc3\xbc\xc3\x9f"
                           "e");
            break;
        case 2:
            plog.pushTypeError("gain", QJsonValue(3.5), "int");
            break;
        case 3:
            plog.pushTypeError("x", QJsonValue(), "string");
            break;
        case 4:
            plog.pushInvalidOption("Probe", "mode", QJsonValue("fast"), {"slow", "mid"});
            break;
        case 5:
            plog.pushInvalidOption("Probe", "mode", QJsonValue(2), {});
            break;
        case 6:
            plog.pushMissingKeyError("k", "int");
            break;
        case 7:
            plog.pushMissingKeyError("k", QString());
            break;
        case 8:
            plog.pushMissingKeyError("k", QString(""));
            break;
        case 9:
            plog.pushMissingKeyWarning("k", "int");
            break;
        case 10:
            plog.pushMissingKeyWarning("k", "int", QString("5"));
            break;
        case 11:
            plog.pushMissingKeyWarning("k", QString(), QString("5"));
            break;
        case 12:
            // The third argument can also be the bool that asks for printing, and a string literal
            // converts to bool more readily than to QString. The expected "defaults to 'x'" shows
            // that the literal is taken as the default value.
            plog.pushMissingKeyWarning("k", "int", "x");
            break;
        case 13:
            plog.pushWarning("careful");
            break;
        }
        QCOMPARE(plog.getErrorCount(), isWarning ? 0 : 1);
        QCOMPARE(plog.getWaringCount(), isWarning ? 1 : 0);
        QCOMPARE(plog.getInfoCount(), 0);
        // These pushes use the default location, whose line differs from case to case. Only the
        // fixed start of the prefix is compared before it is cut off.
        QVERIFY(plog.getMessages().startsWith("[tst_jsonplog::recordedTexts@"));
        QCOMPARE(stripPrefix(plog.getMessages()), expected);
        QCOMPARE(log.count(), 0); // print false, no print on push
    }

    // print() and getMessages() compose the same lines: headline, then
    // errors, warnings, infos, each with the line prefix.
    void composition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("infos");
        QTest::addColumn<QStringList>("expected");
        const QString n = "/usr/share/quellmar/catalogue.json";
        // Without entries there is no headline either, although a name is given.
        QTest::newRow("empty named") << n << 0 << 0 << 0 << QStringList();
        QTest::newRow("unnamed two errors")
            << QString() << 2 << 0 << 0 << QStringList{"E|" + c_P + "e1", "E|" + c_P + "e2"};
        QTest::newRow("unnamed all kinds")
            << QString() << 1 << 1 << 1 << QStringList{"E|" + c_P + "e1", "W|" + c_P + "w1", "I|" + c_P + "i1"};
        QTest::newRow("named warnings only")
            << n << 0 << 2 << 0
            << QStringList{"W|" + n + " contains warnings:", "W|   " + c_P + "w1", "W|   " + c_P + "w2"};
        // The headline takes the severity of the worst entry, here E. Infos aren't mentioned in
        // it, yet they follow as indented lines.
        QTest::newRow("named errors and warnings")
            << n << 1 << 1 << 1
            << QStringList{"E|" + n + " contains errors and warnings:", "E|   " + c_P + "e1", "W|   " + c_P + "w1",
                           "I|   " + c_P + "i1"};
        QTest::newRow("named errors only")
            << n << 1 << 0 << 0 << QStringList{"E|" + n + " contains errors:", "E|   " + c_P + "e1"};
        // Infos alone get no headline; the name is put in front of each line instead.
        QTest::newRow("named infos only")
            << n << 0 << 0 << 2 << QStringList{"I|" + n + ": " + c_P + "i1", "I|" + n + ": " + c_P + "i2"};
        // Being named depends on null, not on empty: an empty name still produces a headline,
        // which then begins with " contains".
        QTest::newRow("empty but non-null name")
            << QString("") << 1 << 0 << 0 << QStringList{"E| contains errors:", "E|   " + c_P + "e1"};
    }
    void composition()
    {
        QFETCH(QString, name);
        QFETCH(int, errors);
        QFETCH(int, warnings);
        QFETCH(int, infos);
        QFETCH(QStringList, expected);
        // A null name selects the constructor without a name; the false argument turns printing on
        // push off in both.
        JsonPlog plog = name.isNull() ? JsonPlog(false) : JsonPlog(name, false);
        for (int i = 1; i <= errors; ++i)
            plog.pushError(QString("e%1").arg(i), false, c_Loc);
        for (int i = 1; i <= warnings; ++i)
            plog.pushWarning(QString("w%1").arg(i), false, c_Loc);
        for (int i = 1; i <= infos; ++i)
            plog.pushInfo(QString("i%1").arg(i), c_Loc);

        LogCapture log;
        plog.print();
        QCOMPARE(severityLines(log), expected);

        // getMessages() carries no severity, so the two characters "E|" are cut from each expected
        // line. With no entries the result has to be null, which a comparison with an empty string
        // wouldn't tell apart.
        QStringList texts;
        for (const QString& line : expected)
            texts << line.mid(2);
        if (expected.isEmpty())
            QVERIFY(plog.getMessages().isNull());
        else
            QCOMPARE(plog.getMessages(), texts.join('\n'));

        // Printing keeps the entries: a second print logs the same again.
        log.clear();
        plog.print();
        QCOMPARE(severityLines(log), expected);
        QCOMPARE(plog.getErrorCount(), errors);
        QCOMPARE(plog.getWaringCount(), warnings);
        QCOMPARE(plog.getInfoCount(), infos);
    }

    void printOnPush()
    {
        LogCapture log;
        JsonPlog quiet;
        quiet.pushError("a", false, c_Loc);
        quiet.pushError("b", true, c_Loc); // prints both
        QCOMPARE(severityLines(log), (QStringList{"E|" + c_P + "a", "E|" + c_P + "b"}));

        log.clear();
        // Each printing push prints the whole collection again, not just the new entry. Pushing a
        // and then w therefore logs a, a, w.
        JsonPlog loud(true);
        loud.pushError("a", false, c_Loc);
        loud.pushWarning("w", false, c_Loc);
        loud.pushInfo("i", c_Loc); // infos never print, not even here
        QCOMPARE(severityLines(log), (QStringList{"E|" + c_P + "a", "E|" + c_P + "a", "W|" + c_P + "w"}));
        QCOMPARE(loud.getInfoCount(), 1);

        log.clear();
        // A parse result without an error is ignored altogether: it isn't counted, and the request
        // to print has no effect.
        QJsonParseError none;
        none.error = QJsonParseError::NoError;
        none.offset = 0;
        JsonPlog fresh(true);
        fresh.pushError(none, true, c_Loc);
        QCOMPARE(fresh.getErrorCount(), 0);
        QCOMPARE(log.count(), 0);
    }

    void noMissingKeyWarnings()
    {
        LogCapture log;
        JsonPlog plog("entry", true);
        // From here on missing-key warnings are dropped rather than hidden, with and without a
        // default value: they don't even count. Missing-key errors are still recorded.
        plog.dontPrintMissingKeyWarning();
        plog.pushMissingKeyWarning("k", "int", true);
        plog.pushMissingKeyWarning("k", "int", QString("1"), true);
        QCOMPARE(plog.getWaringCount(), 0);
        QCOMPARE(log.count(), 0);
        plog.pushMissingKeyError("k", "int");
        QCOMPARE(plog.getErrorCount(), 1);
        // A plain warning is not a missing-key warning.
        plog.pushWarning("w");
        QCOMPARE(plog.getWaringCount(), 1);
    }

    void jsonType_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QJsonValue() << "'Null'";
        QTest::newRow("bool") << QJsonValue(false) << "'Bool'";
        // A QJsonValue holds its numbers as Double, so an int is reported as 'Double' as well.
        QTest::newRow("double") << QJsonValue(1) << "'Double'";
        QTest::newRow("string") << QJsonValue("") << "'String'";
        QTest::newRow("array") << QJsonValue(QJsonArray()) << "'Array'";
        QTest::newRow("object") << QJsonValue(QJsonObject()) << "'Object'";
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << "'Undefined'";
    }
    void jsonType()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromLatin1(JsonPlog::jsonType(value)), expected);
    }

    void staticHelpers()
    {
        LogCapture log;
        // The static helpers need no collector and log at once. A null type shortens the message
        // just as in the member functions.
        JsonPlog::printTypeError("gain", QJsonValue("x"), "int", c_Loc);
        JsonPlog::printMissingKeyError("k", QString(), c_Loc);
        QCOMPARE(severityLines(log),
                 (QStringList{"E|" + c_P + "Invalid type of 'gain' = 'x' is 'String' expected int",
                              "E|" + c_P + "Missing key 'k'"}));
    }

    void printDocument()
    {
        LogCapture log;
        const QJsonObject object{{"a", 1}, {"b", QJsonArray{true}}};
        JsonPlog::print(object, c_Loc);
        QStringList expected;
        // The indented text ends with a newline, so split() yields an empty last piece, which
        // isn't expected as a record.
        for (const QByteArray& line : QJsonDocument(object).toJson(QJsonDocument::Indented).split('\n'))
            if (!line.isEmpty())
                expected << "I|" + c_P + QString::fromUtf8(line);
        // Guards the comparison below: if the loop had produced nothing, two empty lists would
        // compare equal.
        QCOMPARE(expected.size(), 6); // "{", "a", "b": [, true, ], "}"
        QCOMPARE(severityLines(log), expected);

        log.clear();
        JsonPlog::print(QJsonValue(object), c_Loc);
        QCOMPARE(severityLines(log), expected);

        log.clear();
        JsonPlog::print(QJsonValue(QJsonArray{1}), c_Loc);
        JsonPlog::print(QJsonDocument(), c_Loc);
        // The two calls together log this one line, and it has no location prefix although c_Loc
        // was passed.
        QCOMPARE(severityLines(log), QStringList{"E|Not a json object!"});
    }

    // Below the logger's threshold nothing is formed and nothing is lost.
    void thresholdFilters()
    {
        LogCapture log;
        qlog::get()->setMaxSeverity(qlog::warning);
        JsonPlog plog("f");
        plog.pushInfo("i", c_Loc);
        plog.print();
        JsonPlog::print(QJsonObject{{"a", 1}}, c_Loc);
        // Restored before the checks, because a failing QCOMPARE leaves the function at once.
        qlog::get()->setMaxSeverity(qlog::verbose);
        QCOMPARE(log.count(), 0);
        QCOMPARE(plog.getInfoCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TstJsonPlog)
#include "tst_jsonplog.moc"
