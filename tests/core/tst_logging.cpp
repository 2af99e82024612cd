// The log line formats, the console colours, rolling files and the routing
// of Qt's messages.
#include "core/Log.h"
#include "core/LogSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The marker keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. The file is closed on return, so the bytes are on hand for whoever
// opens it next. A failed check marks the test as failed but returns only from this helper.
void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The record keeps the file name as a pointer, so the caller's string must live at least as long
// as the record.
qlog::Record makeRecord(qlog::Severity severity, const char* file = "/x/src/main.cpp", size_t line = 325,
                        const std::string& message = "hello")
{
    qlog::Record r;
    r.severity = severity;
    r.file = file;
    r.line = line;
    r.func = "MainWindow::finalize";
    r.message = message;
    // A fixed thread number, which textFormat looks for as [4711].
    r.tid = 4711;
    // The real time, so the tests match the time stamp by pattern or skip it.
    gettimeofday(&r.time, nullptr);
    return r;
}

// Collects what an appender writes to its descriptor.
class FdCapture {
public:
    FdCapture()
    {
        m_Path = m_Dir.path() + "/out";
        // Opened for truncation under a fresh directory, so the file holds nothing but what the
        // appender under test writes.
        m_Fd = ::open(m_Path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    ~FdCapture() { ::close(m_Fd); }
    int fd() const { return m_Fd; }
    // Opens the file anew by name, so reading starts at the beginning and leaves the write
    // position of the descriptor alone.
    QByteArray text() const
    {
        QFile f(m_Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    // Declared first and so destroyed last: the descriptor is closed before the directory is
    // removed.
    QTemporaryDir m_Dir;
    QString m_Path;
    int m_Fd = -1;
};

} // namespace

// The slots build their own appenders, and all but one leave the shared loggers alone:
// thresholdAndQtRouting works on the process-wide ones and puts back what it changed.
class TestLogging : public QObject {
    Q_OBJECT

private slots:
    void severityNames_data();
    void severityNames();
    void textFormat();
    void consoleFormatStripsToSrc_data();
    void consoleFormatStripsToSrc();
    void colorConsoleCodes_data();
    void colorConsoleCodes();
    void startBannerIsGreenOnce();
    void journalConsoleColoursOnlyOnTerminal_data();
    void journalConsoleColoursOnlyOnTerminal();
    void thresholdAndQtRouting();
    void thresholdOrder_data();
    void thresholdOrder();
    void recordsReachAppendersWhole();
    void rollingFileRollsOver();
    void unopenableFileDropsLines();
    void plantedLinksAreNotFollowed();
    void crashDescriptorFollowsRollOver();
    void fullFileRollsOverAtOpen_data();
    void fullFileRollsOverAtOpen();
    void functionNames_data();
    void functionNames();
};

void TestLogging::severityNames_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("name");
    QTest::newRow("fatal") << int(qlog::fatal) << "FATAL";
    QTest::newRow("error") << int(qlog::error) << "ERROR";
    QTest::newRow("warning") << int(qlog::warning) << "WARN";
    QTest::newRow("info") << int(qlog::info) << "INFO";
    QTest::newRow("debug") << int(qlog::debug) << "DEBUG";
    QTest::newRow("verbose") << int(qlog::verbose) << "VERB";
    QTest::newRow("none") << int(qlog::none) << "NONE";
    // A number outside the enumeration gets the same name as none.
    QTest::newRow("other") << 42 << "NONE";
}

void TestLogging::severityNames()
{
    QFETCH(int, severity);
    QFETCH(QString, name);
    QCOMPARE(QString(qlog::severityToString(static_cast<qlog::Severity>(severity))), name);
}

void TestLogging::textFormat()
{
    qlog::Record r = makeRecord(qlog::info);
    const QString line = QString::fromStdString(qlog::TextFormatter::format(r));
    // Date, time to the millisecond, severity, thread, function with line, then the message and
    // one line end. The anchors make sure nothing else is printed.
    const QRegularExpression re(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[4711\] \[MainWindow::finalize@325\] hello\n$)");
    QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
    r.severity = qlog::error;
    // The severity is padded to five characters and followed by a blank: INFO is followed by two
    // blanks, ERROR by one.
    QVERIFY(QString::fromStdString(qlog::TextFormatter::format(r)).contains(" ERROR [4711] "));
    QCOMPARE(qlog::MessageOnlyFormatter::format(r), std::string("hello\n"));
}

void TestLogging::consoleFormatStripsToSrc_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printed");
    // Everything before src goes, the version folder included.
    QTest::newRow("debug package") << "/usr/src/debug/quellmar/0.0.1-r0/src/MainWindow.cpp"
                                   << "src/MainWindow.cpp";
    // The build passes in the folder above the tests, so this row holds wherever the tree lies.
    QTest::newRow("this source tree") << QString(QUELLMAR_TEST_SOURCE_DIR_PARENT "/src/core/Log.cpp")
                                      << "src/core/Log.cpp";
    // A path under neither known root is printed whole.
    QTest::newRow("elsewhere") << "/opt/other/file.cpp"
                               << "/opt/other/file.cpp";
    // The root matches, but the path ends before all the fields to be dropped. It must stay whole,
    // and the stripping must not run past its end.
    QTest::newRow("fewer fields than the count") << "/usr/src/debug/quellmar/"
                                                 << "/usr/src/debug/quellmar/";
}

void TestLogging::consoleFormatStripsToSrc()
{
    QFETCH(QString, file);
    QFETCH(QString, printed);
    // Holds the bytes the record points at, so it has to outlive both format calls below.
    const QByteArray name = file.toUtf8();
    qlog::Record r = makeRecord(qlog::warning, name.constData(), 12, "text");
    // Handed in by address and starting at -1, yet the name comes out shortened, so the count is
    // found during this call. It is local to each row because the rows need different counts.
    int strip = -1;
    const QString line = QString::fromStdString(MyPlogFormater::format(r, &strip));
    // The group catches the printed file name, which is compared apart from the rest so that a
    // failure shows both names.
    const QRegularExpression re(R"(^\d\d:\d\d:\d\d\.\d{3} WARN  \[(.*):12\] text\n$)");
    const auto match = re.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(1), printed);
    // Without a strip count the name stays whole.
    QVERIFY(QString::fromStdString(MyPlogFormater::format(r, nullptr)).contains("[" + file + ":12]"));
}

// The codes are terminal colour sequences: black on red for fatal, then red, yellow, cyan and
// magenta text. An empty code stands for a line without any colour.
void TestLogging::colorConsoleCodes_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("fatal") << int(qlog::fatal) << QByteArray("\x1B[1;30;41m");
    QTest::newRow("error") << int(qlog::error) << QByteArray("\x1B[31m");
    QTest::newRow("warning") << int(qlog::warning) << QByteArray("\x1B[33m");
    QTest::newRow("debug") << int(qlog::debug) << QByteArray("\x1B[36m");
    QTest::newRow("verbose") << int(qlog::verbose) << QByteArray("\x1B[35m");
    QTest::newRow("info") << int(qlog::info) << QByteArray();
}

void TestLogging::colorConsoleCodes()
{
    QFETCH(int, severity);
    QFETCH(QByteArray, code);
    FdCapture out;
    QyrColorConsolAppender appender(out.fd());
    // The blanks around the message show the difference between the two paths: a coloured line
    // loses those at its end, a plain one keeps them.
    appender.write(makeRecord(static_cast<qlog::Severity>(severity), "/a/b.cpp", 1, "  msg  "));
    const QByteArray text = out.text();
    if (code.isEmpty()) {
        // Written exactly as formatted, own line end kept, no escape at all.
        QVERIFY(!text.contains('\x1B'));
        QVERIFY(text.endsWith("  msg  \n"));
    } else {
        QVERIFY2(text.startsWith(code), text.constData());
        // The colour is reset before the rest of the line is erased, as erasing with the red
        // background still set could paint the line to its edge. The line end comes last.
        QVERIFY2(text.endsWith("msg\x1B[0m\x1B[0K\n"), text.constData());
    }
}

void TestLogging::startBannerIsGreenOnce()
{
    FdCapture out;
    QyrColorConsolAppender appender(out.fd());
    // The flag is set by a free function and not on the appender, so it stays on for later lines
    // until it is cleared below. While it is on, an info line, otherwise plain, comes out black on
    // green.
    qlog::setStartBanner(true);
    appender.write(makeRecord(qlog::info, "/a.cpp", 1, "Starting quellmar version 2.8.1"));
    qlog::setStartBanner(false);
    appender.write(makeRecord(qlog::info, "/a.cpp", 2, "later"));
    // The final line end leaves an empty last piece; only the first two are looked at.
    const QList<QByteArray> lines = out.text().split('\n');
    QVERIFY(lines.at(0).startsWith("\x1B[1;30;42m"));
    QVERIFY(lines.at(0).endsWith("2.8.1\x1B[0m\x1B[0K"));
    QVERIFY(!lines.at(1).contains('\x1B'));
}

// A pipe gets no colour even for an error. On a terminal the bright variants are used, fatal needs
// two codes, one for the text and one for the background, and debug and verbose share one.
void TestLogging::journalConsoleColoursOnlyOnTerminal_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("pipe error") << false << int(qlog::error) << QByteArray();
    QTest::newRow("tty fatal") << true << int(qlog::fatal) << QByteArray("\x1B[97m\x1B[41m");
    QTest::newRow("tty error") << true << int(qlog::error) << QByteArray("\x1B[91m");
    QTest::newRow("tty warning") << true << int(qlog::warning) << QByteArray("\x1B[93m");
    QTest::newRow("tty debug") << true << int(qlog::debug) << QByteArray("\x1B[96m");
    QTest::newRow("tty verbose") << true << int(qlog::verbose) << QByteArray("\x1B[96m");
    QTest::newRow("tty info") << true << int(qlog::info) << QByteArray();
}

void TestLogging::journalConsoleColoursOnlyOnTerminal()
{
    QFETCH(bool, terminal);
    QFETCH(int, severity);
    QFETCH(QByteArray, code);
    FdCapture out;
    // The second argument states whether the output is a terminal, as the capture file could never
    // pass for one by itself.
    qlog::ColorConsoleAppender<qlog::TextFormatter> appender(out.fd(), terminal ? 1 : 0);
    const qlog::Record r = makeRecord(static_cast<qlog::Severity>(severity));
    appender.write(r);
    // The time stamp takes 24 characters: 10 for the date, 12 for the time and a blank after each.
    // In the coloured case the reset codes follow the line end already in the formatted text,
    // whereas QyrColorConsolAppender puts them before it.
    const QByteArray plain = QByteArray::fromStdString(qlog::TextFormatter::format(r));
    if (code.isEmpty())
        QCOMPARE(out.text().mid(24), plain.mid(24)); // past the time stamp
    else
        QCOMPARE(out.text().mid(code.size() + 24), plain.mid(24) + "\x1B[0m\x1B[0K");
    // An ordinary file is never a terminal.
    QVERIFY(!qlog::isTerminal(out.fd()));
}

void TestLogging::thresholdAndQtRouting()
{
    qlog::Logger& logger = qlog::init(qlog::c_MainInstance, qlog::warning);
    const qlog::Severity saved = logger.getMaxSeverity();
    // Set again in case the logger already existed with another threshold. The old value is kept,
    // since the logger is shared by the whole process.
    logger.setMaxSeverity(qlog::warning);
    qlog::CaptureAppender capture;
    // The logger is handed the address of a local object, which must be removed before this
    // function returns.
    logger.addAppender(&capture);

    LOGD << "dropped";
    // The streamed parts are joined into one message; the debug line above is less grave than the
    // threshold and leaves no record.
    LOGW << "kept " << 3;
    QCOMPARE(capture.messages(), QStringList{"kept 3"});

    // Without a context the threshold applies; with one it does not.
    capture.clear();
    qlog::qtMessageToPlog(QtDebugMsg, QMessageLogContext(), "no context");
    QVERIFY(capture.records().empty());
    // With a file, line and function the message passes even as debug under a warning threshold,
    // and the line number must arrive in the record.
    QMessageLogContext context("file.cpp", 17, "void f()", "default");
    qlog::qtMessageToPlog(QtDebugMsg, context, "with context");
    QCOMPARE(capture.messages(), QStringList{"with context"});
    QCOMPARE(capture.records().front().line, size_t(17));
    QCOMPARE(capture.records().front().severity, qlog::debug);

    capture.clear();
    // Qt's critical becomes error, which is graver than the threshold and so passes without a
    // context.
    qlog::qtMessageToPlog(QtCriticalMsg, QMessageLogContext(), "critical");
    QCOMPARE(capture.records().front().severity, qlog::error);

    // The backtrace logger is a logger of its own.
    qlog::CaptureAppender backtrace;
    // An error logged through the plain macro goes to the main logger only. If the two instances
    // shared appenders, it would turn up here.
    qlog::init(qlog::c_BacktraceInstance, qlog::error).addAppender(&backtrace);
    LOGE << "main only";
    QVERIFY(backtrace.records().empty());
    qlog::get(qlog::c_BacktraceInstance)->removeAppender(&backtrace);

    logger.removeAppender(&capture);
    // Later tests in this process see the threshold as it was before.
    logger.setMaxSeverity(saved);
}

void TestLogging::thresholdOrder_data()
{
    QTest::addColumn<int>("threshold");
    // Relies on the severities being consecutive numbers that rise from none to verbose. Each row
    // is named after its threshold.
    for (int threshold = qlog::none; threshold <= qlog::verbose; ++threshold)
        QTest::newRow(qlog::severityToString(static_cast<qlog::Severity>(threshold))) << threshold;
}

void TestLogging::thresholdOrder()
{
    // A threshold lets its own severity and the graver ones through, set at
    // construction or later, and reads back as set.
    QFETCH(int, threshold);
    const auto max = static_cast<qlog::Severity>(threshold);
    qlog::Logger built(max);
    // Starts from a value other than the wanted one, so that setting it has something to change:
    // from none if verbose is wanted, else from verbose.
    qlog::Logger changed(threshold == qlog::verbose ? qlog::none : qlog::verbose);
    changed.setMaxSeverity(max);
    for (qlog::Logger* logger : {&built, &changed}) {
        QCOMPARE(logger->getMaxSeverity(), max);
        // With a threshold of info, for example, fatal to info pass while debug and verbose are
        // refused.
        for (int severity = qlog::fatal; severity <= qlog::verbose; ++severity)
            QCOMPARE(logger->checkSeverity(static_cast<qlog::Severity>(severity)), severity <= threshold);
    }
}

void TestLogging::recordsReachAppendersWhole()
{
    // Every field of a record survives the way through a logger to its
    // appenders, the time to the microsecond.
    QTemporaryDir dir;
    const QString path = dir.path() + "/quellmar.log";
    // The limit of 1000 bytes is well above the single line written, so no roll-over interferes
    // with the comparison.
    qlog::RollingFileAppender file(path.toStdString(), 1000, 2, &qlog::TextFormatter::format);
    qlog::CaptureAppender capture;
    qlog::Logger logger(qlog::error);
    logger.addAppender(&file).addAppender(&capture);

    // Five bytes with a zero in the middle and 0xFF at the end. The length is given because a
    // string built from the pointer alone would stop after the first byte. A C string or a text
    // conversion on the way would damage the message.
    qlog::Record r = makeRecord(qlog::verbose, "/x/src/core/Log.cpp", 98765, std::string("a\0b \xff", 5));
    r.time.tv_sec = 1700000000;
    // The text format prints only 987 of this, so the microseconds can be checked only through the
    // captured record.
    r.time.tv_usec = 987654;
    r.tid = 123456;
    logger.write(r); // below the threshold: written all the same

    QCOMPARE(fileBytes(path), QByteArray::fromStdString(qlog::TextFormatter::format(r)));
    QCOMPARE(capture.records().size(), size_t(1));
    const qlog::Record got = capture.records().front();
    QCOMPARE(got.severity, r.severity);
    QCOMPARE(got.func, r.func);
    QCOMPARE(got.line, r.line);
    // Compared as addresses: the pointer is passed on and the name is not copied, so the string
    // has to live as long as any record of it.
    QCOMPARE(static_cast<const void*>(got.file), static_cast<const void*>(r.file)); // __FILE__ itself
    QCOMPARE(got.message, r.message);
    QCOMPARE(got.time.tv_sec, r.time.tv_sec);
    QCOMPARE(got.time.tv_usec, r.time.tv_usec);
    QCOMPARE(got.tid, r.tid);

    // A removed appender gets nothing more; the others still do.
    logger.removeAppender(&file);
    logger.write(makeRecord(qlog::error));
    // The file still holds just the first line, while the capture has gone on to two records.
    QCOMPARE(fileBytes(path), QByteArray::fromStdString(qlog::TextFormatter::format(r)));
    QCOMPARE(capture.records().size(), size_t(2));
    logger.removeAppender(&capture);
}

void TestLogging::rollingFileRollsOver()
{
    QTemporaryDir dir;
    const std::string name = (dir.path() + "/quellmar.log").toStdString();
    {
        // At 200 bytes a file takes four lines of 41 bytes, 164 in all; a fifth would make 205.
        // The enclosing block destroys the appender before the files are examined.
        qlog::RollingFileAppender appender(name, 200, 3, &qlog::MessageOnlyFormatter::format);
        for (int i = 0; i < 20; ++i)
            appender.write(makeRecord(qlog::info, "/a.cpp", 1, std::string(40, char('a' + i))));
    }
    QVERIFY(QFile::exists(dir.path() + "/quellmar.log"));
    QVERIFY(QFile::exists(dir.path() + "/quellmar.1.log"));
    // Twenty lines fill five files, but only the log and three rolled ones may stay. The oldest is
    // dropped, so no number 4 appears.
    QVERIFY(QFile::exists(dir.path() + "/quellmar.3.log"));
    QVERIFY(!QFile::exists(dir.path() + "/quellmar.4.log"));
    QFile current(dir.path() + "/quellmar.log");
    QVERIFY(current.open(QIODevice::ReadOnly));
    const QByteArray text = current.readAll();
    QVERIFY(text.size() <= 200);
    // The newest line, the one of 't', must be in the file without a number.
    QVERIFY(text.endsWith(QByteArray(40, char('a' + 19)) + "\n"));
}

void TestLogging::unopenableFileDropsLines()
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The "directory" is a regular file: nothing can be created below it.
    qlog::RollingFileAppender appender((dir.path() + "/file/quellmar.log").toStdString(), 1000, 2,
                                       &qlog::TextFormatter::format);
    // The write has nowhere to go and must simply return; the line is lost.
    appender.write(makeRecord(qlog::error));
    QVERIFY(!QFile::exists(dir.path() + "/file/quellmar.log"));
}

void TestLogging::plantedLinksAreNotFollowed()
{
    // Links under the log's name and a rolled name, pointing at files that
    // must stay as they are.
    QTemporaryDir dir;
    const QString target = dir.path() + "/passwd";
    const QString rolledTarget = dir.path() + "/shadow";
    putBytes(target, "root:x:0:0\n");
    putBytes(rolledTarget, "root:*:19000\n");
    QVERIFY(QFile::link(target, dir.path() + "/quellmar.log"));
    const std::string name = (dir.path() + "/quellmar.log").toStdString();
    {
        qlog::RollingFileAppender appender(name, 100, 2, &qlog::MessageOnlyFormatter::format);
        // A link under the log's own name makes the opening fail, and -1 tells that there is no
        // descriptor.
        QCOMPARE(appender.descriptor(), -1);
        // Without a descriptor the line is dropped, so the target of the link keeps its bytes.
        appender.write(makeRecord(qlog::error, "/a.cpp", 1, "dropped"));
    }
    QCOMPARE(fileBytes(target), QByteArray("root:x:0:0\n"));

    // Without the link the log opens; a roll-over moves links aside
    // without writing through them.
    QVERIFY(QFile::remove(dir.path() + "/quellmar.log"));
    // This link sits where the first roll-over wants to put the old log.
    QVERIFY(QFile::link(rolledTarget, dir.path() + "/quellmar.1.log"));
    {
        qlog::RollingFileAppender appender(name, 100, 2, &qlog::MessageOnlyFormatter::format);
        QVERIFY(appender.descriptor() >= 0);
        // Two lines of 41 bytes fit into 100, a third would make 123. Six lines therefore give
        // three files and two roll-overs.
        for (int i = 0; i < 6; ++i)
            appender.write(makeRecord(qlog::info, "/a.cpp", 1, std::string(40, char('a' + i))));
    }
    QCOMPARE(fileBytes(target), QByteArray("root:x:0:0\n"));
    QCOMPARE(fileBytes(rolledTarget), QByteArray("root:*:19000\n"));
    QCOMPARE(fileBytes(dir.path() + "/quellmar.log"), QByteArray(40, 'e') + "\n" + QByteArray(40, 'f') + "\n");
    QCOMPARE(fileBytes(dir.path() + "/quellmar.1.log"), QByteArray(40, 'c') + "\n" + QByteArray(40, 'd') + "\n");
    // The first roll-over moves the planted link from number 1 to number 2, the second pushes it
    // out. Both numbers then hold real log files, the oldest lines under the highest number.
    QCOMPARE(fileBytes(dir.path() + "/quellmar.2.log"), QByteArray(40, 'a') + "\n" + QByteArray(40, 'b') + "\n");
}

void TestLogging::crashDescriptorFollowsRollOver()
{
    // The crash handler reads the descriptor once and writes to it later:
    // after any number of roll-overs its line must land in "quellmar.log".
    QTemporaryDir dir;
    const std::string name = (dir.path() + "/quellmar.log").toStdString();
    qlog::RollingFileAppender appender(name, 100, 3, &qlog::MessageOnlyFormatter::format);
    const int fd = appender.descriptor();
    QVERIFY(fd >= 0);
    // Seven lines at two a file cause three roll-overs, enough to reach number 3, and leave the
    // seventh line alone in the current log.
    for (int i = 0; i < 7; ++i)
        appender.write(makeRecord(qlog::info, "/a.cpp", 1, std::string(40, char('a' + i))));
    QVERIFY(QFile::exists(dir.path() + "/quellmar.3.log"));
    // The number must stay the same through all roll-overs, as the value read at the start is the
    // only one the crash handler has.
    QCOMPARE(appender.descriptor(), fd);
    // Written past the appender, straight to the number taken before the first roll-over. It must
    // land behind the line of 'g', neither over it nor in a file that has since been renamed.
    QCOMPARE(::write(fd, "SIGSEGV\n", 8), ssize_t(8));
    QCOMPARE(fileBytes(dir.path() + "/quellmar.log"), QByteArray(40, 'g') + "\nSIGSEGV\n");
    QVERIFY(!fileBytes(dir.path() + "/quellmar.1.log").contains("SIGSEGV"));
}

void TestLogging::fullFileRollsOverAtOpen_data()
{
    // The backtrace log is written only by the crash handler, past the
    // appender: its size is looked at when the logs are opened.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("rolled");
    // The limit itself counts as full: 999999 bytes stay in place, 1000000 are rolled.
    QTest::newRow("below the limit") << int(qlog::c_BacktraceLogMaxSize) - 1 << false;
    QTest::newRow("at the limit") << int(qlog::c_BacktraceLogMaxSize) << true;
    QTest::newRow("beyond the limit") << int(qlog::c_BacktraceLogMaxSize) + 4096 << true;
}

void TestLogging::fullFileRollsOverAtOpen()
{
    QFETCH(int, size);
    QFETCH(bool, rolled);
    // Pins the two constants, since the rows are built from the first and would follow any change
    // to it unnoticed.
    QCOMPARE(qlog::c_BacktraceLogMaxSize, size_t(1000000));
    QCOMPARE(qlog::c_BacktraceLogMaxFiles, size_t(100));
    QTemporaryDir dir;
    const QString path = dir.path() + "/backtrace.log";
    const QByteArray old(size, 'x');
    putBytes(path, old);
    // Opening alone must do the work; no line is written in this test.
    qlog::RollingFileAppender appender(path.toStdString(), qlog::c_BacktraceLogMaxSize, qlog::c_BacktraceLogMaxFiles,
                                       &qlog::MessageOnlyFormatter::format);
    QCOMPARE(QFile::exists(dir.path() + "/backtrace.1.log"), rolled);
    // After a roll-over the log starts again at 0 bytes and the old content is found whole under
    // number 1; otherwise the size is unchanged.
    QCOMPARE(QFileInfo(path).size(), rolled ? qint64(0) : qint64(size));
    if (rolled)
        QCOMPARE(fileBytes(dir.path() + "/backtrace.1.log"), old);
}

// The input has the form of the compiler's full signature. The return type, the arguments and
// words such as virtual and const go, while namespaces and classes stay.
void TestLogging::functionNames_data()
{
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("name");
    QTest::newRow("free") << "int main(int, char**)"
                          << "main";
    QTest::newRow("method") << "void MainWindow::finalize()"
                            << "MainWindow::finalize";
    // A constructor has no return type, so there is nothing to cut in front of the name.
    QTest::newRow("ctor") << "MainWindow::MainWindow(QWidget*)"
                          << "MainWindow::MainWindow";
    QTest::newRow("virtual const") << "virtual QString ns::A::name() const"
                                   << "ns::A::name";
}

void TestLogging::functionNames()
{
    QFETCH(QString, pretty);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(qlog::processFuncName(pretty.toUtf8().constData())), name);
}

// Needs no GUI application object, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
