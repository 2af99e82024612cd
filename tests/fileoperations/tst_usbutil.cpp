// The devices on the USB bus as the stick utilities and the AI
// accelerator's runtime see them: one scan of sysfs below the root, where
// the devices are links to their folders, interfaces sit beside them and a
// device may show an empty attribute.
#include "TestRoot.h"

#include "coral/EdgeTpu.h"
#include "fileoperations/UsbUtil.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestUsbUtil : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_Root.reset(); }
    void findsEachIdOnce_data();
    void findsEachIdOnce();
    void deviceIdsAndTheHub();
    void acceleratorFoundByTheSameScan();

private:
    void addDevice(const QString& name, const QByteArray& vendor, const QByteArray& product);
    std::unique_ptr<TestRoot> m_Root;
};

// A device folder below /sys/devices and its link in /sys/bus/usb/devices,
// as the kernel lays them out.
void TestUsbUtil::addDevice(const QString& name, const QByteArray& vendor, const QByteArray& product)
{
    const QString folder = "/sys/devices/platform/usb/" + name;
    m_Root->writeFile(folder + "/idVendor", vendor);
    m_Root->writeFile(folder + "/idProduct", product);
    QDir().mkpath(m_Root->file("/sys/bus/usb/devices"));
    QVERIFY(QFile::link("../../../devices/platform/usb/" + name, m_Root->file("/sys/bus/usb/devices/" + name)));
}

void TestUsbUtil::init()
{
    m_Root = std::make_unique<TestRoot>();
    addDevice("usb1", "1d6b\n", "0002\n");
    addDevice("usb2", "1d6b\n", "0002\n");
    addDevice("1-1", "0424\n", "3803\n");
    addDevice("1-1.2", "18d1\n", "9302\n");
    // An interface of the hub: not a device, whatever it shows.
    addDevice("1-1:1.0", "abcd\n", "0001\n");
    // A device whose product attribute is empty has no identity.
    addDevice("1-1.3", "1a6e\n", "");
}

void TestUsbUtil::findsEachIdOnce_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("second of two present")
        << QStringList{"1a6e:089a", "18d1:9302"} << QStringList() << 1 << QStringList{"18d1:9302"};
    QTest::newRow("already collected") << QStringList{"1a6e:089a", "18d1:9302"} << QStringList{"18d1:9302"} << 0
                                       << QStringList{"18d1:9302"};
    QTest::newRow("on two devices, counted once")
        << QStringList{"1d6b:0002", "0424:3803"} << QStringList() << 2 << QStringList{"1d6b:0002", "0424:3803"};
    QTest::newRow("asked twice") << QStringList{"0424:3803", "0424:3803"} << QStringList() << 1
                                 << QStringList{"0424:3803"};
    QTest::newRow("interface is no device") << QStringList{"abcd:0001"} << QStringList() << 0 << QStringList();
    QTest::newRow("empty product") << QStringList{"1a6e:", "1a6e:089a"} << QStringList() << 0 << QStringList();
    QTest::newRow("exact case") << QStringList{"18D1:9302"} << QStringList() << 0 << QStringList();
}

void TestUsbUtil::findsEachIdOnce()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, before);
    QFETCH(int, count);
    QFETCH(QStringList, after);
    QStringList found = before;
    QCOMPARE(UsbUtil::findUsbIdsOnBus(ids, &found), count);
    QCOMPARE(found, after);
    // Without a list: the distinct ids asked for that are on the bus.
    QCOMPARE(UsbUtil::findUsbIdsOnBus(ids), after.size());
}

void TestUsbUtil::deviceIdsAndTheHub()
{
    QCOMPARE(UsbUtil::readUsbDeviceId("/sys/bus/usb/devices/1-1"), QString("0424:3803"));
    QVERIFY(UsbUtil::readUsbDeviceId("/sys/bus/usb/devices/1-1.3").isNull());
    QVERIFY(UsbUtil::readUsbDeviceId("/sys/bus/usb/devices/9-9").isNull());
    QVERIFY(UsbUtil::isHubOnBus());
    QVERIFY(QFile::remove(m_Root->file("/sys/bus/usb/devices/1-1")));
    QVERIFY(!UsbUtil::isHubOnBus());
    // No bus at all.
    QVERIFY(QDir(m_Root->file("/sys/bus/usb")).removeRecursively());
    QCOMPARE(UsbUtil::findUsbIdsOnBus({"1d6b:0002"}), 0);
}

void TestUsbUtil::acceleratorFoundByTheSameScan()
{
    // The process's manager is the USB one.
    EdgeTpuManager& manager = *EdgeTpuManager::Instance();
    const QVector<EdgeTpuManager::DeviceEnumerationRecord> records = manager.EnumerateEdgeTpu();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].type, EdgeTpuManager::ApexUsb);
    QCOMPARE(records[0].path, QString("/sys/bus/usb/devices/1-1.2"));
    // The boot identity is the accelerator before its firmware runs: no Edge TPU yet.
    QVERIFY(QFile::remove(m_Root->file("/sys/bus/usb/devices/1-1.2")));
    addDevice("1-1.2", "1a6e\n", "089a\n");
    QVERIFY(manager.EnumerateEdgeTpu().isEmpty());
    QCOMPARE(UsbUtil::findUsbIdsOnBus({"1a6e:089a"}), 1);
}

QTEST_MAIN(TestUsbUtil)
#include "tst_usbutil.moc"
