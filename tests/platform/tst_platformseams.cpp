// The seams below the next subsystems: sysfs attributes, GPIO lines and
// netlink sockets, each on the simulated board and, where this machine
// allows it without hardware, in its production form.
#include "TestRoot.h"

#include "gpiod/GpiodGpio.h"
#include "platform/DeviceIo.h"
#include "platform/Gpio.h"
#include "platform/Netlink.h"
#include "platform/SysfsAttribute.h"
#include "simboard/SimBoard.h"
#include "simboard/SimQueueDevice.h"

#include <QFile>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quellmar;
using namespace quellmar::sim;

namespace {

constexpr unsigned c_ButtonLine = 80;
constexpr unsigned c_LidLine = 85;

// True when fd polls readable within timeoutMs.
bool readable(int fd, int timeoutMs = 0)
{
    struct pollfd p {
        fd, POLLIN | POLLPRI, 0
    };
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// Whether the thread sits in poll now: the kernel names the system call a
// blocked thread is in.
bool inPoll(pid_t thread)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const long number = file.readAll().split(' ').value(0).toLong();
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

} // namespace

class TestPlatformSeams : public QObject {
    Q_OBJECT

private slots:
    void attributeReadAndWrite();
    void attributeErrorsCarryErrno_data();
    void attributeErrorsCarryErrno();
    void simulatedAttributeFaults();

    void gpioChipsAndLines();
    void gpioEdgesReachTheEventDescriptor();
    void gpioLevelReadsAndOutputs();
    void gpioFaultsOnEachStep();
    void gpioProductionFormResolvesBelowRoot();

    void netlinkUeventsReachBoundSockets();
    void netlinkLinkMessageIsWellFormed();
    void netlinkFaultsAndNotifier();
    void netlinkProductionSockets();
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

void TestPlatformSeams::gpioChipsAndLines()
{
    SimBoard board;
    SimGpioChip& chip1 = board.gpio().addChip(c_GpioChip1Node);
    board.install();
    QCOMPARE(&gpio(), static_cast<Gpio*>(&board.gpio()));

    errno = 0;
    QVERIFY(!gpio().openChip("/dev/gpiochip7"));
    QCOMPARE(errno, ENOENT);
    std::unique_ptr<GpioChip> chip = gpio().openChip(c_GpioChip1Node);
    QVERIFY(chip);
    QVERIFY(!chip->line(c_SimGpioChipLines));
    QCOMPARE(errno, EINVAL);

    std::unique_ptr<GpioLine> button = chip->line(c_ButtonLine);
    QVERIFY(button);
    QCOMPARE(button->offset(), c_ButtonLine);
    QVERIFY(!button->isRequested());
    QCOMPARE(button->eventFd(), -1);
    QVERIFY(button->requestBothEdgesEvents("power-button"));
    QVERIFY(button->isRequested());
    QCOMPARE(chip1.consumer(c_ButtonLine), std::string("power-button"));
    // Held: a second request of the same line, from any handle, is refused.
    std::unique_ptr<GpioLine> again = chip->line(c_ButtonLine);
    QVERIFY(!again->requestInput("other"));
    QCOMPARE(errno, EBUSY);
    QVERIFY(!button->requestInput("power-button"));
    QCOMPARE(errno, EBUSY);
    // Other lines are free.
    QVERIFY(chip->line(c_LidLine)->requestInput("lid-sensor"));

    button->release();
    QVERIFY(!button->isRequested());
    QCOMPARE(chip1.consumer(c_ButtonLine), std::string());
    QCOMPARE(button->eventFd(), -1);
    QVERIFY(again->requestInput("other"));
    // A line handle that goes releases its request.
    again.reset();
    QCOMPARE(chip1.consumer(c_ButtonLine), std::string());
    board.uninstall();
    QVERIFY(&gpio() != static_cast<Gpio*>(&board.gpio()));
}

void TestPlatformSeams::gpioEdgesReachTheEventDescriptor()
{
    SimBoard board;
    SimGpioChip& chip1 = board.gpio().addChip(c_GpioChip1Node);
    std::unique_ptr<GpioChip> chip = board.gpio().openChip(c_GpioChip1Node);
    std::unique_ptr<GpioLine> button = chip->line(c_ButtonLine);

    // Nobody watches: an edge is lost, as in the kernel.
    chip1.setLevel(c_ButtonLine, 0);
    chip1.setLevel(c_ButtonLine, 1);
    QVERIFY(button->requestBothEdgesEvents("power-button"));
    const int fd = button->eventFd();
    QVERIFY(fd >= 0);
    QVERIFY(!readable(fd));

    // A press, a release; a level set twice is one edge.
    chip1.setLevel(c_ButtonLine, 0);
    chip1.setLevel(c_ButtonLine, 0);
    QVERIFY(readable(fd));
    chip1.pushEdge(c_ButtonLine, GpioEdge::Rising, 1234567890123);
    QCOMPARE(chip1.pendingEdges(c_ButtonLine), 2);
    GpioEvent event;
    QVERIFY(button->readEvent(event));
    QCOMPARE(event.edge, GpioEdge::Falling);
    QVERIFY(event.timestampNs > 0);
    QVERIFY(button->readEvent(event));
    QCOMPARE(event.edge, GpioEdge::Rising);
    QCOMPARE(event.timestampNs, int64_t(1234567890123));
    QCOMPARE(chip1.level(c_ButtonLine), 1);
    QVERIFY(!readable(fd));
    QVERIFY(!button->readEvent(event));
    QCOMPARE(errno, EAGAIN);

    // Released with edges waiting: they are discarded, the next request
    // starts empty on a new descriptor.
    chip1.pushEdge(c_ButtonLine, GpioEdge::Falling);
    button->release();
    QCOMPARE(chip1.pendingEdges(c_ButtonLine), 0);
    QVERIFY(button->requestBothEdgesEvents("power-button"));
    QVERIFY(!readable(button->eventFd()));

    // A waiter in poll on another thread wakes on the edge.
    std::atomic<bool> woke{false};
    std::atomic<pid_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = pid_t(::syscall(SYS_gettid));
        woke = readable(button->eventFd(), 10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(waiterId != 0 && inPoll(waiterId), 30000);
    chip1.setLevel(c_ButtonLine, 1); // the level is already 0 after the falling edge
    waiter.join();
    QVERIFY(woke);
}

// The lid monitor's read: request as an input, read the level, release.
void TestPlatformSeams::gpioLevelReadsAndOutputs()
{
    SimBoard board;
    SimGpioChip& chip1 = board.gpio().addChip(c_GpioChip1Node);
    std::unique_ptr<GpioChip> chip = board.gpio().openChip(c_GpioChip1Node);
    std::unique_ptr<GpioLine> lid = chip->line(c_LidLine);
    QCOMPARE(lid->value(), -1); // not requested
    QCOMPARE(errno, EPERM);
    QVERIFY(lid->requestInput("lid-sensor"));
    QCOMPARE(lid->value(), 1); // closed at power-on
    chip1.setLevel(c_LidLine, 0);
    QCOMPARE(lid->value(), 0);
    QVERIFY(!lid->setValue(1)); // an input
    QCOMPARE(errno, EPERM);
    lid->release();
    QCOMPARE(chip1.requestCount(c_LidLine), 1);

    std::unique_ptr<GpioLine> led = chip->line(3);
    QVERIFY(led->requestOutput("led", 0));
    QCOMPARE(chip1.level(3), 0);
    QVERIFY(led->setValue(1));
    QCOMPARE(led->value(), 1);
    // The outside world does not move a driven line.
    chip1.setLevel(3, 0);
    QCOMPARE(led->value(), 1);
}

void TestPlatformSeams::gpioFaultsOnEachStep()
{
    SimBoard board;
    SimGpioChip& chip1 = board.gpio().addChip(c_GpioChip1Node);
    board.gpio().failNextOpen(c_GpioChip1Node, EACCES);
    QVERIFY(!board.gpio().openChip(c_GpioChip1Node));
    QCOMPARE(errno, EACCES);
    std::unique_ptr<GpioChip> chip = board.gpio().openChip(c_GpioChip1Node);
    QVERIFY(chip);

    chip1.failNext(GpioStep::GetLine, ENODEV);
    QVERIFY(!chip->line(c_LidLine));
    QCOMPARE(errno, ENODEV);
    std::unique_ptr<GpioLine> lid = chip->line(c_LidLine);
    QVERIFY(lid);

    chip1.failNext(GpioStep::Request, EBUSY);
    QVERIFY(!lid->requestBothEdgesEvents("lid-sensor"));
    QCOMPARE(errno, EBUSY);
    QVERIFY(!lid->isRequested());
    QCOMPARE(chip1.consumer(c_LidLine), std::string());
    QVERIFY(lid->requestBothEdgesEvents("lid-sensor"));

    chip1.failNext(GpioStep::Value, EIO);
    QCOMPARE(lid->value(), -1);
    QCOMPARE(errno, EIO);
    QCOMPARE(lid->value(), 1);

    chip1.setLevel(c_LidLine, 0);
    chip1.failNext(GpioStep::ReadEvent, EIO);
    GpioEvent event;
    QVERIFY(!lid->readEvent(event));
    QCOMPARE(errno, EIO);
    // The edge is still there for the next read.
    QVERIFY(lid->readEvent(event));
    QCOMPARE(event.edge, GpioEdge::Falling);
}

// libgpiod opens the chip below the root, like every device path; this
// machine has no GPIO chip, so the answer is the one of a missing node.
void TestPlatformSeams::gpioProductionFormResolvesBelowRoot()
{
    TestRoot root;
    GpiodGpio form;
    errno = 0;
    QVERIFY(!form.openChip(c_GpioChip1Node));
    QCOMPARE(errno, ENOENT);
    // A plain file where the chip should be is not taken for one.
    root.writeFile(c_GpioChip1Node, "");
    errno = 0;
    QVERIFY(!form.openChip(c_GpioChip1Node));
    QVERIFY(errno != 0 && errno != ENOENT);

    // Without a production form registered, gpio() answers ENODEV; with
    // libgpiod's it is that one.
    QVERIFY(!gpio().openChip("/dev/gpiochip0"));
    registerGpiodGpio();
    QVERIFY(dynamic_cast<GpiodGpio*>(&gpio()));
}

void TestPlatformSeams::netlinkUeventsReachBoundSockets()
{
    SimBoard board;
    board.install();
    NetlinkSource& source = netlinkSource();
    QCOMPARE(&source, static_cast<NetlinkSource*>(&board.netlink()));

    const int usb = source.socket(NETLINK_KOBJECT_UEVENT);
    QVERIFY(usb >= 0);
    const int unbound = source.socket(NETLINK_KOBJECT_UEVENT);
    const int route = source.socket(NETLINK_ROUTE);
    QCOMPARE(source.bind(usb, 0xF), 0);
    QCOMPARE(source.bind(route, RTMGRP_LINK), 0);

    const std::string devpath = "/devices/platform/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda/sda1";
    QCOMPARE(board.netlink().sendUevent("add", devpath, "block", {"DEVNAME=sda1", "SEQNUM=3121"}), 1);
    char buffer[4096];
    const ssize_t n = source.receive(usb, buffer, sizeof buffer, MSG_DONTWAIT);
    const std::string expected = "add@" + devpath + std::string(1, '\0') + "ACTION=add" + std::string(1, '\0') +
        "DEVPATH=" + devpath + std::string(1, '\0') + "SUBSYSTEM=block" + std::string(1, '\0') + "DEVNAME=sda1" +
        std::string(1, '\0') + "SEQNUM=3121" + std::string(1, '\0');
    QCOMPARE(std::string(buffer, size_t(n)), expected);
    // The first string is what a watcher splits at "@".
    QCOMPARE(std::string(buffer), "add@" + devpath);

    // Neither the unbound socket nor the route socket got it.
    QCOMPARE(source.receive(unbound, buffer, sizeof buffer, MSG_DONTWAIT), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    QCOMPARE(source.receive(route, buffer, sizeof buffer, MSG_DONTWAIT), ssize_t(-1));

    // Messages keep their boundaries, and a short buffer cuts one.
    board.netlink().sendUevent("remove", "/devices/x/sda1", "block");
    board.netlink().sendUevent("change", "/devices/y", "power_supply");
    QCOMPARE(source.receive(usb, buffer, 6, MSG_DONTWAIT), ssize_t(6));
    QCOMPARE(std::string(buffer, 6), std::string("remove"));
    const ssize_t next = source.receive(usb, buffer, sizeof buffer, MSG_DONTWAIT);
    QVERIFY(next > 0);
    QCOMPARE(std::string(buffer), std::string("change@/devices/y"));

    for (int fd : {usb, unbound, route})
        QCOMPARE(source.close(fd), 0);
    QCOMPARE(board.netlink().socketCount(), size_t(0));
    board.uninstall();
}

// The message a route watcher walks: 16-byte header, 16-byte interface
// header, then the attributes with IFLA_IFNAME among them.
void TestPlatformSeams::netlinkLinkMessageIsWellFormed()
{
    SimBoard board;
    SimNetlink& nl = board.netlink();
    const int fd = nl.socket(NETLINK_ROUTE);
    QCOMPARE(nl.bind(fd, RTMGRP_LINK), 0);
    QCOMPARE(nl.sendLink(RTM_DELLINK, "wlan0", 3), 1);
    char buffer[4096];
    const ssize_t n = nl.receive(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    QVERIFY(n >= 32);
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    QVERIFY(NLMSG_OK(header, size_t(n)));
    QCOMPARE(header->nlmsg_len, uint32_t(n));
    QCOMPARE(header->nlmsg_len % 4, 0u);
    QCOMPARE(header->nlmsg_type, uint16_t(RTM_DELLINK));
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    QCOMPARE(info->ifi_index, 3);
    int length = int(header->nlmsg_len) - 32;
    QString name;
    for (rtattr* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length))
        if (a->rta_type == IFLA_IFNAME)
            name = QString::fromLatin1(static_cast<const char*>(RTA_DATA(a)));
    QCOMPARE(name, QString("wlan0"));
    // Link messages go to the link group only.
    const int other = nl.socket(NETLINK_ROUTE);
    QCOMPARE(nl.bind(other, 0x10), 0);
    QCOMPARE(nl.sendLink(RTM_NEWLINK, "eth0"), 1);
    nl.close(fd);
    nl.close(other);
}

void TestPlatformSeams::netlinkFaultsAndNotifier()
{
    SimBoard board;
    SimNetlink& nl = board.netlink();
    nl.failNextSocket(EMFILE);
    QCOMPARE(nl.socket(NETLINK_KOBJECT_UEVENT), -1);
    QCOMPARE(errno, EMFILE);
    const int fd = nl.socket(NETLINK_KOBJECT_UEVENT);
    QVERIFY(fd >= 0);
    nl.failNextBind(EPERM);
    QCOMPARE(nl.bind(fd, 0xF), -1);
    QCOMPARE(errno, EPERM);
    QCOMPARE(nl.sendUevent("add", "/devices/sda1", "block"), 0); // not bound
    QCOMPARE(nl.bind(fd, 0xF), 0);

    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QSignalSpy activated(&notifier, &QSocketNotifier::activated);
    QByteArray first;
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        char buffer[4096];
        const ssize_t n = nl.receive(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            first = QByteArray(buffer);
    });
    std::thread([&] { nl.sendUevent("remove", "/devices/sda1", "block"); }).join();
    QVERIFY(activated.wait(30000));
    QCOMPARE(first, QByteArray("remove@/devices/sda1"));
    notifier.setEnabled(false);
    nl.close(fd);
}

// The sockets themselves, where this machine lets a process open them.
// Nothing is sent: the test only listens.
void TestPlatformSeams::netlinkProductionSockets()
{
    SocketNetlinkSource sockets;
    const int route = sockets.socket(NETLINK_ROUTE);
    if (route < 0 && (errno == EPROTONOSUPPORT || errno == EAFNOSUPPORT || errno == EACCES || errno == EPERM))
        QSKIP("no netlink sockets in this sandbox");
    QVERIFY(route >= 0);
    QCOMPARE(sockets.bind(route, RTMGRP_LINK), 0);
    const int uevent = sockets.socket(NETLINK_KOBJECT_UEVENT);
    QVERIFY(uevent >= 0);
    QCOMPARE(sockets.bind(uevent, 0xF), 0);
    // Close-on-exec, so outside programs inherit neither.
    QVERIFY(::fcntl(route, F_GETFD) & FD_CLOEXEC);
    QVERIFY(::fcntl(uevent, F_GETFD) & FD_CLOEXEC);
    QCOMPARE(sockets.close(route), 0);
    QCOMPARE(sockets.close(uevent), 0);
}

QTEST_GUILESS_MAIN(TestPlatformSeams)
#include "tst_platformseams.moc"
