// The device variant read from the boot environment: the plain key names
// it, anything else (missing, unknown, several keys) falls back to LITE
// with an error that names the caller's place.
#include "LogCapture.h"
#include "TestRoot.h"

#include "models/BaseModel.h"

#include <QTest>

// Runs the model lookup against a fake fw_printenv whose shell body comes from the data table, so
// each row plays one answer of the boot environment. The test function puts the script into a
// fresh test root, makes the lookup and compares the model. It then checks the captured errors:
// none at all for a good key, otherwise a last one that ends in the row's text and names the
// calling place.
class TestBaseModel : public QObject {
    Q_OBJECT

private slots:
    void modelIdFromBootEnvironment_data();
    void modelIdFromBootEnvironment();
};

void TestBaseModel::modelIdFromBootEnvironment_data()
{
    QTest::addColumn<QByteArray>("tool"); // the fake fw_printenv's body
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("error"); // "" for none
    QTest::newRow("PRO") << QByteArray("echo model_id=PRO") << int(BaseModel::PRO) << QString();
    QTest::newRow("LITE") << QByteArray("echo model_id=LITE") << int(BaseModel::LITE) << QString();
    // The tool fails as a whole here: a message on stderr, nothing on stdout and exit code 1.
    QTest::newRow("not set") << QByteArray("echo '## Error: \"model_id\" not defined' >&2; exit 1")
                             << int(BaseModel::LITE)
                             << "Failed to get model ID from u-boot environment, default to LITE";
    // A key without a value gives the same error as a missing one, not the "Invalid model ID" one.
    QTest::newRow("empty") << QByteArray("echo model_id=") << int(BaseModel::LITE)
                           << "Failed to get model ID from u-boot environment, default to LITE";
    QTest::newRow("unknown") << QByteArray("echo model_id=MAX") << int(BaseModel::LITE)
                             << "Invalid model ID MAX default to LITE";
    QTest::newRow("lower case") << QByteArray("echo model_id=pro") << int(BaseModel::LITE)
                                << "Invalid model ID pro default to LITE";
    // The inner quotes keep the shell from reading | as a pipe.
    QTest::newRow("two keys") << QByteArray("echo 'model_id=LITE|PRO'") << int(BaseModel::LITE)
                              << "Invalid model ID LITE|PRO default to LITE";
    QTest::newRow("number") << QByteArray("echo model_id=1") << int(BaseModel::LITE)
                            << "Invalid model ID 1 default to LITE";
}

void TestBaseModel::modelIdFromBootEnvironment()
{
    QFETCH(QByteArray, tool);
    QFETCH(int, model);
    QFETCH(QString, error);
    TestRoot root;
    QVERIFY(root.isValid());
    root.addFakeScript("fw_printenv", tool);
    LogCapture log;
    // Holds the place of the lookup, so the call must stay directly below; even a blank between
    // them makes the place check fail.
    const int line = __LINE__ + 1;
    QCOMPARE(int(BaseModel::getBaseModelId()), model);
    const QStringList errors = log.messagesAt(qlog::error);
    if (error.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
        return;
    }
    // The failing tool is reported by the runner before.
    QVERIFY(!errors.isEmpty());
    const QString last = errors.last();
    QVERIFY2(last.startsWith("Invoked from ["), qPrintable(last));
    // The closing bracket ends the number, so 18 can't match a reported 180.
    QVERIFY2(last.contains(QStringLiteral("tst_basemodel.cpp:%1]").arg(line)), qPrintable(last));
    QVERIFY2(last.endsWith(error), qPrintable(last));
}

QTEST_GUILESS_MAIN(TestBaseModel)
#include "tst_basemodel.moc"
