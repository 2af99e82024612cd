#include "LogCapture.h"
#include "utilities/JsonFile.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

QByteArray indented(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

// Expected texts of a table: %1 and %2 replaced, either may be absent.
QString fill(QString text, const QString& one, const QString& two)
{
    return text.replace(QLatin1String("%1"), one).replace(QLatin1String("%2"), two);
}

const QJsonObject c_Object{{"gain", 12}, {"name", "Linear"}};

// Lowers the file-size limit for one scope, so that writes beyond it fail
// with EFBIG even for root (CI runs the tests as root, for whom permission
// tricks do not fail).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        m_Ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }
    bool ok() const { return m_Ok; }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = nullptr;
    bool m_Ok = false;
};

} // namespace

class TstJsonFile : public QObject {
    Q_OBJECT

private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QJsonObject>("object");
        const QByteArray body = R"({"gain": 12, "name": "Linear"})";
        QTest::newRow("header, empty line, object") << "// Catalogue\n// v2\n\n" + body + "\n"
                                                    << true << QStringList{"// Catalogue", "// v2"} << c_Object;
        QTest::newRow("header after empty lines")
            << "\n\n// late\n" + body << true << QStringList{"// late"} << c_Object;
        QTest::newRow("no header") << body << true << QStringList() << c_Object;
        QTest::newRow("comment inside body")
            << QByteArray("// h\n{\n// no\n\"gain\": 12}") << false << QStringList{"// h"} << QJsonObject();
        QTest::newRow("indented comment") << "  // x\n" + body << false << QStringList() << QJsonObject();
        QTest::newRow("array body") << QByteArray("// h\n[1, 2]") << true << QStringList{"// h"} << QJsonObject();
        QTest::newRow("header only") << QByteArray("// a\n// b\n") << false << (QStringList{"// a", "// b"})
                                     << QJsonObject();
        QTest::newRow("empty file") << QByteArray() << false << QStringList() << QJsonObject();
        QTest::newRow("blank line is not empty")
            << "// a\n   \n// b\n" + body << false << QStringList{"// a"} << QJsonObject();
        QTest::newRow("CR LF") << "// a\r\n// b\r\n" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        QTest::newRow("LF CR") << "// a\n\r// b\n\r" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        QTest::newRow("lone CR") << "// a\r// b\r" + body << true << (QStringList{"// a", "// b"}) << c_Object;
        QTest::newRow("mixed") << "// a\r\n// b\r// c\n\r\n" + body << true << (QStringList{"// a", "// b", "// c"})
                               << c_Object;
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
        QCOMPARE(file.getError().error == QJsonParseError::NoError, valid);
        QCOMPARE(file.getHeaderLines(), header);
        QCOMPARE(file.getHeaderString(), header.join('\n'));
        QCOMPARE(file.getJson(), object);
    }

    void missingFile()
    {
        QTemporaryDir dir;
        LogCapture log;
        JsonFile file(dir.filePath("absent.json"));
        QVERIFY(!file.isValid());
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
        file.setJson(changed);
        QVERIFY(file.save());
        QCOMPARE(readBytes(path), "// one\n// two\n" + indented(changed));

        JsonFile again(path);
        QVERIFY(again.isValid());
        QCOMPARE(again.getHeaderLines(), (QStringList{"// one", "// two"}));
        QCOMPARE(again.getJson(), changed);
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
        JsonFile file(path);
        file.setJson(c_Object);
        file.setHeader(header);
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
        QTest::newRow("parent is a file") << 0 << "Could not open %1!";
        QTest::newRow("parent is a file, create directory") << 1 << "Failed to create director %2!";
        QTest::newRow("path is a directory") << 2 << "Could not open %1!";
        QTest::newRow("write fails after a short write") << 3 << "Could not write %1: ";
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
            for (int i = 0; i < 200; ++i)
                big.insert(QString("key%1").arg(i), i);
            file.setJson(big);
            if (kind == 3) {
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
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
        const QStringList errors = log.messagesAt(qlog::error);
        QVERIFY2(!errors.isEmpty(), "a failed save must be logged");
        QVERIFY2(errors.last().startsWith(fill(message, path, parent)), qPrintable(errors.join(" | ")));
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
        QCOMPARE(header.size(), 2);
        QCOMPARE(log.count(), 0);

        // Without one the parse error is logged.
        QVERIFY(!JsonFile::readJsonFile(bad, json));
        QCOMPARE(log.messagesAt(qlog::error), QStringList{QString("Error in %1: %2").arg(bad, error.errorString())});

        // A missing file hands back "no error".
        error.error = QJsonParseError::GarbageAtEnd;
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
        parseError.error = QJsonParseError::NoError;
        if (kind == 1) {
            // Exists but cannot be opened, also for root.
            QVERIFY(QDir(dir.path()).mkdir("probe.jsonc"));
        } else if (kind == 2) {
            writeBytes(path, "{\"a\": [1,}");
            QJsonDocument::fromJson("{\"a\": [1,}", &parseError);
        }
        const QString text = fill(expected, path, parseError.errorString());

        LogCapture log;
        JsonPlog plog;
        JsonObjectParser parser("keep", QJsonObject{{"k", 1}}, nullptr);
        const int line = __LINE__ + 1;
        QVERIFY(!JsonFile::readJsonFile(path, parser, withCollector ? &plog : nullptr));
        QCOMPARE(parser.getName(), QString("keep"));
        QStringList loggedErrors = log.messagesAt(qlog::error);
        if (kind == 1) {
            // load() has logged the open failure already.
            QVERIFY(!loggedErrors.isEmpty());
            QCOMPARE(loggedErrors.takeFirst(), QString("Could not open %1!").arg(path));
        }
        if (withCollector) {
            QCOMPARE(plog.getMessages(), QString("[tst_jsonfile::readIntoParser@%1] ").arg(line) + text);
            QVERIFY(loggedErrors.isEmpty());
        } else {
            QCOMPARE(loggedErrors, QStringList{text});
        }
    }

    void readIntoParserSuccess()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("probe.jsonc");
        writeBytes(path, "// Probe L7\n{\"Name\": \"L7\", \"Version\": 3}");
        JsonPlog plog(path);
        JsonObjectParser parser;
        QVERIFY(JsonFile::readJsonFile(path, parser, &plog));
        QVERIFY(parser.getName().isNull());
        QCOMPARE(parser.getLogger(), &plog);
        int version = 0;
        QVERIFY(parser.get("Version", version));
        QCOMPARE(version, 3);
        QCOMPARE(plog.getErrorCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TstJsonFile)
#include "tst_jsonfile.moc"
