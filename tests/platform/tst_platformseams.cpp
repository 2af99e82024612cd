// The seams below the next subsystems: sysfs attributes, on plain files
// below the root and on the simulated board.
#include "TestRoot.h"

#include "platform/DeviceIo.h"
#include "platform/SysfsAttribute.h"
#include "simboard/SimBoard.h"
#include "simboard/SimQueueDevice.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace quellmar;
using namespace quellmar::sim;

class TestPlatformSeams : public QObject {
    Q_OBJECT

private slots:
    void attributeReadAndWrite();
    void attributeErrorsCarryErrno_data();
    void attributeErrorsCarryErrno();
    void simulatedAttributeFaults();
};

void TestPlatformSeams::attributeReadAndWrite()
{
    TestRoot root;
    root.writeFile("/sys/class/power_supply/BAT0/capacity", "87\n");
    AttributeResult r = readAttribute("/sys/class/power_supply/BAT0/capacity");
    QVERIFY(r.ok());
    QCOMPARE(r.value, std::string("87"));
    QVERIFY(r.errorText.empty());

    // Only one trailing newline goes; inner ones and spaces stay.
    root.writeFile("/sys/x/lines", "a b\nc\n\n");
    QCOMPARE(readAttribute("/sys/x/lines").value, std::string("a b\nc\n"));
    root.writeFile("/sys/x/empty", "");
    r = readAttribute("/sys/x/empty");
    QVERIFY(r.ok());
    QCOMPARE(r.value, std::string());
    // A longer file is cut at the attribute page.
    root.writeFile("/sys/x/big", QByteArray(5000, 'x'));
    QCOMPARE(readAttribute("/sys/x/big").value.size(), size_t(4096));

    root.writeFile("/sys/class/leds/kbd/brightness", "0\n");
    r = writeAttribute("/sys/class/leds/kbd/brightness", "255");
    QVERIFY(r.ok());
    // Written as given, from the start, without a newline.
    QCOMPARE(root.readFile("/sys/class/leds/kbd/brightness"), QByteArray("255"));
}

void TestPlatformSeams::attributeErrorsCarryErrno_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("read missing") << false << "/sys/none/value" << ENOENT
                                  << "open /sys/none/value: No such file or directory";
    QTest::newRow("write missing") << true << "/sys/none/value" << ENOENT
                                   << "open /sys/none/value: No such file or directory";
    QTest::newRow("read a directory") << false << "/sys/dir" << EISDIR << "read /sys/dir: Is a directory";
    QTest::newRow("write a directory") << true << "/sys/dir" << EISDIR << "open /sys/dir: Is a directory";
}

void TestPlatformSeams::attributeErrorsCarryErrno()
{
    QFETCH(bool, write);
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QString, text);
    TestRoot root;
    QVERIFY(QDir().mkpath(root.file("/sys/dir")));
    const AttributeResult r = write ? writeAttribute(path.toStdString(), "1") : readAttribute(path.toStdString());
    QVERIFY(!r.ok());
    QCOMPARE(r.error, error);
    QCOMPARE(QString::fromStdString(r.errorText), text);
    QVERIFY(r.value.empty());
    // The device path is reported, never the root it was resolved below.
    QVERIFY(!r.errorText.empty() && r.errorText.find(root.path().toStdString()) == std::string::npos);
}

// An attribute the board simulates: the one-shot faults of every simulated
// file reach the helper's error, and a short store is an error.
void TestPlatformSeams::simulatedAttributeFaults()
{
    TestRoot root;
    SimBoard board;
    auto attribute = std::make_shared<SimQueueDevice>("/sys/class/gpio/export");
    board.addDevice(attribute);
    board.install();

    attribute->failNext(SimOp::Write, EBUSY);
    AttributeResult r = writeAttribute("/sys/class/gpio/export", "80");
    QCOMPARE(r.error, EBUSY);
    QCOMPARE(r.errorText, std::string("write /sys/class/gpio/export: Device or resource busy"));
    attribute->shortenNext(SimOp::Write, 1);
    r = writeAttribute("/sys/class/gpio/export", "80");
    QCOMPARE(r.error, EIO);
    QVERIFY(writeAttribute("/sys/class/gpio/export", "85").ok());
    QCOMPARE(attribute->written(), std::string("885"));
    // No file was left open by the failures.
    QCOMPARE(board.openFileCount(), size_t(0));

    attribute->failNext(SimOp::Read, ENODEV);
    r = readAttribute("/sys/class/gpio/export");
    QCOMPARE(r.error, ENODEV);
    QCOMPARE(r.errorText, std::string("read /sys/class/gpio/export: No such device"));
    QCOMPARE(board.openFileCount(), size_t(0));
    board.uninstall();
}

QTEST_GUILESS_MAIN(TestPlatformSeams)
#include "tst_platformseams.moc"
