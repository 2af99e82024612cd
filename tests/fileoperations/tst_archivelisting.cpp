// A backup's listing as 7z prints it for zip and 7z archives, and the
// vetting of its entries against the folders they would replace.
#include "TestRoot.h"

#include "fileoperations/ArchiveListing.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Feeds hand-written listings and entry lists to ArchiveListing's static functions and compares
// what comes back; 7z itself is not run. One table-driven test checks how text becomes entries,
// one checks the verdict on entries against a small folder tree on disk, and one chains both steps
// from raw bytes. A verdict is a string: null means the entries pass, anything else is the message
// for the user. The tests that need a disk build it in a TestRoot local to the row, so no row
// relies on what another left.
class TestArchiveListing : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, then its namesake once per row; each QFETCH
    // there must match an added column in name and type.
    void entriesOfListings_data();
    void entriesOfListings();
    void refusals_data();
    void refusals();
    void namesAsTheirBytes_data();
    void namesAsTheirBytes();
};

namespace {

// "d:" a folder, "l:" a link, "f:" anything else, then the path.
QStringList described(const QVector<ArchiveListing::Entry>& entries)
{
    QStringList out;
    // The link flag is tested first, so an entry flagged as both link and folder reads "l:".
    for (const ArchiveListing::Entry& entry : entries)
        out << QString(entry.link ? "l:" : entry.folder ? "d:" : "f:") + entry.path;
    return out;
}

// The reverse of described(): the first two characters set the flags and the rest is the path, so
// "f:C:x" gives the path "C:x" with both flags false.
QVector<ArchiveListing::Entry> entries(const QStringList& spec)
{
    QVector<ArchiveListing::Entry> out;
    for (const QString& item : spec)
        out.append({item.mid(2), item.startsWith("d:"), item.startsWith("l:")});
    return out;
}

} // namespace

void TestArchiveListing::entriesOfListings_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QStringList>("expected");
    // The archive's own block before the line is not an entry.
    const QString head = "Listing archive: b.7z\n\n--\nPath = b.7z\nType = 7z\n\n----------\n";
    // Only the leading "l" of the Unix mode tells users/link from a file; its DOS part is the same
    // "A" that notes.txt has.
    QTest::newRow("7z, a Unix link") << head +
            "Path = users\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
            "Path = users/link\nAttributes = A lrwxrwxrwx\n\n"
            "Path = users/notes.txt\nAttributes = A -rw-r--r--\n"
                                     << QStringList{"d:users", "l:users/link", "f:users/notes.txt"};
    QTest::newRow("zip, the folder flag") << head +
            "Path = users\nFolder = +\nAttributes = D drwxr-xr-x\n\n"
            "Path = users/a.jpg\nFolder = -\nAttributes =  -rw-r--r--\n"
                                          << QStringList{"d:users", "f:users/a.jpg"};
    // The test splits at the line feed alone, so each of these lines still ends in a carriage
    // return, which must not reach the path or the attributes.
    QTest::newRow("DOS attributes only") << head +
            "Path = users\r\nAttributes = D\r\n\r\nPath = users/x\r\n"
            "Attributes = A\r\n" << QStringList{"d:users", "f:users/x"};
    // A hard link counts as a link too, while an empty target, as 7z may print for a plain file,
    // leaves "c" a file.
    QTest::newRow("link lines") << head +
            "Path = a\nSymbolic Link = /etc\n\nPath = b\nHard Link = a\n\n"
            "Path = c\nSymbolic Link =\n"
                                << QStringList{"l:a", "l:b", "f:c"};
    QTest::newRow("no entry line") << "Path = b.zip\nType = zip\n" << QStringList();
}

void TestArchiveListing::entriesOfListings()
{
    QFETCH(QString, listing);
    QFETCH(QStringList, expected);
    QCOMPARE(described(ArchiveListing::entriesOf(listing.split('\n'))), expected);
}

void TestArchiveListing::refusals_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QString>("refusal"); // its start; empty: passed
    QTest::newRow("home backup") << QStringList{"d:users", "d:users/Unassigned", "f:users/Unassigned/a.mp4"} << true
                                 << "";
    QTest::newRow("users backup") << QStringList{"f:notes.txt", "f:Patients/b.mp4"} << false << "";
    QTest::newRow("parent") << QStringList{"f:../x"} << false << "The backup holds the name \"../x\", which leads";
    // Backslashes count as separators here: one step down into users and two up end above the
    // target folder.
    QTest::newRow("parent by backslash") << QStringList{"f:users\\..\\..\\x"} << true << "The backup holds the name";
    QTest::newRow("absolute") << QStringList{"f:/etc/x"} << false << "The backup holds the name";
    QTest::newRow("drive") << QStringList{"f:C:x"} << false << "The backup holds the name";
    // A zip's names are counted bytes: one can hold a NUL, and the look at
    // its place would stop there (at the users folder itself).
    QTest::newRow("NUL") << QStringList{"d:" + QString(QChar(0)) + "x"} << false
                         << "The backup holds the name \"\\0x\", which no file can have";
    QTest::newRow("link") << QStringList{"d:users", "l:users/ln"} << true << "The backup holds \"users/ln\" as a link";
    QTest::newRow("beside users") << QStringList{"d:users", "f:etc/passwd"} << true
                                  << "The backup holds \"etc/passwd\" outside its users folder";
    QTest::newRow("users as a file") << QStringList{"f:users"} << true
                                     << "The backup holds \"users\" as a file, not as the users' folder";
    // No entry names notes.txt itself; that it would be a folder follows only from the path of x
    // below it.
    QTest::newRow("folder over a file") << QStringList{"f:notes.txt/x"} << false
                                        << "The backup holds \"notes.txt\" as a folder where the scanner has a file";
    QTest::newRow("file over a folder") << QStringList{"f:Unassigned"} << false
                                        << "The backup holds \"Unassigned\" as a file where the scanner has a folder";
    // "linked" points to a real folder, so a check that followed the link would see nothing wrong.
    QTest::newRow("through a link") << QStringList{"f:linked/x"} << false
                                    << "The backup holds \"linked\" as a folder where the scanner has a link";
}

void TestArchiveListing::refusals()
{
    QFETCH(QStringList, spec);
    QFETCH(bool, home);
    QFETCH(QString, refusal);
    TestRoot root;
    const QString users = root.path() + "/home/users";
    QVERIFY(QDir().mkpath(users + "/Unassigned") && QDir().mkpath(root.path() + "/elsewhere"));
    root.writeFile("/home/users/notes.txt", "notes");
    QVERIFY(QFile::link(root.path() + "/elsewhere", users + "/linked"));
    // Both kinds of backup aim at the same users folder: a home backup's names start with "users/"
    // and are taken from its parent, the others from the folder itself.
    const QString text = ArchiveListing::refusal(entries(spec), home ? root.path() + "/home" : users, home);
    // The passing rows hold "", which is empty but not null, hence isEmpty() here, while the
    // verdict itself has to be null.
    if (refusal.isEmpty()) {
        QVERIFY2(text.isNull(), qPrintable(text));
        return;
    }
    QVERIFY2(text.startsWith(refusal), qPrintable(text));
    QVERIFY(text.endsWith(ArchiveListing::nothingRestored()));
}

// A name's bytes as 7z prints them: UTF-8 of any length passes, even a
// U+FFFD of its own; a byte that is no UTF-8 (alone, cut off, an overlong
// form of "/", an encoded surrogate) refuses the archive, shown as \xNN.
void TestArchiveListing::namesAsTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown"); // null: passed
    QTest::newRow("accented") << QByteArray("users/caf\xc3\xa9.jpg") << QString();
    QTest::newRow("four bytes") << QByteArray("users/\xf0\x9f\x90\x84.jpg") << QString();
    // These three bytes are valid UTF-8 for U+FFFD, so looking for that character after decoding
    // would wrongly refuse this name.
    QTest::newRow("a replacement character of its own") << QByteArray("users/\xef\xbf\xbd.jpg") << QString();
    QTest::newRow("Latin-1") << QByteArray("users/caf\xe9.jpg") << "users/caf\\xE9.jpg";
    // 0xE2 opens a three-byte sequence, and the name ends after two.
    QTest::newRow("cut off at the end") << QByteArray("users/a\xe2\x82") << "users/a\\xE2\\x82";
    // A lax decoder reads C0 AF as 0x2F, "/", which would turn this name into users/../../x.
    QTest::newRow("overlong slash") << QByteArray("users/..\xc0\xaf..\xc0\xafx") << "users/..\\xC0\\xAF..\\xC0\\xAFx";
    // ED A0 80 would decode to U+D800, half of a surrogate pair and no character by itself.
    QTest::newRow("encoded surrogate") << QByteArray("users/\xed\xa0\x80x") << "users/\\xED\\xA0\\x80x";
}

void TestArchiveListing::namesAsTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    TestRoot root;
    QVERIFY(QDir().mkpath(root.path() + "/home/users"));
    // The name goes in as raw bytes. The UTF8-ERROR line stands in every row, also those that
    // pass, so the verdict must come from the bytes and not from that remark.
    const QByteArray listing = "Path = b.tar\nType = tar\n\n----------\nPath = users\nFolder = +\n\nPath = " + name +
        "\nFolder = -\nCharacteristics = GNU UTF8-ERROR\n";
    const QVector<ArchiveListing::Entry> found = ArchiveListing::entriesOf(ArchiveListing::linesOf(listing));
    // Both entries must have been parsed before the verdict means anything, and last() below needs
    // one.
    QCOMPARE(found.size(), 2);
    const QString text = ArchiveListing::refusal(found, root.path() + "/home", true);
    if (shown.isNull()) {
        QVERIFY2(text.isNull(), qPrintable(text));
        QCOMPARE(found.last().path, QString::fromUtf8(name));
        return;
    }
    QCOMPARE(text,
             QString("The backup holds the name \"%1\", which is not written in UTF-8. %2")
                 .arg(shown, ArchiveListing::nothingRestored()));
}

QTEST_GUILESS_MAIN(TestArchiveListing)
#include "tst_archivelisting.moc"
