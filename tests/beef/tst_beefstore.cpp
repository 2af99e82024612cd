// The beef workflow's records and its store on real SQLite files below the
// test's root, read back with the sqlite3 program: the age groups and the
// display texts, the file format and its upgrade, session configurations
// and their lenient reading, cows, visits, scan results with their
// insert-or-replace, the cascades, the counters, the purge, and a writer
// killed in the middle of its commits and deletes.
#include "BeefTestSupport.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowTypes.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "utilities/AtomicFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

using namespace BeefWorkflowTypes;
using Threshold = SessionConfig::ThresholdType;
// QtTest passes table data through QVariant, so the type has to be known to the meta-type system
// before ageGroups can use it in addColumn and QFETCH. The macro must stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(QVector<GroupConfig>)

namespace {

// The tests that kill a writer start this same program again with one of these variables set. main
// looks for them first and then runs the writer instead of the tests.
const char* const c_WriterVariable = "QUELLMAR_TEST_BEEF_WRITER";
const char* const c_ProofWriterVariable = "QUELLMAR_TEST_BEEF_PROOF_WRITER";
// Shared by both sides of the kill test: the child writes this many cows per herd, and the parent
// expects exactly this many cows and results in each herd reported as built.
constexpr int c_CowsPerHerd = 40;

// Makes an enabled group and stores both bounds as given, also the one its type does not use. A
// LessThan group made with 0 and 1 is written as "<1", so its 0 never reaches the file.
GroupConfig group(bool custom, Threshold type, int minDays, int maxDays, const QString& name = QString())
{
    GroupConfig g;
    g.enabled = true;
    g.custom = custom;
    g.type = type;
    g.minDays = minDays;
    g.maxDays = maxDays;
    g.name = name;
    return g;
}

// Index 0 holds the oldest ages. The ranges touch without overlapping, so each age from 21 to 160
// falls into exactly one of them: 80 is G3 (index 2) and 81 is G2 (index 1). They are also the
// custom groups that a configuration gets by default, as newFileFormat shows.
QVector<GroupConfig> fourCustomRanges()
{
    return {group(true, Threshold::Range, 121, 160, "G1"), group(true, Threshold::Range, 81, 120, "G2"),
            group(true, Threshold::Range, 41, 80, "G3"), group(true, Threshold::Range, 21, 40, "G4")};
}

// The child of the kill test: herd after herd of cows committed one by one,
// each finished herd's predecessor deleted in one cascade; every step is
// printed once its call returned, until the child is killed. The five
// minutes are only a bound for a child its test left behind: a loaded
// machine's syncs make a herd take seconds, and the test waits for its herds
// as long as they take.
int writeHerdsUntilKilled()
{
    // This has to name the same file that the parent later reads through file(), or the parent
    // would check a database nobody wrote to.
    BeefWorkflowDb db(Quellmar::rootPath(quellmar::c_BeefDatabase));
    // Each step that can fail has its own exit code: 2 for opening, 3 for making a herd, 4 for a
    // cow or its result, 5 for the cascade. A child that ends early prints no more "D" lines, so
    // the parent's wait runs into its timeout.
    if (!db.isOpen())
        return 2;
    QElapsedTimer running;
    running.start();
    // Null during the first round, so deleting starts with the second: "D 1" comes after "B 2". At
    // most two herds exist at a time, the one being built and its finished predecessor.
    QUuid previous;
    for (int n = 1; running.elapsed() < 300000; ++n) {
        Herd herd;
        // The parent recovers the number by cutting off the first letter, so the name must stay
        // one letter followed by n.
        if (!herd.make(db, QStringLiteral("R%1").arg(n)))
            return 3;
        for (int i = 0; i < c_CowsPerHerd; ++i) {
            const Cow cow = herd.cow(db, QString::number(i));
            // Every third result is an open cow with 0 days, the others get 40 + i: i = 0 gives 0,
            // i = 1 gives 41, i = 3 gives 0 again. The sequence number is i + 1.
            ScanResult result = herd.result(cow.id, i % 3 ? 40 + i : 0, i + 1);
            if (cow.id.isNull() || !db.upsertScanResult(result))
                return 4;
            // Printed only after the upsert returned, so "C 3 12" promises that herd 3 has at
            // least 12 committed results. The number is a running total, not a cow's index.
            std::printf("C %d %d\n", n, i + 1);
            // Standard output is a pipe here and therefore buffered in blocks. Without the flush
            // the parent would see the lines late, and SIGKILL would discard those still in the
            // buffer.
            std::fflush(stdout);
        }
        std::printf("B %d\n", n);
        std::fflush(stdout);
        if (!previous.isNull()) {
            QStringList media;
            if (!db.deleteRanchCascade(previous, media))
                return 5;
            // Names the deleted herd, which is the one before the herd just built. From this line
            // on the parent accepts no row of that herd.
            std::printf("D %d\n", n - 1);
            std::fflush(stdout);
        }
        // Set only after the old predecessor is gone, so each herd is handed to the cascade once.
        previous = herd.ranch.id;
    }
    return 0;
}

// The proof image's file written as the store writes it (a temporary
// beside the name, renamed when whole), the process stopping half-way
// through the bytes until it is killed.
class HalfWrittenFile : public AtomicFile {
public:
    using AtomicFile::AtomicFile;

protected:
    // Writes the first half of the bytes it is given and then holds the process inside the call.
    // As the call does not return before the parent's kill, the file is never completed and the
    // rename to its final name does not happen.
    ssize_t writeSome(int fd, const char* data, size_t size) override
    {
        const ssize_t n = ::write(fd, data, size / 2);
        // The marker follows the write, so once the parent reads it the half is already with the
        // kernel and survives the death of the process.
        std::printf("writing\n");
        std::fflush(stdout);
        // The time the parent has for its kill. It must be long enough for a slow machine to
        // notice the marker, because after it the write would go on.
        QThread::sleep(30);
        return n;
    }
};

int writeProofUntilKilled()
{
    // The readable text stands directly behind the six leading bytes, well inside the first half
    // of the 200018 bytes. That lets the parent look for "DaysPreg: 61" in what the killed write
    // left behind.
    QByteArray jpeg = QByteArray::fromHex("ffd8fffe000e") + "DaysPreg: 61";
    jpeg += QByteArray(200000, 'j');
    // The folder constant already ends in its separator, so the file name is appended to it
    // directly.
    HalfWrittenFile file(
        Quellmar::rootPath(QStringLiteral("%1beef-20260101-080002000.jpg").arg(quellmar::c_ProofImageDir)));
    file.write(jpeg, true);
    return 0;
}

// Puts all twelve fields into one text, so that a single QCOMPARE covers a whole result and prints
// both versions when they differ. A null string and an empty one look the same here;
// largeVisitReadInSlices therefore compares isNull separately.
QString describe(const ScanResult& r)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
        .arg(r.id.toString(), r.Vistid.toString(), r.Cow.toString(), r.PregState)
        .arg(r.DaysPreg)
        .arg(double(r.AgeDelta))
        .arg(r.AgeConfidence, r.CustomData)
        .arg(r.SeqNo)
        .arg(r.StartedAt.toString(Qt::ISODateWithMs), r.CommittedAt.toString(Qt::ISODateWithMs), r.MediaFiles);
}

// One text for each cow, with duplicates kept, so a cow that a read delivers twice still shows up
// as a difference.
QStringList describe(const QVector<Cow>& cows)
{
    QStringList texts;
    for (const Cow& cow : cows)
        texts << QStringLiteral("%1 %2 %3 %4").arg(cow.id.toString(), cow.dangleTag, cow.eid, cow.RanchId.toString());
    // The tests demand the same set of cows from both reads, not the same order, so the order is
    // taken out before comparing.
    texts.sort();
    return texts;
}

} // namespace

// QtTest calls init and cleanup around each test function and each row of its table, so no test
// sees another's data. Tests that need the database file closed, or replaced by one of their own,
// reset m_Db first.
class TestBeefStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ageGroups_data();
    void ageGroups();
    void clampNeedsRangeGroups();
    void breedingWindowAndThroughput();
    void displayTexts();
    void visualTagsSortNumericallyInEveryLocale_data();
    void visualTagsSortNumericallyInEveryLocale();
    void displayRows();

    void newFileFormat();
    void oldFileIsUpgraded();
    void groupTexts_data();
    void groupTexts();
    void groupListIsShaped();
    void enumColumnsReadLeniently_data();
    void enumColumnsReadLeniently();
    void sessionConfigSupersede();
    void cowsAndTags();
    void duplicateTagCheckForUnstoredCow();
    void visits();
    void scanResultUpsert();
    void visitScansInOneRead();
    void largeVisitReadInSlices();
    void timestampsReadInLocalTime_data();
    void timestampsReadInLocalTime();
    void seqNumbers();
    void cascades();
    void counters();
    void purge();
    void purgeOfOpenStoreReopensIt();
    void purgeTakesWhatAKilledProofWriteLeft();
    void killedWriterLeavesConsistentStore();

private:
    // Dereferences m_Root, so it can be used only between init and cleanup.
    QString file() const { return m_Root->file(quellmar::c_BeefDatabase); }
    // Declared before m_Db so that it is destroyed after it: the store must be closed while its
    // root still exists.
    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<BeefWorkflowDb> m_Db;
};

void TestBeefStore::init()
{
    // The root comes first because file() on the next line needs it.
    m_Root = std::make_unique<TestRoot>();
    m_Db = std::make_unique<BeefWorkflowDb>(file());
    QVERIFY(m_Db->isOpen());
}

// Runs after a failed test too, so whatever a test changed and did not reach the end to restore
// can be put back here.
void TestBeefStore::cleanup()
{
    // The store goes before the root that holds its file.
    m_Db.reset();
    m_Root.reset();
    // Undoes the default locale set by the visual tag test, which would otherwise apply to the
    // tests that follow in this process.
    QLocale::setDefault(QLocale::system());
}

// The expected value lists indexes into the group list. In "all" the custom ranges are 0 to 3, O
// (below 1 day) is 4 and P (above 20 days) is 5.
void TestBeefStore::ageGroups_data()
{
    QTest::addColumn<QVector<GroupConfig>>("groups");
    QTest::addColumn<int>("days");
    QTest::addColumn<QVector<int>>("matched");
    QVector<GroupConfig> all = fourCustomRanges();
    all << group(false, Threshold::LessThan, 0, 1, "O") << group(false, Threshold::GreaterThan, 20, 0, "P");
    // 175 lies above 160, the highest upper bound, and no range contains it; it is clamped to the
    // group with that bound, index 0.
    QTest::newRow("beyond the top is counted in the top group") << fourCustomRanges() << 175 << QVector<int>{0};
    QTest::newRow("inside one range") << fourCustomRanges() << 25 << QVector<int>{3};
    // Clamping works only upwards: 18 is below the lowest bound of 21 and stays without a group.
    QTest::newRow("young ages are never clamped") << fourCustomRanges() << 18 << QVector<int>{};
    // Custom and fixed groups are matched independently. 90 lies in 81..120, index 1, and is also
    // above 20, index 5.
    QTest::newRow("fixed and custom at once") << all << 90 << QVector<int>{1, 5};
    QTest::newRow("open") << all << 0 << QVector<int>{4};
    QVector<GroupConfig> lessThan{group(true, Threshold::LessThan, 0, 40), group(false, Threshold::LessThan, 0, 40)};
    // 15 is below 40 for both groups, yet only the fixed one at index 1 takes it. The same
    // threshold thus gives different results depending on the custom flag.
    QTest::newRow("a custom LessThan group takes nothing of 20 days or less") << lessThan << 15 << QVector<int>{1};
    QVector<GroupConfig> disabled = all;
    disabled[1].enabled = false;
    // With G2 off, 90 has no custom range left. It is not moved to a neighbouring group, because
    // it does not lie above the top bound; only P remains.
    QTest::newRow("a disabled group matches nothing") << disabled << 90 << QVector<int>{5};
    QVector<GroupConfig> equal{group(true, Threshold::Range, 50, 60), group(true, Threshold::Range, 50, 60)};
    // 70 is above both upper bounds of 60. The tie has to be settled the same way each time, or a
    // cow could change groups between two counts.
    QTest::newRow("equal bounds keep the lower index") << equal << 70 << QVector<int>{0};
}

void TestBeefStore::ageGroups()
{
    QFETCH(QVector<GroupConfig>, groups);
    QFETCH(int, days);
    QFETCH(QVector<int>, matched);
    QCOMPARE(findMatchedGroupIndexes(groups, days), matched);
}

// Covers the clamp on its own and then the check whether an age lies outside its group even with
// its uncertainty taken into account.
void TestBeefStore::clampNeedsRangeGroups()
{
    QVector<GroupConfig> groups = fourCustomRanges();
    // A single custom group that is not a range turns clamping off for the whole list: 175 gives
    // -1 here, although the four plain ranges would put it into index 0.
    groups[2].type = Threshold::LessThan;
    for (int days : {10, 25, 175})
        QCOMPARE(clampCustomGroupIndex(groups, days), -1);
    const GroupConfig range = group(true, Threshold::Range, 121, 160);
    // The delta is taken off the age before comparing with the upper bound of 160: 170 - 5 = 165
    // is still outside, while 164 - 5 = 159 on the next line is inside.
    QVERIFY(isAgeOutsideGroup(range, 170, 5.f));
    QVERIFY(!isAgeOutsideGroup(range, 164, 5.f));
    // Using the size of the delta would give 161 - 3 = 158 and call the age inside; counted as 0
    // it stays 161 and is outside.
    QVERIFY(isAgeOutsideGroup(range, 161, -3.f)); // a negative delta counts as 0
    // A GreaterThan group has no upper end, so even 500 days with no tolerance is inside. The 0
    // passed as its maximum must not be read as a bound.
    QVERIFY(!isAgeOutsideGroup(group(true, Threshold::GreaterThan, 20, 0), 500, 0.f));
}

// Checks the days computed from the breeding dates and then the speed of a session, using times
// whose sums can be worked out by hand.
void TestBeefStore::breedingWindowAndThroughput()
{
    SessionConfig config;
    const QDate day(2026, 5, 10);
    // Without any date there is no window, which is reported as -1.
    QCOMPARE(computeBreedingWindowMaxDays(config, day), -1);
    config.BullsOutDate = QDate(2026, 3, 1);
    // From 1 March to 10 May are 70 days, the longest a cow can be pregnant if the bulls went out
    // on that day.
    QCOMPARE(computeBreedingWindowMaxDays(config, day), 70);
    config.AiDate = QDate(2026, 3, 11);
    // With both dates set the result follows AiDate, 60 days back, and no longer BullsOutDate with
    // its 70.
    QCOMPARE(computeBreedingWindowMaxDays(config, day), 60);
    QCOMPARE(computeBreedingWindowMinDays(config, day), -1);
    config.BullsPulledDate = QDate(2026, 5, 20);
    // The pulled date lies ten days ahead of the day asked about. The difference is returned as it
    // is, neither raised to 0 nor replaced by the -1 of a missing date.
    QCOMPARE(computeBreedingWindowMinDays(config, day), -10);

    QVERIFY(!computeThroughput({}).valid);
    const QDateTime t0(QDate(2026, 5, 10), QTime(8, 0), Qt::UTC);
    // Worked through: a lasts 30 s, b would last -10 s and adds 0, c lasts 20 s, and d is skipped.
    // That makes 50 s over 3 scans, an average of 50 / 3. The session runs from t0 to the last
    // commit at 120 s, so 3 cows in 2 minutes give 1.5 per minute.
    ScanResult a, b, c, d;
    a.StartedAt = t0;
    a.CommittedAt = t0.addSecs(30);
    b.StartedAt = t0.addSecs(60);
    b.CommittedAt = t0.addSecs(50); // negative: counted, adds nothing
    c.StartedAt = t0.addSecs(100);
    c.CommittedAt = t0.addSecs(120);
    d.StartedAt = t0; // no commit: skipped
    const Throughput t = computeThroughput({a, b, c, d});
    QCOMPARE(t.scanCount, 3);
    QCOMPARE(t.sessionSecs, qint64(120));
    QVERIFY(t.valid);
    QCOMPARE(t.avgSecondsPerCow, 50.0 / 3.0);
    QCOMPARE(t.cowsPerMinute, 1.5);
    ScanResult instant;
    instant.StartedAt = instant.CommittedAt = t0;
    // One scan that starts and ends at the same instant spans 0 s. No rate can be formed from
    // that, so the result is marked as not valid.
    QVERIFY(!computeThroughput({instant}).valid);
}

// The expected texts are exact, down to spaces and "1 days", because these functions supply the
// wording that is displayed.
void TestBeefStore::displayTexts()
{
    QCOMPARE(formatDuration(59), QString("59 s"));
    // The switch to minutes happens at 60 and not above it, and the seconds are kept even when
    // they are 0.
    QCOMPARE(formatDuration(60), QString("1 min 0 s"));
    QCOMPARE(formatDuration(125), QString("2 min 5 s"));
    // A negative duration is below 60 and so takes the plain seconds form.
    QCOMPARE(formatDuration(-4), QString("-4 s"));
    QCOMPARE(formatAge(0), QString("open"));
    QCOMPARE(formatAge(1), QString("1 days"));
    // The upper bound is printed first, so the range 121..160 appears as "160 - 121 days".
    QCOMPARE(formatThresholdRange(group(true, Threshold::Range, 121, 160), " - "), QString("160 - 121 days"));
    QCOMPARE(formatThresholdRange(group(false, Threshold::LessThan, 0, 1), ""), QString("< 1 days"));
    QCOMPARE(formatThresholdRange(group(false, Threshold::GreaterThan, 20, 0), ""), QString("> 20 days"));
    // A group without a name is numbered from 1, while its index starts at 0.
    QCOMPARE(getGroupDisplayName(GroupConfig(), 0), QString("Group 1"));

    SessionConfig a, b;
    // Two configurations have the same content if they would sort cows the same way. A group
    // switched off on one side only makes them differ.
    a.groups = b.groups = fourCustomRanges();
    b.groups[1].enabled = false;
    QVERIFY(!a.hasSameContent(b));
    a.groups[1].enabled = false;
    // Once the group is off in both, its name no longer counts, and neither does the description.
    // The breeding dates do count, as the last check of the pair shows.
    a.groups[1].name = "renamed while disabled";
    b.Description = "only the description differs";
    QVERIFY(a.hasSameContent(b));
    b.BullsPulledDate = QDate(2026, 1, 1);
    QVERIFY(!a.hasSameContent(b));

    Cow cow;
    // A cow needs a herd and at least one tag that is not blank. Spaces around a tag do no harm,
    // but a tag made only of spaces is no tag.
    cow.dangleTag = " 12 ";
    QVERIFY(!cow.isValid()); // no herd
    cow.RanchId = QUuid::createUuid();
    QVERIFY(cow.isValid());
    cow.dangleTag = "   ";
    QVERIFY(!cow.isValid());
}

void TestBeefStore::visualTagsSortNumericallyInEveryLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
}

// The report sorts by visual tag: 9 before 10 and case ignored, also in a
// process whose locale is "C", where the collator has no numeric mode.
void TestBeefStore::visualTagsSortNumericallyInEveryLocale()
{
    QFETCH(QString, locale);
    // compareVidTags has to give the same order under each of these defaults. The setting applies
    // to the whole process and is undone in cleanup, which also runs if a check below fails.
    QLocale::setDefault(QLocale(locale));
    QVERIFY(compareVidTags("9", "10") < 0);
    // Two rules at once: the letters are equal when case is ignored, so the numbers decide, and 10
    // comes after 9 although the character '1' sorts before '9'.
    QVERIFY(compareVidTags("A10", "a9") > 0);
    QVERIFY(compareVidTags("840 9", "840 10") < 0);
    // An empty tag goes behind every other one, so cows without a visual tag end up at the bottom
    // of the report. Two empty tags are equal, which std::sort needs for a consistent order.
    QVERIFY(compareVidTags("", "7") > 0);
    QVERIFY(compareVidTags("7", "") < 0);
    QCOMPARE(compareVidTags("", ""), 0);
    QCOMPARE(compareVidTags("abc", "ABC"), 0);
    QStringList tags{"100", "b2", "", "9", "B10", "10", "a"};
    std::sort(tags.begin(), tags.end(), [](const QString& x, const QString& y) { return compareVidTags(x, y) < 0; });
    // Numbers come before letters, b2 before B10 by number, and the empty tag last. No two tags in
    // the list compare as equal, so the result does not depend on std::sort keeping equal elements
    // in place.
    QCOMPARE(tags, (QStringList{"9", "10", "100", "a", "b2", "B10", ""}));
}

// Two results go through the same call: one with its cow, number and times all known, and one
// whose cow is not in the list and which has neither number nor times.
void TestBeefStore::displayRows()
{
    QVector<GroupConfig> groups = fourCustomRanges();
    groups << group(false, Threshold::LessThan, 0, 1, "O") << group(false, Threshold::GreaterThan, 20, 0, "P");
    Cow cow;
    cow.id = QUuid::createUuid();
    cow.dangleTag = "12";
    cow.eid = "982000000000012";
    ScanResult known;
    known.Cow = cow.id;
    known.SeqNo = 3;
    known.DaysPreg = 85;
    known.AgeDelta = 5.2f;
    known.PregState = "bred";
    known.StartedAt = QDateTime::currentDateTimeUtc();
    known.CommittedAt = known.StartedAt.addSecs(125);
    ScanResult stranger;
    stranger.Cow = QUuid::createUuid();
    stranger.DaysPreg = 165;
    stranger.AgeDelta = 2.f;
    const QVector<ScanDisplayRow> rows = buildScanDisplayRows({known, stranger}, {cow}, groups);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].seqText, QString("3"));
    QCOMPARE(rows[0].vid, QString("12"));
    QCOMPARE(rows[0].pregState, QString("pregnant"));
    // The delta of 5.2 is rounded to whole days for display.
    QCOMPARE(rows[0].daysText, QString::fromUtf8("85 \u00b1 5"));
    // 85 days also fulfil P, which takes everything above 20, but the text names only the custom
    // group.
    QCOMPARE(rows[0].groupsText, QString("G2"));
    QCOMPARE(rows[0].durationText, QString("2 min 5 s"));
    QVERIFY(rows[1].vid.isEmpty() && rows[1].eid.isEmpty());
    QVERIFY(rows[1].seqText.isEmpty());
    // 165 lies above 160 and is clamped to G1. Less its delta of 2 it is still 163, beyond the
    // bound, which adds the "out".
    QCOMPARE(rows[1].groupsText, QString("G1, out"));
    // A missing duration is given the largest possible value, so when ordered by duration such a
    // row stands behind every measured one, while its text stays empty.
    QCOMPARE(rows[1].durationSecs, std::numeric_limits<qint64>::max());
    QVERIFY(rows[1].durationText.isEmpty());
}

void TestBeefStore::newFileFormat()
{
    // The sqlite3 program opens the file on its own while m_Db is still open, so these queries see
    // what has been committed, not what the store holds in memory.
    QCOMPARE(sqlite(file(), "PRAGMA user_version"), QString("5"));
    QCOMPARE(sqlite(file(), "SELECT group_concat(name, ',') FROM pragma_table_info('ScanResults')"),
             QString("id,Vistid,Cow,PregState,DaysPreg,AgeDelta,AgeConfidence,CustomData,SeqNo,StartedAt,"
                     "CommittedAt,MediaFiles"));
    QCOMPARE(sqlite(file(), "SELECT group_concat(name, ',') FROM pragma_table_info('SessionConfig')"),
             QString("id,Description,Confirmation,IdMode,TagEntry,AutoAdvance,Group0,Group1,Group2,Group3,Group4,"
                     "Group5,NewCowAutoAcceptSec,OverrideId,AiDate,BullsOutDate,BullsPulledDate"));
    // Origin 'c' restricts the list to indexes made by CREATE INDEX and leaves out those SQLite
    // adds for primary keys and UNIQUE.
    QCOMPARE(sqlite(file(), "SELECT group_concat(name, ',') FROM pragma_index_list('Cows') WHERE origin = 'c'"),
             QString("IdxCowsVid,IdxCowsEid"));
    // Only two fields are set; everything else in the row shows the defaults, including the six
    // groups.
    SessionConfig config;
    config.idMode = SessionConfig::IdMode::EID;
    config.AiDate = QDate(2026, 2, 3);
    QVERIFY(m_Db->addSessionConfig(config));
    // quote() makes an absent date visible as NULL, which sqlite3 would otherwise print as
    // nothing. The groups contain the same bar that separates the columns, so each of them takes
    // up four pieces of the expected line.
    QCOMPARE(sqlite(file(),
                    "SELECT Confirmation, IdMode, TagEntry, AutoAdvance, AiDate, quote(BullsOutDate), Group0, "
                    "Group1, Group2, Group3, Group4, Group5 FROM SessionConfig WHERE id = '" +
                        dbId(config.id) + "'"),
             QString("None|EID|Osk|0|2026-02-03|NULL|1|C|G1|121..160|1|C|G2|81..120|1|C|G3|41..80|1|C|G4|21..40|"
                     "1|F|O|<1|1|F|P|>20"));
    // Foreign keys hold for every statement.
    Visit orphan;
    orphan.RanchId = QUuid::createUuid();
    // The capture must exist before the call whose messages it is to collect.
    LogCapture log;
    QVERIFY(!m_Db->addVisit(orphan));
    QVERIFY(log.mentions("FOREIGN KEY constraint failed"));
    QVERIFY(!orphan.id.isNull()); // the id was given before the insert
}

void TestBeefStore::oldFileIsUpgraded()
{
    // init has already made a file in the current format. It has to be closed and removed, or the
    // statements below would meet existing tables.
    m_Db.reset();
    QVERIFY(QFile::remove(file()));
    // The tables lack what the current format has in addition, such as SeqNo, MediaFiles, Group5
    // and IdMode. The rows hold older values too: a confirmation no longer in use, a group text of
    // three pieces, a fixed group called "Bred" and a visit date without a time.
    const QString old =
        "CREATE TABLE Ranches (id TEXT PRIMARY KEY,name TEXT);"
        "CREATE TABLE Cows (id TEXT PRIMARY KEY,dangleTag TEXT,eid TEXT,RanchId TEXT);"
        "CREATE TABLE Visits (id TEXT PRIMARY KEY,RanchId TEXT,SessionConfig TEXT,Date DATETIME);"
        "CREATE TABLE ScanResults (id TEXT PRIMARY KEY,Vistid TEXT,Cow TEXT,PregState TEXT,DaysPreg INTEGER,"
        "CustomData TEXT,UNIQUE(Vistid, Cow));"
        "CREATE TABLE SessionConfig (id TEXT PRIMARY KEY,Description TEXT,Confirmation TEXT,"
        "Group0 TEXT,Group1 TEXT,Group2 TEXT,Group3 TEXT,Group4 TEXT,NewCowAutoAcceptSec INTEGER,OverrideId TEXT);"
        "INSERT INTO SessionConfig(id, Confirmation, Group0, Group1, Group2, Group3, Group4) VALUES "
        "('11111111-2222-3333-4444-555555555555', 'OutOfWindow', '1|F|O|<1', '1|F|Bred|>20', '1|Calves|21..60', "
        "'0|C||', '1|C|Late|61..200');"
        "INSERT INTO Ranches VALUES ('aaaaaaaa-2222-3333-4444-555555555555', 'Old');"
        "INSERT INTO Visits VALUES ('bbbbbbbb-2222-3333-4444-555555555555', 'aaaaaaaa-2222-3333-4444-555555555555', "
        "'11111111-2222-3333-4444-555555555555', '2020-03-04');"
        "INSERT INTO ScanResults VALUES ('cccccccc-2222-3333-4444-555555555555', "
        "'bbbbbbbb-2222-3333-4444-555555555555', NULL, 'bred', 90, 'old note');";
    QCOMPARE(sqlite(file(), old), QString());
    // The first round upgrades the file and the second opens the result. Both must read the same,
    // so an upgrade that is run again may neither add a column twice nor change data.
    for (int round = 0; round < 2; ++round) {
        BeefWorkflowDb db(file());
        QVERIFY(db.isOpen());
        // Group5 is filled with the empty slot "0|C||". Together with the separator of the next
        // column this gives the three bars in the expected text.
        QCOMPARE(sqlite(file(), "SELECT Group5, IdMode, AutoAdvance FROM SessionConfig"), QString("0|C|||Both|0"));
        QCOMPARE(sqlite(file(), "SELECT SeqNo, quote(MediaFiles) FROM ScanResults"), QString("0|NULL"));
        QCOMPARE(sqlite(file(), "SELECT count(*) FROM pragma_table_info('Cows') WHERE name = 'ModifiedAt'"),
                 QString("1"));
        const QVector<SessionConfig> configs = db.fetchSessionConfigs();
        QCOMPARE(configs.size(), 1);
        QCOMPARE(configs[0].Confirmation, SessionConfig::ConfirmationRequest::None);
        // Reading reorders the slots: stored were O, Bred, Calves, an empty slot, Late and the new
        // empty Group5. Calves and Late move to the front, an empty custom slot follows them, and
        // the fixed groups take indexes 4 and 5.
        QCOMPARE(configs[0].groups.size(), 6);
        QCOMPARE(configs[0].groups[0].name, QString("Calves"));
        QCOMPARE(configs[0].groups[1].name, QString("Late"));
        QVERIFY(!configs[0].groups[2].enabled && configs[0].groups[2].custom);
        QCOMPARE(configs[0].groups[4].name, QString("O"));
        QCOMPARE(configs[0].groups[5].name, QString("P")); // "Bred" renamed
        const Visit visit = db.fetchVisit(QUuid("bbbbbbbb-2222-3333-4444-555555555555"));
        // A date without a time is read as midnight in local time, not in UTC, so the visit keeps
        // its calendar day in every zone.
        QCOMPARE(visit.Date, QDateTime(QDate(2020, 3, 4), QTime(0, 0), Qt::LocalTime));
        const QVector<ScanResult> results = db.fetchScanResults(visit.id);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].SeqNo, 0);
        QVERIFY(results[0].Cow.isNull());
    }
    // The same 17 columns that a new file has, after two openings.
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM pragma_table_info('SessionConfig')"), QString("17"));
}

void TestBeefStore::groupTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("minDays");
    QTest::addColumn<int>("maxDays");
    // The values for a bound that the text does not give. They leave that side open, so "<1" has
    // the smallest int as its minimum.
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    QTest::newRow("range") << "1|C|G1|121..160" << true << true << "G1" << int(Threshold::Range) << 121 << 160;
    QTest::newRow("less") << "1|F|O|<1" << true << false << "O" << int(Threshold::LessThan) << lo << 1;
    // The form in which an unused slot is stored: switched off, custom, without name or threshold.
    QTest::newRow("empty slot") << "0|C||" << false << true << "" << int(Threshold::Unknown) << lo << hi;
    QTest::newRow("kind upper-cased") << "1|c|G1|121..160" << true << true << "G1" << int(Threshold::Range) << 121
                                      << 160;
    QTest::newRow("fixed kind") << "1|f|P|>20" << true << false << "P" << int(Threshold::GreaterThan) << 20 << hi;
    // The first piece is the switch, the second the kind and the last the threshold; everything
    // between belongs to the name, so "A|B" survives. X is not C and therefore counts as fixed.
    QTest::newRow("bar in name") << "1|X|A|B|>5" << true << false << "A|B" << int(Threshold::GreaterThan) << 5 << hi;
    // With three pieces the kind is missing and the group is taken as custom.
    QTest::newRow("older three pieces") << "1|Calves|10..20" << true << true << "Calves" << int(Threshold::Range) << 10
                                        << 20;
    // The sign was recognised but its number was not, so the maximum is 0 while the type falls
    // back to Unknown. Switch, kind and name are still read.
    QTest::newRow("bad bound") << "1|C|G|<abc" << true << true << "G" << int(Threshold::Unknown) << lo << 0;
    QTest::newRow("three bounds") << "1|C|G|10..20..30" << true << true << "G" << int(Threshold::Unknown) << lo << hi;
    QTest::newRow("empty") << "" << false << false << "" << int(Threshold::Unknown) << lo << hi;
    // Fewer than three pieces are no group at all: even the leading 1 is ignored and every field
    // keeps its default.
    QTest::newRow("two pieces") << "1|C" << false << false << "" << int(Threshold::Unknown) << lo << hi;
}

void TestBeefStore::groupTexts()
{
    QFETCH(QString, text);
    const GroupConfig g = m_Db->parseGroupConfig(text);
    QTEST(g.enabled, "enabled");
    QTEST(g.custom, "custom");
    QTEST(g.name, "name");
    QTEST(int(g.type), "type");
    QTEST(g.minDays, "minDays");
    QTEST(g.maxDays, "maxDays");
}

// Follows a list through writing and reading, where the order changes, and then offers one of the
// wrong length.
void TestBeefStore::groupListIsShaped()
{
    QVector<GroupConfig> written{group(false, Threshold::LessThan, 0, 1, "O"),
                                 group(false, Threshold::GreaterThan, 20, 0, "P")};
    written << fourCustomRanges();
    SessionConfig config;
    config.groups = written;
    QVERIFY(m_Db->addSessionConfig(config));
    // Writing keeps the order it was given, with O in Group0 and G4 in Group5. The sorting happens
    // only on reading, so a configuration read back has its custom groups at 0 to 3.
    QCOMPARE(sqlite(file(), "SELECT Group0, Group5 FROM SessionConfig"), QString("1|F|O|<1|1|C|G4|21..40"));
    // value(0) returns a default configuration if nothing was read, so a failure shows up in the
    // checks and not as an index out of range.
    const QVector<GroupConfig> read = m_Db->fetchSessionConfigs(config.id).value(0).groups;
    QCOMPARE(read.size(), 6);
    QStringList names;
    for (const GroupConfig& g : read)
        names << g.name;
    QCOMPARE(names, (QStringList{"G1", "G2", "G3", "G4", "O", "P"}));

    SessionConfig five;
    // Four ranges and one fixed group make five. The list is refused as a whole and no row is
    // written, yet the id has already been assigned by then.
    five.groups = fourCustomRanges() << group(false, Threshold::LessThan, 0, 1);
    LogCapture log;
    QVERIFY(!m_Db->addSessionConfig(five));
    QVERIFY(log.contains("SessionConfig group count mismatch: expected 6, got 5"));
    QVERIFY(!five.id.isNull());
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM SessionConfig"), QString("1"));
}

// The stored values are SQL literals including their quotes, because they are pasted into an
// INSERT. The last column is the number of the enum value expected back.
void TestBeefStore::enumColumnsReadLeniently_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("OutOfWindow") << "Confirmation"
                                 << "'OutOfWindow'" << 0;
    // Numbers are accepted as text, but neither '4' nor '5' reaches the result as itself: both
    // read as 2, like the lower-case "open" below.
    QTest::newRow("4") << "Confirmation"
                       << "'4'" << 2;
    QTest::newRow("5") << "Confirmation"
                       << "'5'" << 2;
    QTest::newRow("lower-case open") << "Confirmation"
                                     << "'open'" << 2;
    // Spaces around a known name are ignored.
    QTest::newRow("All") << "Confirmation"
                         << "' All '" << 1;
    QTest::newRow("Rfid") << "IdMode"
                          << "'Rfid'" << 2;
    QTest::newRow("2") << "IdMode"
                       << "'2'" << 2;
    // A number outside the enum and an empty text lead to the same value, 3, while '2' above is
    // taken as it stands.
    QTest::newRow("7") << "IdMode"
                       << "'7'" << 3;
    QTest::newRow("empty") << "IdMode"
                           << "''" << 3;
    QTest::newRow("DangleTag") << "IdMode"
                               << "'DangleTag'" << 1;
    QTest::newRow("Usb") << "TagEntry"
                         << "'Usb'" << 1;
    QTest::newRow("Keyboard") << "TagEntry"
                              << "'Keyboard'" << 0;
}

void TestBeefStore::enumColumnsReadLeniently()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(int, read);
    // Written past the store, which would not produce such values itself. The columns not named
    // take their defaults, so the row can be read in full.
    QCOMPARE(sqlite(file(), QString("INSERT INTO SessionConfig(id, %1) VALUES ('abc', %2)").arg(column, stored)),
             QString());
    LogCapture log;
    const QVector<SessionConfig> configs = m_Db->fetchSessionConfigs();
    QCOMPARE(configs.size(), 1);
    const SessionConfig& c = configs[0];
    // Only the column under test is compared; the others are not what this row is about.
    const int value = column == "Confirmation" ? int(c.Confirmation)
        : column == "IdMode"                   ? int(c.idMode)
                                               : int(c.tagEntry);
    QCOMPARE(value, read);
    // The id "abc" is no UUID: it reads as null and is logged once.
    QVERIFY(c.id.isNull());
    QCOMPARE(log.count("Malformed UUID in DB: 'abc'"), 1);
}

// Superseding inserts the new configuration and points the old one's OverrideId at it. The two
// must succeed or fail together.
void TestBeefStore::sessionConfigSupersede()
{
    SessionConfig first;
    QVERIFY(m_Db->addSessionConfig(first));
    SessionConfig second;
    second.Confirmation = SessionConfig::ConfirmationRequest::All;
    QVERIFY(m_Db->addSessionConfig(second, first.id));
    QCOMPARE(sqlite(file(), "SELECT OverrideId FROM SessionConfig WHERE id = '" + dbId(first.id) + "'"),
             dbId(second.id));
    // A prior id that no row has still commits.
    SessionConfig third;
    QVERIFY(m_Db->addSessionConfig(third, QUuid::createUuid()));
    // A failing insert (the id exists) leaves the prior row as it was.
    SessionConfig clash;
    // The id set beforehand is kept and collides with the stored row of third, so the insert
    // fails. If the prior row were still updated, second would point to a configuration that was
    // never stored on its behalf.
    clash.id = third.id;
    LogCapture log;
    QVERIFY(!m_Db->addSessionConfig(clash, second.id));
    QVERIFY(log.mentions("Failed to insert SessionConfig (" + dbId(third.id) + ")"));
    QCOMPARE(sqlite(file(), "SELECT quote(OverrideId) FROM SessionConfig WHERE id = '" + dbId(second.id) + "'"),
             QString("NULL"));
    QCOMPARE(m_Db->fetchSessionConfigs(second.id).value(0).Confirmation, SessionConfig::ConfirmationRequest::All);
}

void TestBeefStore::cowsAndTags()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    Cow blank;
    blank.RanchId = herd.ranch.id;
    blank.dangleTag = "  ";
    LogCapture log;
    QVERIFY(!m_Db->addCow(blank));
    // Unlike a visit refused by its foreign key, an invalid cow is turned away before an id is
    // given to it.
    QVERIFY(blank.id.isNull());
    QVERIFY(log.contains("Invalid cow record; ranch id and at least one tag are required"));

    // Two cows of one herd may carry the same visual tag; nothing in the table forbids it. The
    // lookup by tag then has to choose, and takes the one modified last.
    Cow older = herd.cow(*m_Db, "12", "982000000000001");
    QVERIFY(nextWallClockMillisecond()); // ModifiedAt orders by the millisecond
    Cow newer = herd.cow(*m_Db, "12", "982000000000002");
    QCOMPARE(m_Db->fetchCowByVid("12", herd.ranch.id).id, newer.id);
    QVERIFY(m_Db->fetchCowByVid("12", QUuid::createUuid()).id.isNull());
    // Updating older stamps it anew, which makes it the most recent. Without the wait both stamps
    // could fall into the same millisecond and the choice would be open.
    QVERIFY(nextWallClockMillisecond());
    older.eid = "982000000000009";
    QVERIFY(m_Db->updateCow(older));
    QCOMPARE(m_Db->fetchCowByVid("12", herd.ranch.id).id, older.id);
    QCOMPARE(m_Db->fetchCowByEid("982000000000009", herd.ranch.id).id, older.id);
    // An update that meets no row is not an error, whereas a null id, tested below, is refused.
    QVERIFY(m_Db->updateCow([&] {
        Cow c = older;
        c.id = QUuid::createUuid();
        return c;
    }())); // no row: true
    Cow noId = older;
    noId.id = QUuid();
    QVERIFY(!m_Db->updateCow(noId));

    // The last argument leaves out the cow being edited, which would otherwise be reported as a
    // duplicate of itself.
    const QVector<Cow> byTag = m_Db->fetchCowsByTag(herd.ranch.id, "12", "", newer.id);
    QCOMPARE(byTag.size(), 1);
    QCOMPARE(byTag[0].id, older.id);
    // Empty tags match nothing. They must not find cows that merely lack a tag as well.
    QVERIFY(m_Db->fetchCowsByTag(herd.ranch.id, "", "", older.id).isEmpty());
    // Each underscore stands for one character, so this demands the fixed width with three digits
    // of milliseconds and a Z. Only with equal width does sorting the texts also sort the times.
    QCOMPARE(sqlite(file(), "SELECT ModifiedAt LIKE '____-__-__T__:__:__.___Z' FROM Cows LIMIT 1"), QString("1"));
    QCOMPARE(m_Db->fetchCows(herd.ranch.id).size(), 2);
    QCOMPARE(m_Db->countCows(herd.ranch.id), 2);
    QCOMPARE(m_Db->countCows(QUuid()), 0);
}

// A cow typed into the new-cow dialog has no id yet: the check for a tag
// already in use must still find the herd's cows that carry it.
void TestBeefStore::duplicateTagCheckForUnstoredCow()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    const Cow first = herd.cow(*m_Db, "12", "982000000000001");
    QVERIFY(nextWallClockMillisecond());
    const Cow second = herd.cow(*m_Db, "7", "982000000000002");
    Herd other;
    QVERIFY(other.make(*m_Db, "Dale"));
    // The same tag in another herd is no conflict, so this cow must be absent from every list
    // below.
    other.cow(*m_Db, "12");
    // In SQL a comparison with NULL is never true. If the null id reached the query as "id <>
    // NULL", no cow would be found and the duplicate would go unnoticed.
    QVector<Cow> found = m_Db->fetchCowsByTag(herd.ranch.id, "12", "", QUuid());
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].id, first.id);
    // One matching tag is enough: "12" finds the first cow and the EID finds the second.
    found = m_Db->fetchCowsByTag(herd.ranch.id, "12", "982000000000002", QUuid());
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].id, second.id); // newest first
    QVERIFY(m_Db->fetchCowsByTag(herd.ranch.id, "99", "", QUuid()).isEmpty());
}

void TestBeefStore::visits()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    QVERIFY(herd.visit.Date.isValid());
    // The stored text ends in Z, so visits are kept in UTC whatever zone the machine is in.
    QCOMPARE(sqlite(file(), "SELECT substr(Date, -1) FROM Visits"), QString("Z"));
    Visit older;
    older.RanchId = herd.ranch.id;
    older.SessionConfig = herd.config.id;
    // Stored after the herd's own visit but dated three days earlier. The latest visit is thus
    // decided by its date, not by the order of insertion.
    older.Date = QDateTime::currentDateTime().addDays(-3);
    QVERIFY(m_Db->addVisit(older));
    QCOMPARE(m_Db->fetchLatestVisit().id, herd.visit.id);
    QCOMPARE(m_Db->fetchVisits(herd.ranch.id).size(), 2);
    QCOMPARE(m_Db->countVisits(herd.ranch.id), 2);
    // Compared as milliseconds since the epoch, so that the instant counts and not the zone in
    // which each value is expressed.
    QCOMPARE(m_Db->fetchVisit(older.id).Date.toMSecsSinceEpoch(), older.Date.toMSecsSinceEpoch());
    QCOMPARE(m_Db->fetchRanchIdByName("Hill"), herd.ranch.id);
    // Herd names are matched with their case.
    QVERIFY(m_Db->fetchRanchIdByName("hill").isNull());
    QCOMPARE(m_Db->fetchRanchById(herd.ranch.id).name, QString("Hill"));
    QCOMPARE(m_Db->fetchRanches().size(), 1);
}

void TestBeefStore::timestampsReadInLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("stored");
    // Stamps either side of a transition, in one visit, each read as the
    // zone's wall time at its instant.
    QTest::newRow("Berlin, into summer time")
        << QByteArray("Europe/Berlin")
        << QStringList{"2026-03-29T00:59:59.999Z", "2026-03-29T01:00:00.000Z", "2026-03-29T01:14:59.000Z",
                       "2026-03-29T00:45:00.000Z", "2026-03-29T02:00:00.000Z"};
    // Clocks go back at 08:00 UTC, so 07:30 UTC and 08:30 UTC are both 01:30 on the wall. Only the
    // offset tells them apart, -6 hours for the first and -7 for the second.
    QTest::newRow("Denver, out of summer time") << QByteArray("America/Denver")
                                                << QStringList{"2026-11-01T07:59:00.000Z", "2026-11-01T08:00:00.000Z",
                                                               "2026-11-01T07:30:00.000Z", "2026-11-01T08:30:00.000Z"};
    // The shift is half an hour here: 14:59 UTC is 01:59 and one minute later it is 01:30. Code
    // that assumes whole hours would go wrong.
    QTest::newRow("Lord Howe, half an hour")
        << QByteArray("Australia/Lord_Howe")
        << QStringList{"2026-04-04T14:59:00.000Z", "2026-04-04T15:00:00.000Z", "2026-04-04T15:29:00.000Z"};
    // Forms that do not fit the usual fixed layout: no milliseconds, an offset in place of Z,
    // spaces around the text, and an instant before the epoch.
    QTest::newRow("before 1970, other forms")
        << QByteArray("Europe/Berlin")
        << QStringList{"1969-12-31T23:59:59.500Z", "2026-06-01T10:00:00Z", "2026-06-01T10:00:00.250+02:00",
                       " 2026-06-01T11:00:00.000Z "};
}

void TestBeefStore::timestampsReadInLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, stored);
    // Null if the variable is not set, which differs from set but empty; the end of the test
    // relies on that to restore the former state.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take over the changed variable; setting it alone need not affect
    // conversions that follow.
    tzset();
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    for (int i = 0; i < stored.size(); ++i) {
        const Cow cow = herd.cow(*m_Db, QString::number(i + 1));
        ScanResult result = herd.result(cow.id, 30, i + 1);
        QVERIFY(m_Db->upsertScanResult(result));
        const QString text = stored.at(i);
        // The stamp is put into the file directly, since the store would write it in its own form.
        // SeqNo is i + 1, which is also how the loop below finds the expected text again.
        sqlite(file(),
               QString("UPDATE ScanResults SET StartedAt = '%1', CommittedAt = '%1' WHERE SeqNo = %2")
                   .arg(text)
                   .arg(i + 1));
    }
    // Both reads of a visit: the review's reads the stamps as bytes.
    QVector<Cow> cows;
    // The same expectations are applied to both ways of reading, so the faster one cannot drift
    // away from the plain one.
    for (const QVector<ScanResult>& results :
         {m_Db->fetchScanResults(herd.visit.id, QUuid()), m_Db->fetchVisitScans(herd.visit.id, cows)}) {
        QCOMPARE(results.size(), stored.size());
        for (const ScanResult& result : results) {
            const QDateTime expected =
                QDateTime::fromString(stored.at(result.SeqNo - 1).trimmed(), Qt::ISODateWithMs).toLocalTime();
            QVERIFY(expected.isValid());
            QCOMPARE(result.StartedAt, expected);
            // Comparing two QDateTime values only tells whether they are the same instant. The
            // wall time and the offset are therefore checked on their own.
            QCOMPARE(result.StartedAt.toString("yyyy-MM-dd HH:mm:ss.zzz"),
                     expected.toString("yyyy-MM-dd HH:mm:ss.zzz"));
            QCOMPARE(result.StartedAt.offsetFromUtc(), expected.offsetFromUtc());
            QCOMPARE(result.CommittedAt, expected);
        }
    }
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
}

void TestBeefStore::scanResultUpsert()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    const Cow cow = herd.cow(*m_Db, "12");
    ScanResult first = herd.result(cow.id, 85, 1);
    first.MediaFiles = "beef-1.jpg";
    first.AgeConfidence = "HighConfidence";
    ReplacedScan replaced;
    QVERIFY(m_Db->upsertScanResult(first, &replaced));
    QVERIFY(!replaced.replaced);
    // Kept as stored, so the later comparison does not depend on how a time is formatted.
    const QString started = sqlite(file(), "SELECT StartedAt FROM ScanResults");

    // The same cow in the same visit, with another number and a start a day later. The row keeps
    // its id, SeqNo and StartedAt and takes over the rest, including the media name and confidence
    // that this result lacks.
    ScanResult again = herd.result(cow.id, 120, 9);
    again.StartedAt = QDateTime::currentDateTimeUtc().addDays(1);
    QVERIFY(m_Db->upsertScanResult(again, &replaced));
    QCOMPARE(again.id, first.id);
    QVERIFY(replaced.replaced);
    QCOMPARE(replaced.DaysPreg, 85);
    // The caller is told which file the row named before, because afterwards the database no
    // longer knows it.
    QCOMPARE(replaced.MediaFiles, QString("beef-1.jpg"));
    QCOMPARE(sqlite(file(),
                    "SELECT count(*), DaysPreg, SeqNo, StartedAt = '" + started +
                        "', quote(MediaFiles), quote(AgeConfidence) FROM ScanResults"),
             QString("1|120|1|1|NULL|NULL"));

    // Without a cow: no id inserts, an id updates (or does nothing).
    ScanResult anonymous = herd.result(QUuid(), 30, 2);
    // Without a cow there is nothing to recognise an earlier result by, so only the id decides
    // whether a row is new.
    QVERIFY(m_Db->upsertScanResult(anonymous, &replaced));
    QVERIFY(!anonymous.id.isNull() && !replaced.replaced);
    anonymous.DaysPreg = 45;
    QVERIFY(m_Db->upsertScanResult(anonymous, &replaced));
    QVERIFY(replaced.replaced);
    QCOMPARE(replaced.DaysPreg, 30);
    ScanResult unknown = herd.result(QUuid(), 10, 3);
    unknown.id = QUuid::createUuid();
    // Returns true although nothing was written; the count on the next line stays at 2, the cow's
    // result and the anonymous one.
    QVERIFY(m_Db->upsertScanResult(unknown, &replaced));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM ScanResults"), QString("2"));
    QCOMPARE(m_Db->fetchCowsForVisit(herd.visit.id).size(), 1);

    // A result for a visit that does not exist is refused by the keys.
    ScanResult stray = herd.result(cow.id, 10, 4);
    stray.Vistid = QUuid::createUuid();
    QVERIFY(!m_Db->upsertScanResult(stray));
}

// The review's one read gives what the two reads give: the visit's results
// in the order taken (not by number), every field, and each of its cows
// once, a result without a cow and the other visit's left out.
void TestBeefStore::visitScansInOneRead()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    Herd other;
    QVERIFY(other.make(*m_Db, "Dale"));
    const Cow cow1 = herd.cow(*m_Db, "12", "982000000000012");
    const Cow cow2 = herd.cow(*m_Db, "7");
    const Cow stray = other.cow(*m_Db, "5");
    // Stored first but numbered 3, so ordering by SeqNo would not put it first as the checks below
    // demand.
    ScanResult late = herd.result(cow1.id, 85, 3);
    late.AgeDelta = 2.5f;
    late.AgeConfidence = "HighConfidence";
    late.CustomData = "calm";
    late.MediaFiles = "beef-1.jpg";
    ScanResult early = herd.result(cow2.id, 0, 1);
    ScanResult anonymous = herd.result(QUuid(), 40, 2);
    // A cow of another herd scanned in this visit is the visit's too.
    ScanResult visitor = herd.result(stray.id, 50, 4);
    ScanResult elsewhere = other.result(stray.id, 60, 1);
    for (ScanResult* r : {&late, &early, &anonymous, &visitor, &elsewhere})
        QVERIFY(m_Db->upsertScanResult(*r));

    // Starts out filled to show that the call replaces the list. Had it appended, there would be
    // four cows and not three.
    QVector<Cow> cows{stray};
    const QVector<ScanResult> results = m_Db->fetchVisitScans(herd.visit.id, cows);
    const QVector<ScanResult> expected = m_Db->fetchScanResults(herd.visit.id);
    QCOMPARE(results.size(), 4);
    QCOMPARE(expected.size(), 4);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(describe(results.at(i)), describe(expected.at(i)));
    QCOMPARE(results.first().SeqNo, 3);
    QCOMPARE(describe(cows), describe(m_Db->fetchCowsForVisit(herd.visit.id)));
    QCOMPARE(cows.size(), 3);

    // A visit without results also empties the list, so cows of the visit read before cannot
    // linger.
    QVERIFY(m_Db->fetchVisitScans(QUuid::createUuid(), cows).isEmpty());
    QVERIFY(cows.isEmpty());

    // An id that is no UUID reads as null in both, and is logged by each.
    sqlite(file(), QString("UPDATE ScanResults SET id = 'abc' WHERE id = '%1'").arg(dbId(early.id)));
    LogCapture log;
    const QVector<ScanResult> again = m_Db->fetchVisitScans(herd.visit.id, cows);
    const QVector<ScanResult> plain = m_Db->fetchScanResults(herd.visit.id);
    QCOMPARE(again.size(), plain.size());
    for (int i = 0; i < plain.size(); ++i)
        QCOMPARE(describe(again.at(i)), describe(plain.at(i)));
    // The damaged row is early, second in the order taken. It is kept with a null id and not
    // dropped.
    QVERIFY(again.at(1).id.isNull());
    QCOMPARE(log.count("Malformed UUID in DB: 'abc'"), 2);
}

// A visit of a herd's size is read in slices of its rows: each row once,
// in the order taken, however the visit's rows lie among another visit's
// and around deleted ones, with every text as the plain read gives it
// (NULL apart from empty, letters beyond ASCII) and each cow once.
void TestBeefStore::largeVisitReadInSlices()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    Herd other;
    QVERIFY(other.make(*m_Db, "Dale"));
    // Rows n = 1..3000 alternate between the two visits; every 7th cow is
    // not stored, every 11th result has no cow, every 13th row is deleted.
    const QString rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ";
    // The id is derived from i alone, so the statement for the results can refer to the same cows
    // without looking them up.
    const QString cowId = "printf('%08x-0000-4000-8000-000000000001', i)";
    // Odd rows go to herd and even ones to other, which leaves no two neighbouring rows in the
    // same visit.
    const auto either = [](const QUuid& even, const QUuid& odd) {
        return "CASE i % 2 WHEN 0 THEN '" + dbId(even) + "' ELSE '" + dbId(odd) + "' END";
    };
    // The moduli 5, 3 and 7 have no common factor, so NULL, empty and filled tags occur in all
    // combinations. Results may name cows that are not stored because the sqlite3 program does not
    // enforce foreign keys by default.
    sqlite(file(),
           rows + "INSERT INTO Cows (id, dangleTag, eid, RanchId) SELECT " + cowId +
               ", CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'Kuh-' || char(228) || i "
               "ELSE CAST(i AS TEXT) END, CASE i % 3 WHEN 0 THEN NULL WHEN 1 THEN '' "
               "ELSE printf('982%012d', i) END, " +
               either(other.ranch.id, herd.ranch.id) + " FROM n WHERE i % 7 <> 0;");
    sqlite(file(),
           rows +
               "INSERT INTO ScanResults (id, Vistid, Cow, PregState, DaysPreg, AgeDelta, AgeConfidence, "
               "CustomData, SeqNo, StartedAt, CommittedAt, MediaFiles) "
               "SELECT printf('%08x-1111-4000-8000-000000000002', i), " +
               either(other.visit.id, herd.visit.id) + ", CASE WHEN i % 11 = 0 THEN NULL ELSE " + cowId +
               " END, CASE i % 4 WHEN 0 THEN 'open' WHEN 1 THEN 'bred' WHEN 2 THEN '' ELSE NULL END, "
               "i % 160, (i % 3) * 1.5, CASE i % 6 WHEN 0 THEN 'HighConfidence' ELSE NULL END, "
               "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'Notiz ' || char(252) || ' ' || i END, "
               "3001 - i, printf('2026-06-01T%02d:%02d:%02d.%03dZ', i / 3600, i / 60 % 60, i % 60, i % 1000), "
               "printf('2026-06-01T%02d:%02d:%02d.000Z', (i + 40) / 3600, (i + 40) / 60 % 60, (i + 40) % 60), "
               "CASE i % 3 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'beef-' || i || '.jpg' END FROM n;");
    // Leaves gaps in the row ids. Of the 1500 odd rows, the 115 odd multiples of 13 up to 3000
    // disappear, hence the 1385 below.
    sqlite(file(), "DELETE FROM ScanResults WHERE rowid % 13 = 0;");
    QCOMPARE(sqlite(file(), QString("SELECT count(*) FROM ScanResults WHERE Vistid = '%1'").arg(dbId(herd.visit.id))),
             QString("1385"));

    QVector<Cow> cows;
    const QVector<ScanResult> results = m_Db->fetchVisitScans(herd.visit.id, cows);
    const QVector<ScanResult> expected = m_Db->fetchScanResults(herd.visit.id);
    QCOMPARE(expected.size(), 1385);
    QCOMPARE(results.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const ScanResult& got = results.at(i);
        const ScanResult& want = expected.at(i);
        QCOMPARE(describe(got), describe(want));
        // describe shows NULL and empty text alike, so the difference is checked here for the four
        // optional texts.
        const QString texts[][2] = {{got.PregState, want.PregState},
                                    {got.AgeConfidence, want.AgeConfidence},
                                    {got.CustomData, want.CustomData},
                                    {got.MediaFiles, want.MediaFiles}};
        for (const auto& pair : texts)
            QCOMPARE(pair[0].isNull(), pair[1].isNull());
    }
    // SeqNo is 3001 - i and so runs against the time. The last row taken is i = 2999 with number
    // 2, which an ordering by number would have placed near the start.
    QCOMPARE(results.last().SeqNo, 2);
    QCOMPARE(results.at(1).StartedAt, QDateTime::fromString("2026-06-01T00:00:03.003Z", Qt::ISODateWithMs));
    QCOMPARE(results.at(1).CustomData, QString::fromUtf8("Notiz \u00fc 3"));

    const QVector<Cow> plainCows = m_Db->fetchCowsForVisit(herd.visit.id);
    QCOMPARE(cows.size(), plainCows.size());
    QCOMPARE(describe(cows), describe(plainCows));
    // Holds pointers into plainCows, which stays unchanged for as long as they are used.
    QHash<QUuid, const Cow*> byId;
    for (const Cow& cow : plainCows)
        byId.insert(cow.id, &cow);
    for (const Cow& cow : cows) {
        const Cow* plain = byId.value(cow.id);
        QVERIFY(plain);
        QCOMPARE(cow.dangleTag.isNull(), plain->dangleTag.isNull());
        QCOMPARE(cow.eid.isNull(), plain->eid.isNull());
    }
    // Makes sure that a tag beyond ASCII was among those read, for instance that of row 17;
    // otherwise the comparison above would prove nothing about such letters.
    QVERIFY(describe(cows).join('\n').contains(QString::fromUtf8("Kuh-\u00e4")));
}

void TestBeefStore::seqNumbers()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    QCOMPARE(m_Db->fetchNextSeqNo(herd.visit.id), 1);
    QCOMPARE(m_Db->fetchNextSeqNo(QUuid()), 1);
    // 0 stands for a result without a number, as rows from an upgraded file have it. It may occur
    // more than once and does not move the next number.
    for (int seq : {0, 0}) {
        ScanResult r = herd.result(QUuid(), 0, seq);
        QVERIFY(m_Db->upsertScanResult(r));
    }
    QCOMPARE(m_Db->fetchNextSeqNo(herd.visit.id), 1);
    // The next number is one above the highest. The gap at 3 and 4 is not filled.
    for (int seq : {1, 2, 5}) {
        ScanResult r = herd.result(QUuid(), 0, seq);
        QVERIFY(m_Db->upsertScanResult(r));
    }
    QCOMPARE(m_Db->fetchNextSeqNo(herd.visit.id), 6);
}

void TestBeefStore::cascades()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    const QStringList media{"a.jpg", "  ", QString()};
    for (int i = 0; i < 3; ++i) {
        ScanResult r = herd.result(herd.cow(*m_Db, QString::number(i)).id, 50, i + 1);
        r.MediaFiles = media[i];
        QVERIFY(m_Db->upsertScanResult(r));
    }
    // Puts the blank text into the file directly, so the cascade meets it whatever the store makes
    // of blank names when writing.
    QCOMPARE(sqlite(file(), "UPDATE ScanResults SET MediaFiles = '  ' WHERE SeqNo = 2"), QString());
    QStringList files{"kept.jpg"};
    QVERIFY(m_Db->deleteVisitCascade(herd.visit.id, files));
    // Names are added to what the list already holds, and neither the blank name nor the missing
    // one is passed on as a file.
    QCOMPARE(files, (QStringList{"kept.jpg", "a.jpg"}));
    // No results, no visits, three cows and one configuration: deleting a visit leaves the herd's
    // cows and the settings in place.
    QCOMPARE(sqlite(file(),
                    "SELECT (SELECT count(*) FROM ScanResults) || (SELECT count(*) FROM Visits) || "
                    "(SELECT count(*) FROM Cows) || (SELECT count(*) FROM SessionConfig)"),
             QString("0031"));

    // A herd one of whose cows has a result in another herd's visit cannot
    // go: everything is rolled back, the herd's media already listed.
    Herd mine;
    QVERIFY(mine.make(*m_Db, "Mine"));
    const Cow wanderer = mine.cow(*m_Db, "w");
    ScanResult own = mine.result(wanderer.id, 90, 1);
    own.MediaFiles = "mine.jpg";
    QVERIFY(m_Db->upsertScanResult(own));
    Herd neighbour;
    QVERIFY(neighbour.make(*m_Db, "Neighbour"));
    ScanResult elsewhere = neighbour.result(wanderer.id, 91, 1);
    QVERIFY(m_Db->upsertScanResult(elsewhere));
    const QString before = sqlite(file(), "SELECT count(*) FROM ScanResults; SELECT count(*) FROM Visits;");
    QStringList lost;
    LogCapture log;
    QVERIFY(!m_Db->deleteRanchCascade(mine.ranch.id, lost));
    QVERIFY(log.mentions("delete ranch Cows failed:"));
    // The list is filled although nothing was deleted. A caller may therefore remove the files
    // only after the call returned true, or rows that still exist would lose their images.
    QCOMPARE(lost, QStringList{"mine.jpg"});
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM ScanResults; SELECT count(*) FROM Visits;"), before);
    QCOMPARE(m_Db->fetchRanchById(mine.ranch.id).name, QString("Mine"));
    QStringList none;
    // The neighbour has to go first. Its visit holds the result that refers to the other herd's
    // cow, and with it gone the second delete succeeds.
    QVERIFY(m_Db->deleteRanchCascade(neighbour.ranch.id, none));
    QVERIFY(m_Db->deleteRanchCascade(mine.ranch.id, none));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM Ranches"), QString("1"));
    QVERIFY(!m_Db->deleteVisitCascade(QUuid(), none));
}

void TestBeefStore::counters()
{
    QVector<GroupConfig> groups = fourCustomRanges();
    groups << group(false, Threshold::LessThan, 0, 1, "O") << group(false, Threshold::GreaterThan, 20, 0, "P");
    const QUuid a = QUuid::createUuid();
    // Later results replace earlier ones of the same cow, or of the same number where there is no
    // cow. So a counts with 0 days and number 3 with 90, which gives O, G2 and P one each and two
    // cows.
    ScanResult r1, r2, r3, r4;
    r1.Cow = a;
    r1.DaysPreg = 50;
    r2.Cow = a;
    r2.DaysPreg = 0;
    r3.SeqNo = 3;
    r3.DaysPreg = 30;
    r4.SeqNo = 3;
    r4.DaysPreg = 90;
    int cows = 0;
    QCOMPARE(BeefWorkflowDb::computeGroupCounts({r1, r2, r3, r4}, groups, cows), (QVector<int>{0, 1, 0, 0, 1, 1}));
    QCOMPARE(cows, 2);
    // A disabled group loses its line, while computeGroupCounts keeps one entry for each index.
    groups[2].enabled = false;
    const QVector<Counter> lines = BeefWorkflowDb::computeCounters({r1, r2, r3, r4}, groups);
    QStringList text;
    for (const Counter& c : lines)
        text << QString("%1=%2").arg(c.name).arg(c.count);
    QCOMPARE(text, (QStringList{"G1=0", "G2=1", "G4=0", "O=1", "P=1", "Total=2"}));

    // From the store: the visit's own configuration (the column defaults).
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    // All three results have number 1 but different cows, and the cow takes precedence, so none
    // replaces another.
    for (int days : {0, 45, 130}) {
        ScanResult r = herd.result(herd.cow(*m_Db, QString::number(days)).id, days, 1);
        QVERIFY(m_Db->upsertScanResult(r));
    }
    text.clear();
    for (const Counter& c : m_Db->computeCounters(herd.visit.id))
        text << QString("%1=%2").arg(c.name).arg(c.count);
    // The total counts cows and is not the sum of the lines: 45 and 130 days each appear in a
    // custom group and in P as well.
    QCOMPARE(text, (QStringList{"G1=1", "G2=0", "G3=1", "G4=0", "O=1", "P=2", "Total=3"}));
    // Without a visit there are no lines at all, not even a total of 0.
    QVERIFY(m_Db->computeCounters(QUuid()).isEmpty());
    QCOMPARE(m_Db->countScanResults(herd.visit.id), 3);
}

void TestBeefStore::purge()
{
    m_Db.reset();
    QVERIFY(QFile::remove(file()));
    QVERIFY(!BeefWorkflowDb::hasStoredData());
    LogCapture log;
    // Purging when nothing is there is a success and reports 0 images.
    QVERIFY(BeefWorkflowDb::purgeAllData());
    QVERIFY(log.contains("beef workflow purge: 0 proof images and the database deleted"));

    m_Root->writeFile(QString(quellmar::c_AiDataDir) + "/beef-20260101-080000000.jpg", "old");
    m_Root->writeFile(QString(quellmar::c_AiDataDir) + "/clip.mp4", "clip");
    QVERIFY(!BeefWorkflowDb::hasStoredData()); // the AI folder is not looked at
    m_Root->writeFile(QString(quellmar::c_ProofImageDir) + "beef-20260101-080001000.jpg", "proof");
    // A folder whose name fits the pattern is counted and deleted like an image, which makes up
    // the 2 in the message below.
    QDir().mkpath(m_Root->file(QString(quellmar::c_ProofImageDir) + "beef-dir.jpg"));
    QVERIFY(BeefWorkflowDb::hasStoredData());
    {
        // Creates the database and closes it again at the end of the block, so the purge finds a
        // file that no connection holds.
        BeefWorkflowDb db(file());
    }
    // Placed there after the store has closed, so it plays the part of a leftover that the purge
    // must take along with the database.
    m_Root->writeFile(QString(quellmar::c_BeefDatabase) + "-journal", "");
    QVERIFY(BeefWorkflowDb::purgeAllData());
    QVERIFY(log.contains("beef workflow purge: 2 proof images and the database deleted"));
    QVERIFY(!QFile::exists(file()) && !QFile::exists(file() + "-journal"));
    QVERIFY(QFile::exists(m_Root->file(QString(quellmar::c_AiDataDir) + "/clip.mp4")));
    QVERIFY(!BeefWorkflowDb::hasStoredData());
}

// A purge while the store is open: the connection is closed first and a
// fresh store opened, so what is written afterwards lands in the new file
// and nothing goes into the deleted one.
void TestBeefStore::purgeOfOpenStoreReopensIt()
{
    Herd herd;
    QVERIFY(herd.make(*m_Db, "Hill"));
    QVERIFY(m_Db->purgeAndReopen());
    QVERIFY(m_Db->isOpen());
    // The query succeeds with 0, so the new file already has its tables.
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM Ranches"), QString("0"));
    Herd fresh;
    QVERIFY(fresh.make(*m_Db, "After"));
    QCOMPARE(sqlite(file(), "SELECT name FROM Ranches"), QString("After"));
    QVERIFY(m_Db->fetchVisit(herd.visit.id).id.isNull());
}

// A proof image's write killed half-way leaves its temporary, with the
// cow's days in it: it counts as stored data, and the purge takes it.
void TestBeefStore::purgeTakesWhatAKilledProofWriteLeft()
{
    m_Db.reset();
    // With the database gone, the temporary is the only thing that can make hasStoredData return
    // true further down.
    QVERIFY(QFile::remove(file()));
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(c_ProofWriterVariable, "1");
    writer.setProcessEnvironment(env);
    // Starts this same program without arguments; the variable alone makes main turn it into the
    // writer.
    writer.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(writer.waitForStarted(10000));
    QByteArray out;
    // Each poll first collects the new output and then tests all of it, so a marker that arrives
    // in pieces is still found. The outer parentheses keep the macro from taking the comma as a
    // separator of arguments.
    QTRY_VERIFY_WITH_TIMEOUT((out += writer.readAllStandardOutput(), out.contains("writing")), 30000);
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(60000));
    const QDir proofs(m_Root->file(quellmar::c_ProofImageDir));
    // Hidden files are included, so a temporary whose name starts with a dot could not be missed.
    const QStringList left = proofs.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith("beef-20260101-080002000.jpg."), qPrintable(left.first()));
    QVERIFY(m_Root->readFile(QString(quellmar::c_ProofImageDir) + left.first()).contains("DaysPreg: 61"));
    QVERIFY(BeefWorkflowDb::hasStoredData());
    LogCapture log;
    QVERIFY(BeefWorkflowDb::purgeAllData());
    QVERIFY(log.contains("beef workflow purge: 1 proof images and the database deleted"));
    QCOMPARE(proofs.entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!BeefWorkflowDb::hasStoredData());
}

// Killed at any point of its commits and cascading deletes, a writer
// leaves a file that SQLite finds intact, whose keys hold, that holds every
// result it reported, and in which a herd is either whole or gone.
void TestBeefStore::killedWriterLeavesConsistentStore()
{
    // The child is to be the only writer, so the store opened by init is closed first.
    m_Db.reset();
    for (int killAfter : {2, 5, 9}) {
        // Each round starts without a database. A journal left by the last kill has to go as well,
        // because SQLite could otherwise try to apply it to the new file.
        for (const char* suffix : {"", "-journal"})
            QFile::remove(file() + suffix);
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(c_WriterVariable, "1");
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(writer.waitForStarted(10000));
        QByteArray out;
        // Waits for a number of finished deletes and not for a time, so the child has done the
        // same amount of work on a slow machine and the kill falls at a different stage in each
        // round.
        QTRY_VERIFY_WITH_TIMEOUT((out += writer.readAllStandardOutput(), out.count("D ") >= killAfter), 240000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(60000));
        // Lines printed between the last poll and the kill are still in the pipe. Without them the
        // file could hold more results than the counts read here allow.
        out += writer.readAllStandardOutput();
        // Holds the highest count reported for each herd, since later lines overwrite earlier
        // ones.
        QMap<int, int> committed;
        QSet<int> built, deleted;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0] == "C")
                committed[f[1].toInt()] = f[2].toInt();
            else if (f.size() == 2 && f[0] == "B")
                built << f[1].toInt();
            else if (f.size() == 2 && f[0] == "D")
                deleted << f[1].toInt();
        }
        QCOMPARE(sqlite(file(), "PRAGMA integrity_check"), QString("ok"));
        // Prints one row for each violated key, so no output means that all of them hold.
        QCOMPARE(sqlite(file(), "PRAGMA foreign_key_check"), QString());
        const QStringList herds = sqlite(file(),
                                         "SELECT r.name, (SELECT count(*) FROM Cows c WHERE c.RanchId = r.id), "
                                         "(SELECT count(*) FROM ScanResults s JOIN Visits v ON s.Vistid = v.id "
                                         "WHERE v.RanchId = r.id) FROM Ranches r")
                                      .split('\n', Qt::SkipEmptyParts);
        for (const QString& row : herds) {
            const QStringList f = row.split('|');
            // Turns a name such as R12 back into the number used in the child's lines.
            const int n = f[0].mid(1).toInt();
            const int cows = f[1].toInt();
            const int results = f[2].toInt();
            QVERIFY2(!deleted.contains(n), qPrintable(row));
            if (built.contains(n)) {
                QVERIFY2(cows == c_CowsPerHerd && results == c_CowsPerHerd, qPrintable(row));
            } else {
                // The kill can fall between a commit and its line, so one result more than
                // reported is allowed, but never one less. A herd without any line counts as 0
                // reported.
                QVERIFY2(results >= committed.value(n) && results <= committed.value(n) + 1, qPrintable(row));
                // A cow is committed before its result, so there can be one cow still waiting for
                // hers but never a result without its cow.
                QVERIFY2(cows >= results && cows <= results + 1, qPrintable(row));
            }
        }
        for (int n : built)
            QVERIFY2(deleted.contains(n) || herds.join(' ').contains(QString("R%1|").arg(n)),
                     qPrintable(herds.join(' ')));
        // Beyond being intact, the file must still be usable: the store opens it and takes a new
        // herd with a cow and a result.
        BeefWorkflowDb after(file());
        QVERIFY(after.isOpen());
        Herd next;
        QVERIFY(next.make(after, "Next"));
        ScanResult r = next.result(next.cow(after, "1").id, 60, 1);
        QVERIFY(after.upsertScanResult(r));
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both variables are checked before the tests start. A child that went on to run them would
    // start children of its own.
    if (qEnvironmentVariableIsSet(c_WriterVariable))
        return writeHerdsUntilKilled();
    if (qEnvironmentVariableIsSet(c_ProofWriterVariable))
        return writeProofUntilKilled();
    TestBeefStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_beefstore.moc"
