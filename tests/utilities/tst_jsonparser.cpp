#include "LogCapture.h"
#include "utilities/JsonArrayParser.h"
#include "utilities/JsonObjectParser.h"

#include "core/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QJsonValue parseValue(const QByteArray& text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// The text after the location prefix of every recorded error.
QStringList errorTexts(const JsonPlog& plog)
{
    QStringList out;
    const QString all = plog.getMessages();
    if (all.isNull())
        return out;
    for (const QString& line : all.split('\n'))
        out << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return out;
}

} // namespace

class TstJsonParser : public QObject {
    Q_OBJECT

private slots:
    // int and float go through Qt's variant conversion; the result is stored
    // even when the conversion fails.
    void numberConversion_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<double>("out");
        QTest::addColumn<QString>("actual"); // JSON type named in the error; null: accepted
        QTest::newRow("int from 2.4") << QByteArray("2.4") << false << 2.0 << QString();
        QTest::newRow("int from 2.6") << QByteArray("2.6") << false << 3.0 << QString();
        QTest::newRow("int from true") << QByteArray("true") << false << 1.0 << QString();
        QTest::newRow("int from \"12\"") << QByteArray("\"12\"") << false << 12.0 << QString();
        QTest::newRow("int from \"abc\"") << QByteArray("\"abc\"") << false << 0.0 << "'String'";
        QTest::newRow("int from null") << QByteArray("null") << false << 0.0 << "'Null'";
        QTest::newRow("int from array") << QByteArray("[1]") << false << 0.0 << "'Array'";
        QTest::newRow("float from \"1.5\"") << QByteArray("\"1.5\"") << true << 1.5 << QString();
        QTest::newRow("float from -0.25") << QByteArray("-0.25") << true << -0.25 << QString();
        QTest::newRow("float from object") << QByteArray("{}") << true << 0.0 << "'Object'";
    }
    void numberConversion()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isFloat);
        QFETCH(double, out);
        QFETCH(QString, actual);
        const bool ok = actual.isNull();
        const QJsonObject object{{"v", parseValue(json)}};
        JsonPlog plog;
        JsonObjectParser parser(object, &plog);
        JsonArrayParser array(QJsonArray{parseValue(json)}, &plog);
        // 77 shows that a failed conversion overwrites the output with 0.
        if (isFloat) {
            float value = 77, element = 77;
            QCOMPARE(parser.get("v", value), ok);
            QCOMPARE(array.get(0, element), ok);
            QCOMPARE(double(value), out);
            QCOMPARE(double(element), out);
        } else {
            int value = 77, element = 77;
            QCOMPARE(parser.get("v", value), ok);
            QCOMPARE(array.get(0, element), ok);
            QCOMPARE(double(value), out);
            QCOMPARE(double(element), out);
        }
        const QString type = isFloat ? "float" : "int";
        QStringList expected;
        if (!ok)
            expected << QString("Wrong type of 'v': is %1 expected %2").arg(actual, type)
                     << QString("Wrong type of the 0. element: is %1 expected %2").arg(actual, type);
        QCOMPARE(errorTexts(plog), expected);
    }

    // The other targets demand the exact JSON type and leave the output alone
    // otherwise.
    void strictTypes_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("double from 3") << "double" << QByteArray("3") << QString();
        QTest::newRow("double from \"3\"") << "double" << QByteArray("\"3\"") << "is 'String' expected double";
        QTest::newRow("bool from true") << "bool" << QByteArray("true") << QString();
        QTest::newRow("bool from 1") << "bool" << QByteArray("1") << "is 'Double' expected bool";
        QTest::newRow("string from \"s\"") << "string" << QByteArray("\"s\"") << QString();
        QTest::newRow("string from 5") << "string" << QByteArray("5") << "is 'Double' expected string";
        QTest::newRow("object from {}") << "object" << QByteArray("{\"x\":1}") << QString();
        QTest::newRow("object from []") << "object" << QByteArray("[]") << "is 'Array' expected object";
        QTest::newRow("array from []") << "array" << QByteArray("[1]") << QString();
        QTest::newRow("array from null") << "array" << QByteArray("null") << "is 'Null' expected array";
    }
    void strictTypes()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const QJsonValue value = parseValue(json);
        const bool ok = error.isNull();
        JsonPlog plog;
        JsonObjectParser parser("probe", QJsonObject{{"v", value}}, &plog);
        JsonArrayParser array("gains", QJsonArray{value}, &plog);
        const QJsonObject sentinelObject{{"keep", true}};
        const QJsonArray sentinelArray{"keep"};
        for (int pass = 0; pass < 2; ++pass) {
            const bool fromArray = pass == 1;
            bool result = false;
            if (target == "double") {
                double out = -1;
                result = fromArray ? array.get(0, out) : parser.get("v", out);
                QCOMPARE(out, ok ? value.toDouble() : -1.0);
            } else if (target == "bool") {
                bool out = false;
                result = fromArray ? array.get(0, out) : parser.get("v", out);
                QCOMPARE(out, ok);
            } else if (target == "string") {
                QString out = "keep";
                result = fromArray ? array.get(0, out) : parser.get("v", out);
                QCOMPARE(out, ok ? value.toString() : QString("keep"));
            } else if (target == "object") {
                QJsonObject out = sentinelObject;
                result = fromArray ? array.get(0, out) : parser.get("v", out);
                QCOMPARE(out, ok ? value.toObject() : sentinelObject);
                JsonObjectParser sub("keep", sentinelObject, nullptr);
                QCOMPARE(fromArray ? array.get(0, sub) : parser.get("v", sub), ok);
                QCOMPARE(sub.getJson(), ok ? value.toObject() : sentinelObject);
            } else {
                QJsonArray out = sentinelArray;
                result = fromArray ? array.get(0, out) : parser.get("v", out);
                QCOMPARE(out, ok ? value.toArray() : sentinelArray);
                JsonArrayParser sub("keep", sentinelArray, nullptr);
                QCOMPARE(fromArray ? array.get(0, sub) : parser.get("v", sub), ok);
                QCOMPARE(sub.getArray(), ok ? value.toArray() : sentinelArray);
            }
            QCOMPARE(result, ok);
        }
        QStringList expected;
        if (!ok) {
            const int perPass = (target == "object" || target == "array") ? 2 : 1;
            for (int i = 0; i < perPass; ++i)
                expected << "Wrong type of 'v' in probe: " + error;
            for (int i = 0; i < perPass; ++i)
                expected << "Wrong type of gains[0]: " + error;
        }
        QCOMPARE(errorTexts(plog), expected);
    }

    void missingKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("optional");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unnamed required") << QString() << false << QStringList{"Missing key 'depth' of type int"};
        QTest::newRow("named required") << "probe" << false
                                        << QStringList{"Json object probe is missing key 'depth' of type int"};
        QTest::newRow("optional") << "probe" << true << QStringList();
    }
    void missingKey()
    {
        QFETCH(QString, name);
        QFETCH(bool, optional);
        QFETCH(QStringList, expected);
        JsonPlog plog;
        JsonObjectParser parser(name, QJsonObject{{"other", 1}}, &plog);
        int out = 5;
        QVERIFY(!parser.get("depth", out, optional));
        QCOMPARE(out, 5);
        QCOMPARE(errorTexts(plog), expected);
        QVERIFY(!parser.contains("depth"));
        QCOMPARE(plog.getErrorCount(), expected.size()); // plain contains records nothing
    }

    // The recorded position is the caller's line, not one inside the parser.
    void errorNamesCaller()
    {
        JsonPlog plog;
        JsonObjectParser parser(QJsonObject{{"v", "x"}}, &plog);
        bool flag = false;
        const int line = __LINE__ + 1;
        parser.get("v", flag);
        QCOMPARE(plog.getMessages(),
                 QStringLiteral("[tst_jsonparser::errorNamesCaller@%1] Wrong type of 'v': is 'String' expected bool")
                     .arg(line));
    }

    void nestedNamesShareCollector()
    {
        JsonPlog plog;
        const QJsonObject root = QJsonDocument::fromJson(R"({"probe": {"gains": [1, 2, {"x": 1}, [true]]}})").object();
        JsonObjectParser parser("file", root, &plog);
        JsonObjectParser probe;
        QVERIFY(parser.get("probe", probe));
        QCOMPARE(probe.getName(), QString("probe"));
        QCOMPARE(probe.getLogger(), &plog);

        JsonArrayParser gains;
        QVERIFY(probe.get("gains", gains));
        QCOMPARE(gains.getName(), QString("gains")); // key alone, no parent prefix
        JsonObjectParser element;
        QVERIFY(gains.get(2, element));
        QCOMPARE(element.getName(), QString("gains[2]"));
        JsonArrayParser inner;
        QVERIFY(gains.get(3, inner));
        QCOMPARE(inner.getName(), QString("gains[3]"));

        JsonArrayParser unnamed(gains.getArray(), &plog);
        QVERIFY(unnamed.get(2, element));
        QCOMPARE(element.getName(), QString("2"));

        int missing = 0;
        QVERIFY(!element.get("y", missing));
        QCOMPARE(errorTexts(plog), QStringList{"Json object 2 is missing key 'y' of type int"});
    }

    void range_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("error");
        QTest::newRow("first") << "g" << 3 << 0 << QString();
        QTest::newRow("last") << "g" << 3 << 2 << QString();
        QTest::newRow("minus one") << "g" << 3 << -1 << "g[-1] is out of range 0..2";
        QTest::newRow("count") << "g" << 3 << 3 << "g[3] is out of range 0..2";
        QTest::newRow("empty named") << "g" << 0 << 0 << "g[0] is out of range 0..-1";
        QTest::newRow("unnamed") << QString() << 3 << 3 << "index 3 is out of range 0..2";
    }
    void range()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, index);
        QFETCH(QString, error);
        QJsonArray values;
        for (int i = 0; i < size; ++i)
            values << i;
        JsonPlog plog;
        JsonArrayParser array(name, values, &plog);
        QCOMPARE(array.checkRange(index), error.isNull());
        int out = 99;
        QCOMPARE(array.get(index, out), error.isNull());
        QCOMPARE(out, error.isNull() ? index : 99);
        QCOMPARE(array.toString(index).isNull(), !error.isNull());
        QStringList expected;
        if (!error.isNull())
            expected << error << error << error;
        QCOMPARE(errorTexts(plog), expected);
    }

    void arrayTexts()
    {
        JsonPlog plog;
        QCOMPARE(JsonArrayParser(QJsonArray(), &plog).toString(','), QString(""));
        JsonArrayParser mixed(QJsonArray{1, "a", true, 2.5}, &plog);
        QCOMPARE(mixed.toString(','), QString("1,a,true,2.5"));
        QCOMPARE(mixed.toString(1), QString("a"));
        QCOMPARE(mixed.count(), 4);
        QCOMPARE(mixed[1], QJsonValue("a"));
        QCOMPARE(mixed[9].type(), QJsonValue::Undefined); // unchecked, no message
        QCOMPARE(plog.getErrorCount(), 0);

        QString s;
        QVERIFY(!mixed.get(0, s));
        QCOMPARE(errorTexts(plog), QStringList{"Wrong type of the 0. element: is 'Double' expected string"});
    }

    // Without a collector the getters still refuse, and nothing is recorded
    // anywhere (there is nowhere to record to).
    void withoutCollector()
    {
        JsonObjectParser none;
        int i = 3;
        QVERIFY(!none.get("k", i));
        QCOMPARE(i, 3);
        QVERIFY(none.keys().isEmpty());
        JsonObjectParser typed(QJsonObject{{"k", "x"}}, nullptr);
        QVERIFY(!typed.get("k", i));
        QCOMPARE(i, 0);
        JsonArrayParser array;
        QVERIFY(!array.get(0, i));
        QVERIFY(array.toString(0).isNull());
    }

    void copyAndRemove()
    {
        JsonPlog plog;
        JsonObjectParser parser("p", QJsonObject{{"a", 1}, {"b", 2}}, &plog);
        JsonObjectParser copy = parser;
        copy.remove("a");
        QCOMPARE(copy.keys(), QStringList{"b"});
        QCOMPARE(parser.keys(), (QStringList{"a", "b"})); // the original keeps its data
        int out = 0;
        QVERIFY(!copy.get("a", out));
        QCOMPARE(copy.getLogger(), &plog);
        QCOMPARE(errorTexts(plog), QStringList{"Json object p is missing key 'a' of type int"});
    }

    void printObject()
    {
        LogCapture capture;
        JsonObjectParser(QJsonObject{{"a", 1}}, nullptr).printObject();
        const QStringList messages = capture.messages();
        QCOMPARE(messages.size(), 3);
        for (const QString& m : messages)
            QVERIFY2(m.startsWith("[JsonParser::printObject@"), qPrintable(m));
        QVERIFY(messages.at(1).endsWith("] " + QStringLiteral("    \"a\": 1")));
        QCOMPARE(capture.records().at(0).severity, qlog::info);
    }
};

QTEST_GUILESS_MAIN(TstJsonParser)
#include "tst_jsonparser.moc"
