// The components comparison on real tar archives built per case, against an
// installed list below the test's root.
#include "LogCapture.h"
#include "TestRoot.h"

#include "update/UpgradeDiff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

// An archive holding a member "components" with the text (none when null).
QString makeArchive(TestRoot& root, const QString& name, const QByteArray& manifest)
{
    const QString dir = root.path() + "/pack-" + name;
    QDir().mkpath(dir);
    QStringList members;
    // A null text leaves the member out, while an empty but non-null one would still pack a file
    // of zero bytes, so the test is isNull and not isEmpty.
    if (!manifest.isNull()) {
        root.writeFile("/pack-" + name + "/components", manifest);
        members << "components";
    }
    // Packed in each case, so tar has a member to store even when there is no manifest.
    root.writeFile("/pack-" + name + "/image.bin", "payload");
    members << "image.bin";
    const QString archive = root.path() + "/" + name + ".tar";
    // The directory option comes before the names, so the members are stored as "components" and
    // "image.bin" without the path of the pack directory.
    QProcess::execute("tar", QStringList{"-cf", archive, "-C", dir} + members);
    return archive;
}

// The process's peak resident size in KiB since the last reset.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:    5120 kB" loses its six-character label and the padding, and the
    // first word left, 5120, is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Makes the peak start again from the present resident size.
bool resetPeakResident()
{
    // Linux takes a "5" written to this file as the order to reset the peak. The byte is out at
    // the latest when the file closes on return, so before the caller's first reading.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// Only the archive's path is passed to computeComponents; the installed list is found through the
// root. Each comparing case therefore makes a root of its own, and no list is left over for the
// next row.
class TestUpgradeDiff : public QObject {
    Q_OBJECT

private slots:
    void compares_data();
    void compares();
    void parsesManifestLines();
    void damagedArchiveMeansFullUpgrade();
    void manifestIsReadUpToItsBound_data();
    void manifestIsReadUpToItsBound();
    void hugeSparseMemberKeepsMemoryFlat();
};

void TestUpgradeDiff::compares_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("installed"); // null: no installed list
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("components");
    const QByteArray installed = "kernel=5.10\nrootfs=2.8.1\nfpga=7\n";
    // Entries are matched by name, so the order of the lines does not count.
    QTest::newRow("same, other order") << QByteArray("fpga=7\nkernel=5.10\nrootfs=2.8.1\n") << installed
                                       << int(UpgradeDiff::UpToDate) << QString();
    QTest::newRow("one changed") << QByteArray("fpga=7\nkernel=5.10\nrootfs=2.9.0\n") << installed
                                 << int(UpgradeDiff::PartialUpgrade) << "rootfs";
    // Upper case sorts before lower case. "Kernel" is also another name than the installed
    // "kernel", so it counts as new, and the installed "kernel" missing from the archive is not
    // listed.
    QTest::newRow("code-unit order") << QByteArray("rootfs=3\nKernel=6\nfpga=8\nBoot=1\n") << installed
                                     << int(UpgradeDiff::PartialUpgrade) << "Boot,Kernel,fpga,rootfs";
    // The payloads line is not listed as a component, yet it calls for a partial upgrade; NONE
    // stands where no component differs.
    QTest::newRow("only payloads") << QByteArray("payloads=maps\n") << installed << int(UpgradeDiff::PartialUpgrade)
                                   << "NONE";
    // The same entries as in the first row plus payloads, which alone turns UpToDate into
    // PartialUpgrade.
    QTest::newRow("up to date with payload") << QByteArray("fpga=7\nkernel=5.10\nrootfs=2.8.1\npayloads=maps\n")
                                             << installed << int(UpgradeDiff::PartialUpgrade) << "NONE";
    // With a changed component NONE is gone. The installed rootfs, which this archive does not
    // name, is not listed either.
    QTest::newRow("changed with payload") << QByteArray("fpga=8\nkernel=5.10\npayloads=maps\n") << installed
                                          << int(UpgradeDiff::PartialUpgrade) << "fpga";
    // Versions are compared as text, so 5.10.0 is not 5.10.
    QTest::newRow("trailing zero differs")
        << QByteArray("kernel=5.10.0\n") << installed << int(UpgradeDiff::PartialUpgrade) << "kernel";
    // Components the installed list does not know count as changed, here fpga and kernel; rootfs
    // differs by case alone.
    QTest::newRow("case differs") << QByteArray("fpga=7\nkernel=5.10\nrootfs=2.8.1-RC\n")
                                  << QByteArray("rootfs=2.8.1-rc\n") << int(UpgradeDiff::PartialUpgrade)
                                  << "fpga,kernel,rootfs";
    QTest::newRow("no installed list") << QByteArray("kernel=1\n") << QByteArray() << int(UpgradeDiff::FullUpgrade)
                                       << QString();
    QTest::newRow("installed only comments") << QByteArray("kernel=1\n") << QByteArray("# nothing\n  # here\n")
                                             << int(UpgradeDiff::FullUpgrade) << QString();
    // The member is there but holds no entry, which is handled like a missing manifest and not
    // like "nothing changed".
    QTest::newRow("archive manifest empty")
        << QByteArray("# none\n") << installed << int(UpgradeDiff::FullUpgrade) << QString();
    QTest::newRow("no components member") << QByteArray() << installed << int(UpgradeDiff::FullUpgrade) << QString();
}

void TestUpgradeDiff::compares()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, installed);
    TestRoot root;
    if (!installed.isNull())
        root.writeFile("/home/installed.components", installed);
    // The row without a member passes a null text, on which makeArchive leaves "components" out;
    // the other rows pass their text as it is.
    const QString path = makeArchive(
        root, "u",
        archive.isEmpty() && QTest::currentDataTag() == QByteArray("no components member") ? QByteArray() : archive);
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(path);
    QFETCH(int, status);
    QCOMPARE(int(result.status), status);
    QFETCH(QString, components);
    QCOMPARE(result.components, components);
    // A null and an empty QString compare equal, so the check above cannot tell them apart. The
    // list has to be null unless the upgrade is partial.
    QCOMPARE(result.components.isNull(), components.isNull());
}

void TestUpgradeDiff::parsesManifestLines()
{
    // Dropped are the line without an equals sign, the one with an empty name and the one with an
    // empty value. Names and values are trimmed, carriage return included, but "v 1" keeps its
    // inner space. The split is at the first equals sign, so url gives "a=b", and of two kernel
    // lines the last wins.
    const QMap<QString, QString> entries = UpgradeDiff::parseManifest("\n# comment\n   # indented comment\nno equals\n"
                                                                      "=value only\nname=\n  spaced  =  v 1  \r\n"
                                                                      "url=a=b\nkernel=1\nkernel=2\n");
    const QMap<QString, QString> expected{{"spaced", "v 1"}, {"url", "a=b"}, {"kernel", "2"}};
    QCOMPARE(entries, expected);
}

void TestUpgradeDiff::damagedArchiveMeansFullUpgrade()
{
    TestRoot root;
    root.writeFile("/home/installed.components", "kernel=1\n");
    const QString path = root.writeFile("/broken.tar", "this is not a tar archive");
    // Made before the call, since the message is expected from within it.
    LogCapture log;
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(path);
    QCOMPARE(result.status, UpgradeDiff::FullUpgrade);
    QVERIFY(result.components.isNull());
    QVERIFY(log.contains(
        QStringLiteral("Failed to extract components manifest from %1; full upgrade will run.").arg(path)));
}

// A manifest is a few dozen lines: 64 KiB of it are still read and compared,
// a byte more is no manifest and means a full upgrade.
void TestUpgradeDiff::manifestIsReadUpToItsBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("components");
    QTest::newRow("64 KiB") << 65536 << int(UpgradeDiff::PartialUpgrade) << "rootfs";
    QTest::newRow("a byte more") << 65537 << int(UpgradeDiff::FullUpgrade) << QString();
}

void TestUpgradeDiff::manifestIsReadUpToItsBound()
{
    QFETCH(int, size);
    TestRoot root;
    root.writeFile("/home/installed.components", "kernel=5.10\nrootfs=2.8.1\n");
    // The two entries and the opened comment take 26 bytes. For 65536 the filling is 65509 dashes
    // and a line feed; being a comment, it adds no entry that could change the result.
    QByteArray manifest = "kernel=5.10\nrootfs=2.9.0\n#";
    manifest += QByteArray(size - manifest.size() - 1, '-') + '\n';
    QCOMPARE(manifest.size(), size);
    const QString path = makeArchive(root, "u", manifest);
    LogCapture log;
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(path);
    QFETCH(int, status);
    QCOMPARE(int(result.status), status);
    QFETCH(QString, components);
    QCOMPARE(result.components, components);
    // The message is expected just in the row beyond the bound, the one whose expected list is
    // null.
    QCOMPARE(log.contains("Tarball components manifest is empty or malformed."), components.isNull());
}

// A 10 KiB archive whose sparse member "components" unpacks to 16 GiB:
// tar is stopped after the bound, at once, and the process does not grow.
void TestUpgradeDiff::hugeSparseMemberKeepsMemoryFlat()
{
    TestRoot root;
    root.writeFile("/home/installed.components", "kernel=5.10\n");
    const QString dir = root.path() + "/pack";
    QDir().mkpath(dir);
    QFile member(dir + "/components");
    // Resizing an empty file makes one hole, which takes no room on the disk. The cast comes
    // before the shift because 16 GiB does not fit an int.
    QVERIFY(member.open(QIODevice::WriteOnly) && member.resize(qint64(16) << 30));
    member.close();
    const QString path = root.path() + "/sparse.tar";
    QCOMPARE(QProcess::execute("tar", {"--sparse", "-cf", path, "-C", dir, "components"}), 0);
    QVERIFY(QFile::remove(dir + "/components"));
    // Shows that tar stored the hole as a hole: the limit is 1 MiB, as the shift binds tighter
    // than the comparison.
    QVERIFY2(QFileInfo(path).size() < 1 << 20, qPrintable(QString::number(QFileInfo(path).size())));

    // The peak only rises, so anything reached while the archive was built would hide the growth
    // of the call. Reset, first reading and call must stay in this order.
    QVERIFY(resetPeakResident());
    const qint64 before = peakResidentKiB();
    // Fails on the -1 that stands for an unreadable value, which would spoil the difference below.
    QVERIFY(before > 0);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(path);
    const qint64 elapsed = clock.elapsed();
    const qint64 grown = peakResidentKiB() - before;
    qInfo("tar stopped after %lld ms; peak resident size grew by %lld KiB", elapsed, grown);
    QCOMPARE(result.status, UpgradeDiff::FullUpgrade);
    QVERIFY(result.components.isNull());
    // The log names the manifest and not a failed extraction, although tar was stopped early.
    QVERIFY(log.contains("Tarball components manifest is empty or malformed."));
    // The bound and a pipe's worth are well under a mebibyte; the margin
    // is for the allocator, not for the member.
    QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown)));
}

QTEST_GUILESS_MAIN(TestUpgradeDiff)
#include "tst_upgradediff.moc"
