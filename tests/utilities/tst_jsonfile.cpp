/*
 * Checks how JSON text below leading comment lines is read and written, and that a save which
 * fails leaves the old file as it was. Most cases put raw bytes into a temporary directory, run
 * one call and compare the bytes on the disk, the values handed back and the captured log. Faults
 * come from two sides: FaultyFile overrides single disk calls, while folders in place of files and
 * a lowered size limit make the real calls fail, for root too. A log capture has to exist before
 * the call it watches. The slots run in the order of their declaration, on which the umask case
 * relies.
 */
#include "LogCapture.h"
#include "TestRoot.h"
#include "utilities/AtomicFile.h"
#include "utilities/JsonFile.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A failing check in here returns from this helper only; the test is marked as failed but the
// calling slot goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The marker keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Expected texts come from Qt's own writer, so the tests do not fix the indentation or the order
// of the keys themselves. The text ends with a line feed.
QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Expected texts of a table: %1 and %2 replaced, either may be absent.
QString fill(QString text, const QString& one, const QString& two)
{
    // QString::arg would not do here: it fills the lowest mark present, so a text with only %2
    // would get the first value, the path, instead of the parent.
    return text.replace(QLatin1String("%1"), one).replace(QLatin1String("%2"), two);
}

// The load table's body text and the files of the reading cases spell out the same two entries; a
// change here has to be made there as well.
const QJsonObject c_Object{{"gain", 12}, {"name", "Linear"}};

// Lowers the file-size limit for one scope, so that writes beyond it fail
// with EFBIG even for root (CI runs the tests as root, for whom permission
// tricks do not fail).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that write returns an error instead.
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        // Only the soft limit is lowered. The hard one stays, as a process without privileges
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        m_Ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back first, while the signal is still ignored, and the handler after it.
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }
    // To be checked before the save: without the lowered limit the write would simply succeed.
    bool ok() const { return m_Ok; }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = nullptr;
    bool m_Ok = false;
};

// Fails one of the four disk calls (0 write, 1 file sync, 2 rename,
// 3 directory sync) with an errno; error 0 on the write makes it move
// nothing.
class FaultyFile : public AtomicFile {
public:
    // A step outside 0 to 3 matches none of the overrides, so -1 behaves like a plain AtomicFile.
    FaultyFile(const QString& path, int step, int error)
        : AtomicFile(path)
        , m_Step(step)
        , m_Error(error)
    {
    }

protected:
    ssize_t writeSome(int fd, const char* data, size_t size) override
    {
        // For the other steps the data really reaches the temporary file, so that the later calls
        // are met in a realistic state.
        if (m_Step != 0)
            return AtomicFile::writeSome(fd, data, size);
        errno = m_Error;
        // With error 0 the result is 0 bytes written and errno is 0, so the caller gets no cause
        // from the system and has to supply one.
        return m_Error ? -1 : 0;
    }
    int syncFile(int fd) override { return m_Step == 1 ? fault() : AtomicFile::syncFile(fd); }
    int renameOver(const char* from, const char* to) override
    {
        return m_Step == 2 ? fault() : AtomicFile::renameOver(from, to);
    }
    int syncDirectory(int fd) override { return m_Step == 3 ? fault() : AtomicFile::syncDirectory(fd); }

private:
    // Sets errno right before returning -1, as a failing system call does; error() and the message
    // are checked against that value.
    int fault()
    {
        errno = m_Error;
        return -1;
    }
    int m_Step;
    int m_Error;
};

} // namespace

class TstJsonFile : public QObject {
    Q_OBJECT

private slots:
    // First, while no file has been made: a new file gets 0666 less the
    // process's umask, which is read through the root, as every device file
    // is (the root links the host's own status file).
    void newFileTakesTheUmaskUnderARoot()
    {
        // With this mask 0666 becomes 0640: the owner reads and writes, the group reads, others
        // get nothing. The usual mask 022 would give 0644, so the two can be told apart.
        const mode_t old = ::umask(027);
        {
            TestRoot root;
            const QString path = root.file("/home/dunlith/users/new.json");
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(JsonFile::saveJsonText(path, "{}\n"));
            // Qt also reports what the current user may do, which depends on who runs the test, so
            // these flags are masked out before comparing.
            const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
            QCOMPARE(QFileInfo(path).permissions() & ~user, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        }
        ::umask(old);
    }
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QJsonObject>("object");
        const QByteArray body = R"({"gain": 12, "name": "Linear"})";
        // The empty line between header and object is not part of the header.
        QTest::newRow("header, empty line, object") << "// Catalogue\n// v2\n\n" + body + "\n"
                                                    << true << QStringList{"// Catalogue", "// v2"} << c_Object;
        QTest::newRow("header after empty lines")
            << "\n\n// late\n" + body << true << QStringList{"// late"} << c_Object;
        QTest::newRow("no header") << body << true << QStringList() << c_Object;
        // Comments count only ahead of the body. One inside it breaks the parse, yet the header
        // read so far is still handed out.
        QTest::newRow("comment inside body")
            << QByteArray("// h\n{\n// no\n\"gain\": 12}") << false << QStringList{"// h"} << QJsonObject();
        // The marker must be the first thing on its line. Here the blanks already start the body,
        // so there is no header and the parse fails.
        QTest::newRow("indented comment") << "  // x\n" + body << false << QStringList() << QJsonObject();
        // Valid says that the text parses, not that it is an object; for an array getJson is
        // simply empty.
        QTest::newRow("array body") << QByteArray("// h\n[1, 2]") << true << QStringList{"// h"} << QJsonObject();
        // Without a body there is nothing to parse, so the file is invalid although its header was
        // read.
        QTest::newRow("header only") << QByteArray("// a\n// b\n") << false << (QStringList{"// a", "// b"})
                                     << QJsonObject();
        QTest::newRow("empty file") << QByteArray() << false << QStringList() << QJsonObject();
        // Blanks make a line the start of the body, so "// b" is no longer header and spoils the
        // parse.
        QTest::newRow("blank line is not empty")
            << "// a\n   \n// b\n" + body << false << QStringList{"// a"} << QJsonObject();
        QTest::newRow("CR LF") << "// a\r\n// b\r\n" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        QTest::newRow("LF CR") << "// a\n\r// b\n\r" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        // If a lone carriage return did not end a line, the whole file would be one comment
        // without a body.
        QTest::newRow("lone CR") << "// a\r// b\r" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        QTest::newRow("mixed") << "// a\r\n// b\r// c\n\r\n" + body << true << (QStringList{"// a", "// b", "// c"})
                               << c_Object;
        // The literals are split before the "e" because it is a hex digit and would be taken into
        // the escape \x9f.
        QTest::newRow("UTF-8") << QByteArray("// Gr\xc3\xbc\xc3\x9f"
                                             "e\n{\"n\": \"\xc3\xa9\"}")
                               << true
                               << QStringList{QString::fromUtf8("// Gr\xc3\xbc\xc3\x9f"
                                                                "e")}
                               << QJsonObject{{"n", QString::fromUtf8("\xc3\xa9")}};
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QFETCH(QStringList, header);
        QFETCH(QJsonObject, object);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("probe.jsonc");
        writeBytes(path, content);
        JsonFile file(path);
        QCOMPARE(file.isValid(), valid);
        // In this table the parse error and isValid agree; a missing file is the case where they
        // do not.
        QCOMPARE(file.getError().error == QJsonParseError::NoError, valid);
        QCOMPARE(file.getHeaderLines(), header);
        QCOMPARE(file.getHeaderString(), header.join('\n'));
        // An invalid file gives an empty object, never a part of what was read.
        QCOMPARE(file.getJson(), object);
    }

    void missingFile()
    {
        QTemporaryDir dir;
        LogCapture log;
        JsonFile file(dir.filePath("absent.json"));
        QVERIFY(!file.isValid());
        // No parse took place, so there is no parse error either. A caller has to ask isValid,
        // since NoError alone does not mean that there is content.
        QCOMPARE(file.getError().error, QJsonParseError::NoError);
        QCOMPARE(file.getError().offset, 0);
        QVERIFY(file.getJson().isEmpty());
        QCOMPARE(log.count(), 0);
    }

    // Header lines are written back, followed by the indented object; empty
    // lines of the original are gone.
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("catalogue.json");
        writeBytes(path, "// one\n// two\n\n{\"gain\": 12,\n\"name\": \"Linear\"}\n");
        JsonFile file(path);
        QVERIFY(file.isValid());
        QJsonObject changed = file.getJson();
        changed["gain"] = 13;
        // Replaces the object only; the header lines read at construction stay and are written in
        // front of it.
        file.setJson(changed);
        QVERIFY(file.save());
        QCOMPARE(readBytes(path), "// one\n// two\n" + indented(changed));

        JsonFile again(path);
        QVERIFY(again.isValid());
        QCOMPARE(again.getHeaderLines(), (QStringList{"// one", "// two"}));
        QCOMPARE(again.getJson(), changed);
        // Hidden files are listed too, so a temporary file left beside the result would show under
        // any name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"catalogue.json"});
    }

    void headerEdits_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("validAfter");
        QTest::addColumn<QStringList>("headerAfter");
        QTest::newRow("two lines") << "// a\n// b" << QByteArray("// a\n// b\n") << true
                                   << (QStringList{"// a", "// b"});
        // The trailing line feed gives an empty last line, dropped again at load.
        QTest::newRow("trailing line feed") << "// a\n" << QByteArray("// a\n\n") << true << QStringList{"// a"};
        // Without "//" the line becomes part of the body, which then fails.
        QTest::newRow("no comment marker") << "plain" << QByteArray("plain\n") << false << QStringList();
    }
    void headerEdits()
    {
        QFETCH(QString, header);
        QFETCH(QByteArray, written);
        QFETCH(bool, validAfter);
        QFETCH(QStringList, headerAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath("f.json");
        // The file does not exist yet, and the object can still be filled and saved.
        JsonFile file(path);
        file.setJson(c_Object);
        file.setHeader(header);
        // The split keeps empty pieces: "// a" with a line feed gives two lines, the second empty.
        // Each line is written with its own line feed, hence the two in the table.
        QCOMPARE(file.getHeaderLines(), header.split('\n'));
        QVERIFY(file.save());
        QCOMPARE(readBytes(path), written + indented(c_Object));
        JsonFile again(path);
        QCOMPARE(again.isValid(), validAfter);
        QCOMPARE(again.getHeaderLines(), headerAfter);
    }

    void saveJsonFileCreatesAndDropsHeader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("users/admin/settings.json");
        // Neither "users" nor "admin" exists, so this form of saving makes the directories itself.
        QVERIFY(JsonFile::saveJsonFile(path, c_Object, {"// kept"}));
        QCOMPARE(readBytes(path), "// kept\n" + indented(c_Object));
        // An empty header list removes the old header.
        QVERIFY(JsonFile::saveJsonFile(path, QJsonObject{{"x", true}}));
        QCOMPARE(readBytes(path), indented(QJsonObject{{"x", true}}));
    }

    // A failed save returns false, logs, and leaves the old file exactly as it
    // was, with no temporary file left behind.
    void failedSave_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The same path as in the next row, but saved without asking for the directory, so the
        // failure shows up when the file is opened.
        QTest::newRow("parent is a file") << 0 << "Could not open %1! Not a directory";
        QTest::newRow("parent is a file, create directory") << 1 << "Failed to create director %2!";
        // Found only at the rename, when the new text has already been written, so this row also
        // covers the removal of a complete temporary file.
        QTest::newRow("path is a directory") << 2 << "Could not replace %1: Is a directory";
        QTest::newRow("write fails after a short write") << 3 << "Could not write %1: File too large";
    }
    void failedSave()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray old = "// settings\n{\"gain\": 1}\n";
        const QString oldPath = dir.filePath("settings.json");
        writeBytes(oldPath, old);

        QString path = oldPath;
        QString parent = dir.path();
        if (kind == 0 || kind == 1) {
            // The old file takes the place of a directory, so nothing can be made below it,
            // whoever runs the test.
            parent = dir.filePath("settings.json"); // a regular file
            path = parent + "/inner.json";
        } else if (kind == 2) {
            path = dir.filePath("sub");
            QVERIFY(QDir(dir.path()).mkdir("sub"));
        }

        LogCapture log;
        bool saved = true;
        {
            JsonFile file(path);
            QJsonObject big;
            // 200 entries give about 3.5 kB of indented text, well beyond the limit of 1024 bytes
            // set below.
            for (int i = 0; i < 200; ++i)
                big.insert(QString("key%1").arg(i), i);
            file.setJson(big);
            if (kind == 3) {
                // Shows that the old file was loaded, so the failure to come belongs to the save.
                QVERIFY(file.isValid());
                // The old file is 24 bytes; the new text is several kB, so the
                // first write stops at the limit and the next one fails.
                FileSizeLimit limit(1024);
                QVERIFY(limit.ok());
                saved = file.save();
            } else {
                saved = file.save(kind == 1);
            }
        }
        QVERIFY(!saved);
        QCOMPARE(readBytes(oldPath), old);
        // Only files are listed, so the folder "sub" of kind 2 does not appear here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
        const QStringList errors = log.messagesAt(qlog::error);
        QVERIFY2(!errors.isEmpty(), "a failed save must be logged");
        // Only the last error is compared, since constructing a JsonFile on a folder already logs
        // that it cannot be opened.
        QCOMPARE(errors.last(), fill(message, path, parent));
    }

    // Each call that reaches the disk fails in turn with the errno a full,
    // read-only or failing disk gives; the message names the cause, the old
    // file stays and no temporary file is left; error() gives the errno. A failed directory sync
    // comes after the rename: the new content is in place and the message
    // says so.
    void atomicWriteFaults_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        const int failed = int(AtomicFile::Result::Failed);
        QTest::newRow("disk full") << 0 << ENOSPC << failed << "Could not write %1: No space left on device";
        // Zero bytes without an errno must not be tried again for ever; it ends as a full disk.
        QTest::newRow("write moves nothing") << 0 << 0 << failed << "Could not write %1: No space left on device";
        QTest::newRow("quota") << 0 << EDQUOT << failed << "Could not write %1: Disk quota exceeded";
        QTest::newRow("sync fails") << 1 << EIO << failed << "Could not sync %1: Input/output error";
        QTest::newRow("read-only") << 2 << EROFS << failed << "Could not replace %1: Read-only file system";
        // The one fault after the rename. It has its own result, because the caller finds the new
        // content although an error is logged.
        QTest::newRow("directory sync fails")
            << 3 << EIO << int(AtomicFile::Result::NotDurable)
            << "Saved %1, but could not sync directory %2: Input/output error; the new content is in place but a "
               "power cut may still bring back the old file";
        QTest::newRow("no fault") << -1 << 0 << int(AtomicFile::Result::Saved) << QString();
    }
    void atomicWriteFaults()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(int, result);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("users.json");
        const QByteArray old = "{\"old\": 1}\n";
        writeBytes(path, old);
        // 0640 is not what a new file gets under the usual mask 022, so kept permissions can be
        // told from default ones.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        FaultyFile file(path, step, error);
        LogCapture log;
        const QByteArray fresh = indented(c_Object);
        QCOMPARE(int(file.write(fresh)), result);
        // NotDurable counts as replaced, so the fresh bytes are expected for it as well as for
        // Saved.
        const bool replaced = result != int(AtomicFile::Result::Failed);
        QCOMPARE(readBytes(path), replaced ? fresh : old);
        QCOMPARE(file.errorText(), fill(message, path, dir.path()));
        // The cause travels as its errno too: a write that moves nothing is a full disk.
        QCOMPARE(file.error(), step == 0 && error == 0 ? ENOSPC : error);
        // The logged text is the one errorText gives, once and with nothing else at that level; a
        // clean save logs no error.
        QCOMPARE(log.messagesAt(qlog::error), message.isEmpty() ? QStringList() : QStringList{file.errorText()});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"users.json"});
        // The new file keeps the old one's permissions.
        const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFileInfo(path).permissions() & ~user, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // A save whose content is in place is no failed save.
        QCOMPARE(JsonFile::saveJsonText(path, fresh), true);
    }

    // A power cut between creating the temporary file and the rename leaves
    // "<name>.XXXXXX" behind; only those, and only regular files, go.
    void strayTemporariesRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("users.json");
        writeBytes(path, "{}");
        // Two names fit, "Ab3xY9" and "000000", with exactly six letters or digits after the
        // file's own name. The others have five, seven or more characters, another file's name in
        // front, or six characters with punctuation among them.
        for (const char* name : {"users.json.Ab3xY9", "users.json.000000", "users.json.abc12", "users.json.abc1234",
                                 "users.json.unreadable-20240101-120000", "other.json.Ab3xY9", "users.json.a-b_c!"})
            writeBytes(dir.filePath(name), "partial");
        // "Folder" and "Link12" have the right length and characters too, so only their kind
        // protects them.
        QVERIFY(QDir(dir.path()).mkdir("users.json.Folder")); // a user's folder
        // The link leads to a regular file. It stays only if the link itself is looked at and not
        // its target.
        QVERIFY(QFile::link(path, dir.filePath("users.json.Link12")));

        LogCapture log;
        QCOMPARE(AtomicFile::removeStrayTemporaries(path), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 (QStringList{"other.json.Ab3xY9", "users.json", "users.json.Folder", "users.json.Link12",
                              "users.json.a-b_c!", "users.json.abc12", "users.json.abc1234",
                              "users.json.unreadable-20240101-120000"}));
        QVERIFY(log.contains(QString("Removed %1, left by a save that did not finish").arg(path + ".Ab3xY9")));
        // A directory that does not exist counts as nothing to remove.
        QCOMPARE(AtomicFile::removeStrayTemporaries(dir.filePath("none/users.json")), 0);
    }

    // The settings files must hold an object; an array or a number counts as
    // a file that does not parse.
    void readObjectFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file; "<dir>": a folder
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("problem");
        QTest::newRow("object") << QByteArray(R"({"gain": 12, "name": "Linear"})") << int(JsonFile::ObjectRead::Read)
                                << QString();
        QTest::newRow("array") << QByteArray("[1, 2]") << int(JsonFile::ObjectRead::Unparsable)
                               << "the file holds no JSON object";
        // An empty array must not pass for an empty object, although getJson would be empty for
        // both.
        QTest::newRow("empty array") << QByteArray("[]") << int(JsonFile::ObjectRead::Unparsable)
                                     << "the file holds no JSON object";
        // The star stands for a text that is not fixed here; it only must not be empty.
        QTest::newRow("number") << QByteArray("42") << int(JsonFile::ObjectRead::Unparsable) << "*";
        QTest::newRow("broken") << QByteArray("{\"a\": ") << int(JsonFile::ObjectRead::Unparsable) << "*";
        // A missing file is no problem to report, so the text stays empty and the result alone
        // tells.
        QTest::newRow("missing") << QByteArray() << int(JsonFile::ObjectRead::Missing) << QString();
        QTest::newRow("a folder") << QByteArray("<dir>") << int(JsonFile::ObjectRead::Unreadable)
                                  << "Could not open '%1' for read!";
    }
    void readObjectFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, read);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("systemSettings.json");
        if (content == "<dir>")
            QVERIFY(QDir(dir.path()).mkdir("systemSettings.json"));
        else if (!content.isNull())
            writeBytes(path, content);
        LogCapture log;
        QJsonObject json{{"kept", true}};
        // Filled beforehand to show that the text is cleared when there is nothing to report, as
        // after a good read or for a missing file.
        QString why = "stale";
        QCOMPARE(int(JsonFile::readObjectFile(path, json, &why)), read);
        // The caller's object is replaced on Read alone, so defaults put there beforehand survive
        // the other results.
        const QJsonObject expected = read == int(JsonFile::ObjectRead::Read) ? c_Object : QJsonObject{{"kept", true}};
        QCOMPARE(json, expected);
        if (problem == "*")
            QVERIFY(!why.isEmpty());
        else
            QCOMPARE(why, fill(problem, path, QString()));
    }

    void readIntoObject()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.json");
        const QString bad = dir.filePath("bad.json");
        writeBytes(good, "// h1\n{\"gain\": 12, \"name\": \"Linear\"}");
        writeBytes(bad, "{\"gain\": }");

        LogCapture log;
        QJsonObject json{{"old", 1}};
        // The header list is appended to, while the object is replaced: "old" is gone afterwards
        // and "existing" stays in front.
        QStringList header{"existing"};
        QJsonParseError error;
        QVERIFY(JsonFile::readJsonFile(good, json, &error, &header));
        QCOMPARE(json, c_Object);
        QCOMPARE(header, (QStringList{"existing", "// h1"}));
        QCOMPARE(error.error, QJsonParseError::NoError);

        // With an error pointer nothing is logged; the outputs stay.
        QVERIFY(!JsonFile::readJsonFile(bad, json, &error, &header));
        QVERIFY(error.error != QJsonParseError::NoError);
        QCOMPARE(json, c_Object);
        // Still two lines, so the failed read added nothing to the list.
        QCOMPARE(header.size(), 2);
        QCOMPARE(log.count(), 0);

        // Without one the parse error is logged.
        QVERIFY(!JsonFile::readJsonFile(bad, json));
        // Works with the error of the call before, as both read the same broken text.
        QCOMPARE(log.messagesAt(qlog::error), QStringList{QString("Error in %1: %2").arg(bad, error.errorString())});

        // A missing file hands back "no error".
        error.error = QJsonParseError::GarbageAtEnd;
        // False together with NoError is how a caller tells a missing file from a broken one.
        QVERIFY(!JsonFile::readJsonFile(dir.filePath("none.json"), json, &error));
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json, c_Object);
    }

    void readIntoParser_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withCollector");
        QTest::addColumn<QString>("expected"); // %1 path, %2 parse error text
        QTest::newRow("missing") << 0 << true << "File '%1' does not exists!";
        QTest::newRow("missing, no collector") << 0 << false << "File '%1' does not exists!";
        QTest::newRow("unreadable") << 1 << true << "Could not open '%1' for read!";
        QTest::newRow("malformed") << 2 << true << "%2";
        QTest::newRow("malformed, no collector") << 2 << false << "Error in file '%1': '%2'";
    }
    void readIntoParser()
    {
        QFETCH(int, kind);
        QFETCH(bool, withCollector);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("probe.jsonc");
        QJsonParseError parseError;
        // Set by hand, because the kinds that parse nothing still ask for errorString below and
        // need a defined value.
        parseError.error = QJsonParseError::NoError;
        if (kind == 1) {
            // Exists but cannot be opened, also for root.
            QVERIFY(QDir(dir.path()).mkdir("probe.jsonc"));
        } else if (kind == 2) {
            writeBytes(path, "{\"a\": [1,}");
            // Parses the same text once more to get Qt's wording for the expected message, so it
            // is not spelled out here.
            QJsonDocument::fromJson("{\"a\": [1,}", &parseError);
        }
        const QString text = fill(expected, path, parseError.errorString());

        LogCapture log;
        JsonPlog plog;
        JsonObjectParser parser("keep", QJsonObject{{"k", 1}}, nullptr);
        // The collector's message carries the line of the call, so the call has to follow
        // directly; a line put between the two breaks the comparison below.
        const int line = __LINE__ + 1;
        QVERIFY(!JsonFile::readJsonFile(path, parser, withCollector ? &plog : nullptr));
        // The name given at construction is still there, so the failed read did not put another
        // parser in its place.
        QCOMPARE(parser.getName(), QString("keep"));
        QStringList loggedErrors = log.messagesAt(qlog::error);
        // This entry comes with and without a collector, so it is taken out before the rest is
        // compared.
        if (kind == 1) {
            // load() has logged the open failure already.
            QVERIFY(!loggedErrors.isEmpty());
            QCOMPARE(loggedErrors.takeFirst(), QString("Could not open %1!").arg(path));
        }
        if (withCollector) {
            // With a collector the text goes there, headed by the calling function and line, and
            // not to the log as well.
            QCOMPARE(plog.getMessages(), QString("[tst_jsonfile::readIntoParser@%1] ").arg(line) + text);
            QVERIFY(loggedErrors.isEmpty());
        } else {
            // Without a collector the log is the only place left. A parse error then also names
            // the path, which the collector's text for it leaves out.
            QCOMPARE(loggedErrors, QStringList{text});
        }
    }

    void readIntoParserSuccess()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("probe.jsonc");
        writeBytes(path, "// Probe L7\n{\"Name\": \"L7\", \"Version\": 3}");
        // Declared before the parser, which refers to it, so that it is destroyed after it.
        JsonPlog plog(path);
        JsonObjectParser parser;
        QVERIFY(JsonFile::readJsonFile(path, parser, &plog));
        // The "Name" key is ordinary content; the parser of the outermost object has no name of
        // its own.
        QVERIFY(parser.getName().isNull());
        QCOMPARE(parser.getLogger(), &plog);
        int version = 0;
        // Keys are fetched as the file spells them, and a successful fetch leaves the error count
        // at zero.
        QVERIFY(parser.get("Version", version));
        QCOMPARE(version, 3);
        QCOMPARE(plog.getErrorCount(), 0);
    }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TstJsonFile)
#include "tst_jsonfile.moc"
