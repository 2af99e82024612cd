// Where recordings go: today's folder of the running exam's patient or of
// the unassigned recordings, below the current user's folder. A patient's
// name that is not one plain folder name gets no folder at all.
#include "LogCapture.h"
#include "TestRoot.h"

#include "settings/RecordingDirs.h"
#include "settings/Settings.h"

#include <QDate>
#include <QDirIterator>
#include <QTest>

class TestRecordingDirs : public QObject {
    Q_OBJECT

private slots:
    void patientNamesBecomeFolderNames_data();
    void patientNamesBecomeFolderNames();
    void unassignedWithoutExam();
};

namespace {

QStringList everyDirectoryBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

} // namespace

void TestRecordingDirs::patientNamesBecomeFolderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Bella 12" << true;
    QTest::newRow("dots inside") << "B..ella" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("current") << "." << false;
    QTest::newRow("climbs out") << "../../../../etc" << false;
    QTest::newRow("absolute") << "/tmp/evil" << false;
    QTest::newRow("nested") << "herd/Bella" << false;
    QTest::newRow("line feed") << "Bel\nla" << false;
}

void TestRecordingDirs::patientNamesBecomeFolderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TestRoot root;
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    const QString user = settings.getCurrentUserDirPath();
    QVERIFY(!user.isEmpty());
    const QStringList before = everyDirectoryBelow(root.path());
    LogCapture log;

    const QString path = Quellmar::recordingPath(true, name);
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    if (accepted) {
        QCOMPARE(path, QDir(user).absoluteFilePath("Patients/" + name + "/" + day));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(log.contains("Successfully created user directory " + path));
        // A second call finds it and logs nothing.
        LogCapture again;
        QCOMPARE(Quellmar::recordingPath(true, name), path);
        QVERIFY(again.all().isEmpty());
    } else {
        QVERIFY(path.isNull());
        QCOMPARE(everyDirectoryBelow(root.path()), before);
        QCOMPARE(log.messagesAt(qlog::error).size(), 1);
        // The directory asked for alone never lies outside the user's folder.
        QVERIFY(Quellmar::getPatientDir(name).absolutePath().startsWith(QDir(user).absolutePath()));
    }
    Settings::setInstance(nullptr);
}

void TestRecordingDirs::unassignedWithoutExam()
{
    TestRoot root;
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    // The patient's name does not matter outside an exam.
    const QString path = Quellmar::recordingPath(false, "../ignored");
    QCOMPARE(path, QDir(settings.getCurrentUserDirPath()).absoluteFilePath("Unassigned/" + day));
    QVERIFY(QFileInfo(path).isDir());
    Settings::setInstance(nullptr);
}

QTEST_MAIN(TestRecordingDirs)
#include "tst_recordingdirs.moc"
