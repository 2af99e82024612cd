// Whole numbers from JSON: the range is checked before any conversion, so a
// number far outside it (1e300, 2^63) is refused instead of converted with
// undefined behaviour; fractions are refused or cut towards zero.
#include "utilities/JsonNumber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>
#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)

class TestJsonNumber : public QObject {
    Q_OBJECT

private slots:
    void integral_data();
    void integral();
};

void TestJsonNumber::integral_data()
{
    constexpr qint64 c_Max = std::numeric_limits<qint64>::max();
    constexpr qint64 c_Min = std::numeric_limits<qint64>::min();
    QTest::addColumn<QByteArray>("json"); // the value of "v"
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<std::optional<qint64>>("expected");
    const std::optional<qint64> none;
    QTest::newRow("whole") << QByteArray("30") << qint64(0) << qint64(100) << false << std::optional<qint64>(30);
    QTest::newRow("written with a point")
        << QByteArray("30.0") << qint64(0) << qint64(100) << false << std::optional<qint64>(30);
    QTest::newRow("lowest") << QByteArray("-5") << qint64(-5) << qint64(5) << false << std::optional<qint64>(-5);
    QTest::newRow("below") << QByteArray("-6") << qint64(-5) << qint64(5) << false << none;
    QTest::newRow("above") << QByteArray("6") << qint64(-5) << qint64(5) << false << none;
    QTest::newRow("fraction") << QByteArray("2.5") << qint64(0) << qint64(100) << false << none;
    QTest::newRow("fraction cut") << QByteArray("1.9") << qint64(1) << qint64(100) << true << std::optional<qint64>(1);
    QTest::newRow("negative cut to zero")
        << QByteArray("-0.5") << qint64(0) << qint64(100) << true << std::optional<qint64>(0);
    QTest::newRow("far above") << QByteArray("1e300") << c_Min << c_Max << false << none;
    QTest::newRow("far below") << QByteArray("-1e300") << c_Min << c_Max << true << none;
    QTest::newRow("two to the 63") << QByteArray("9223372036854775808") << c_Min << c_Max << false << none;
    QTest::newRow("minus two to the 63") << QByteArray("-9223372036854775808") << c_Min << c_Max << false
                                         << std::optional<qint64>(c_Min);
    QTest::newRow("largest below 2^63") << QByteArray("9223372036854774784") << c_Min << c_Max << false
                                        << std::optional<qint64>(9223372036854774784LL);
    QTest::newRow("text") << QByteArray("\"30\"") << qint64(0) << qint64(100) << false << none;
    QTest::newRow("boolean") << QByteArray("true") << qint64(0) << qint64(100) << false << none;
    QTest::newRow("null") << QByteArray("null") << qint64(0) << qint64(100) << false << none;
    QTest::newRow("array") << QByteArray("[1]") << qint64(0) << qint64(100) << false << none;
}

void TestJsonNumber::integral()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(bool, cut);
    QFETCH(std::optional<qint64>, expected);
    const QJsonDocument document = QJsonDocument::fromJson("{\"v\":" + json + "}");
    QVERIFY(document.isObject());
    const std::optional<qint64> got = JsonNumber::integral(
        document.object().value("v"), min, max, cut ? JsonNumber::Fraction::TowardZero : JsonNumber::Fraction::Refuse);
    QCOMPARE(got.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*got, *expected);
}

QTEST_GUILESS_MAIN(TestJsonNumber)
#include "tst_jsonnumber.moc"
