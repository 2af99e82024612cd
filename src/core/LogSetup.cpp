/*
 * Builds the two logs and their optional console, and lays out the lines that go into them.
 * openLogs creates the appenders, hands them to the loggers and last of all sends Qt's own
 * messages through qtMessageToPlog. A record reaches a sink as an spdlog message, is turned into
 * text by the sink's formatter and goes out through write(2) under the sink's mutex. The rolling
 * file keeps one descriptor number across roll-overs, which backtraceFd and mainLogFd read without
 * that mutex. Colouring is split in two: the formatter marks a range in the message, and
 * DescriptorSink puts the escape codes around it.
 */
#include "core/LogSetup.h"
#include "core/LogBackend.h"

#include <spdlog/sinks/base_sink.h>

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr const char* c_DebugSourcePrefix = "/usr/src/debug/quellmar/";

#ifndef QUELLMAR_BUILD_WORKDIR_PREFIX
// With this empty default, stripCountFor skips its second test; an empty prefix would otherwise
// match every file name.
#define QUELLMAR_BUILD_WORKDIR_PREFIX ""
#endif

namespace qlog {

namespace {

// Exactly five characters, so the columns after it line up: "INFO" gains one space, "FATAL" stays
// as it is.
std::string severityField(Severity severity)
{
    std::string name = severityToString(severity);
    name.resize(5, ' ');
    return name;
}

// Atomic because setStartBanner may run on one thread while a colour console formats a line on
// another.
std::atomic<bool> g_StartBanner{false};

// Whole seconds of a clock that does not jump when the wall clock is set, so the wait between open
// attempts can neither stretch nor vanish.
qint64 monotonicSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

} // namespace

std::string TextFormatter::format(const Record& record)
{
    // localtime_r fills this local struct; localtime would share one static buffer between all
    // logging threads.
    tm local{};
    const time_t seconds = record.time.tv_sec;
    ::localtime_r(&seconds, &local);
    char stamp[48];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The division cuts rather
    // than rounds: 999999 microseconds give 999, so the field never grows to four digits.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(record.time.tv_usec / 1000));
    std::string line = stamp;
    line += severityField(record.severity);
    line += " [" + std::to_string(record.tid) + "] ";
    line += "[" + record.func + "@" + std::to_string(record.line) + "] ";
    line += record.message;
    line += "\n";
    return line;
}

std::string MessageOnlyFormatter::format(const Record& record)
{
    return record.message + "\n";
}

namespace {

// The rolling file: opened without following a link, rolled over by
// renaming, the fresh file put in place of the old descriptor (see
// RollingFileAppender).
class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // A failed open is no error here: the sink is still usable and sink_it_ tries again later. The
    // lock is taken because ensureOpen and rollOver expect their caller to hold it.
    RollingFileSink(std::string fileName, size_t maxSize, size_t maxFiles)
        : m_FileName(std::move(fileName))
        , m_MaxSize(maxSize)
        , m_MaxFiles(maxFiles)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ensureOpen() && m_Size >= m_MaxSize)
            rollOver();
    }
    ~RollingFileSink() override
    {
        // The number is withdrawn before the close, so descriptor() does not hand out one that is
        // already closed.
        const int fd = m_Fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    int descriptor() const { return m_Fd.load(); }

protected:
    // base_sink calls this with mutex_ held, which is what protects m_Size, m_LastAttempt and the
    // renaming.
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override { } // every line is written at once

private:
    // Both this and rollOver need mutex_ held by the caller and do not take it themselves.
    bool ensureOpen();
    void rollOver();
    std::string fileName(size_t index) const;

    std::string m_FileName;
    size_t m_MaxSize;
    size_t m_MaxFiles;
    // Guarded by the sink's mutex, as are changes of m_Fd.
    std::atomic<int> m_Fd{-1}; // read without the lock by the crash handler
    // Bytes in the current file as this sink knows them: taken from fstat at opening, then raised
    // by each write of its own. Lines appended through another path are not counted until the next
    // open.
    size_t m_Size = 0;
    // monotonicSeconds() of the last open attempt, successful or not; -1 before the first, which
    // therefore is never held back.
    qint64 m_LastAttempt = -1;
};

std::string RollingFileSink::fileName(size_t index) const
{
    if (index == 0)
        return m_FileName;
    // "dir/quellmar.log" -> "dir/quellmar.<index>.log"; a name without an
    // extension gets the number at its end.
    const size_t slash = m_FileName.rfind('/');
    const size_t dot = m_FileName.rfind('.');
    // A dot counts as an extension only after at least one character of the base name. In
    // "logs.d/quellmar" the dot belongs to the directory, and in "/x/.log" (slash 2, dot 3, 3 < 4)
    // it starts the name, giving "/x/.log.1".
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2))
        return m_FileName + "." + std::to_string(index);
    return m_FileName.substr(0, dot) + "." + std::to_string(index) + m_FileName.substr(dot);
}

bool RollingFileSink::ensureOpen()
{
    if (m_Fd.load() >= 0)
        return true;
    const qint64 now = monotonicSeconds();
    // Keeps a log that cannot be opened from costing a system call per line. The attempt that
    // succeeded counts too, so after a failed write in the same second the reopening waits for the
    // next one.
    if (m_LastAttempt >= 0 && now - m_LastAttempt < 1)
        return false;
    m_LastAttempt = now;
    // O_APPEND puts each write at the file's current end, so lines that others append are not
    // overwritten. O_NOFOLLOW concerns the last path component only.
    const int fd = ::open(m_FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    struct stat st { };
    // Size accounting and renaming make sense for a regular file only, so a device under the log's
    // name is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // An existing file is continued, so its present length counts towards the limit.
    m_Size = static_cast<size_t>(st.st_size);
    m_Fd.store(fd);
    return true;
}

void RollingFileSink::rollOver()
{
    // name.<n-1>.log -> name.<n>.log ... name.log -> name.1.log; rename(2)
    // moves a link itself, never its target.
    for (size_t i = m_MaxFiles; i >= 1; --i) {
        // Counts down so that each target name has been vacated before it is needed. With three
        // files, name.2 replaces name.3, whose content is lost, then name.1 becomes name.2 and the
        // current file name.1.
        const std::string from = fileName(i - 1);
        struct stat st { };
        // Gaps in the numbering are normal while few files exist. lstat also finds a dangling
        // link, which stat would report as missing.
        if (::lstat(from.c_str(), &st) != 0)
            continue;
        ::rename(from.c_str(), fileName(i).c_str());
    }
    // O_EXCL succeeds only for a file created by this very call, so it fails if the renaming did
    // not free the name, and a file opened here is certainly empty.
    const int fresh = ::open(m_FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int fd = m_Fd.load();
    if (fresh < 0) {
        // Keep writing where we were rather than lose the lines.
        return;
    }
    if (fd < 0) {
        m_Fd.store(fresh);
    } else {
        ::dup2(fresh, fd); // atomic for a crash handler writing meanwhile
        ::close(fresh);
    }
    // Reached only with the new file in place. After the early return above the old size stands,
    // so the next line that does not fit tries again.
    m_Size = 0;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& message)
{
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    // The formatter is free to leave out the line end; without it two records would run together.
    if (line.size() == 0 || line[line.size() - 1] != '\n')
        line.push_back('\n');
    if (!ensureOpen())
        return;
    // A line may fill the file exactly: with limit 100 and size 90, ten bytes still fit and eleven
    // roll over. The test for a non-empty file lets a line longer than the limit go whole into a
    // fresh file instead of rolling over empty ones.
    if (m_Size > 0 && m_Size + line.size() > m_MaxSize)
        rollOver();
    const int fd = m_Fd.load();
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is treated as a failure as well, since repeating a write that makes no progress
        // would never end.
        if (n <= 0) {
            // A full or vanished file drops the line; the next write tries
            // a fresh open.
            m_Fd.store(-1);
            ::close(fd);
            return;
        }
        // write may take only part of the line; the rest follows in the next pass, and m_Size
        // grows by what was really written.
        data += n;
        left -= static_cast<size_t>(n);
        m_Size += static_cast<size_t>(n);
    }
}

// Writes each line to a descriptor in one write. With colours, the range
// the formatter marked goes between the level's code and c_ColorReset;
// lines of a level without a code, or without a range, stay plain.
class DescriptorSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The colour function is called here only, once per severity, and its codes are copied. The
    // descriptor is borrowed: the sink never closes it.
    DescriptorSink(int fd, ColorFunction colors)
        : m_Fd(fd)
        , m_Colored(colors != nullptr)
    {
        if (!colors)
            return;
        for (Severity severity : {none, fatal, error, warning, info, debug, verbose})
            m_Colors[toLevel(severity)] = colors(severity);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        // One message passes through several sinks in turn and carries the range with it. Without
        // the reset, a formatter that marks nothing would leave the range of an earlier sink's
        // line in force. The fields are mutable in spdlog, so a const message allows this.
        message.color_range_start = 0;
        message.color_range_end = 0;
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        const std::string& code = m_Colors[message.level];
        const size_t start = message.color_range_start;
        const size_t end = message.color_range_end;
        // The offsets are checked against the line because the copies below rely on start < end <=
        // size.
        if (!m_Colored || code.empty() || end <= start || end > line.size()) {
            writeAll(m_Fd, std::string(line.data(), line.size()));
            return;
        }
        // Everything is joined first so that code, text and reset leave in a single write. Text
        // after the range, such as the line end, stays uncoloured.
        std::string text(line.data(), start);
        text += code;
        text.append(line.data() + start, end - start);
        text += c_ColorReset;
        text.append(line.data() + end, line.size() - end);
        writeAll(m_Fd, text);
    }
    void flush_() override { }

private:
    int m_Fd;
    bool m_Colored;
    std::array<std::string, spdlog::level::n_levels> m_Colors;
};

} // namespace

RollingFileAppender::RollingFileAppender(std::string fileName, size_t maxSize, size_t maxFiles,
                                         FormatFunction formatter)
    : Appender(std::make_shared<RollingFileSink>(fileName, maxSize, maxFiles))
    , m_FileName(std::move(fileName))
{
    // Set before the appender can be added to a logger, so no line goes out in spdlog's default
    // layout.
    sink()->set_formatter(std::make_unique<RecordFormatter>(std::move(formatter)));
}

int RollingFileAppender::descriptor() const
{
    // The cast holds because the constructor always creates a RollingFileSink and m_Sink is not
    // replaced afterwards.
    return static_cast<const RollingFileSink&>(*sink()).descriptor();
}

DescriptorAppender::DescriptorAppender(int fd, FormatFunction formatter, ColorFunction colors)
    : Appender(std::make_shared<DescriptorSink>(fd, colors))
{
    sink()->set_formatter(std::make_unique<RecordFormatter>(std::move(formatter)));
}

// Normally a single write; the loop is for short writes and interrupting signals. On another error
// the rest of the text is dropped.
void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

const char* consoleColor(Severity severity)
{
    switch (severity) {
    case fatal:
        return "\x1B[97m\x1B[41m";
    case error:
        return "\x1B[91m";
    case warning:
        return "\x1B[93m";
    case debug:
    case verbose:
        return "\x1B[96m";
    // info and none: DescriptorSink takes the empty code as "leave the line plain".
    default:
        return "";
    }
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

ColorFunction terminalColors(int fd, int forceTerminal)
{
    const bool terminal = forceTerminal < 0 ? isTerminal(fd) : forceTerminal != 0;
    return terminal ? &consoleColor : nullptr;
}

void setStartBanner(bool on)
{
    g_StartBanner.store(on);
}

bool startBanner()
{
    return g_StartBanner.load();
}

namespace {

// The appenders live as long as the process; the crash handler and late
// threads may still log during static destruction.
RollingFileAppender* g_MainFile = nullptr;
RollingFileAppender* g_BacktraceFile = nullptr;
Appender* g_Console = nullptr;

} // namespace

void openLogs(const QString& directory, Severity severity, const QString& loggingType)
{
    // Made absolute because later roll-overs and reopenings use the name again, and a relative one
    // would change its meaning with the working directory.
    const QString dir = QDir(directory).absolutePath();
    const std::string mainName = QString("%1/quellmar.log").arg(dir).toStdString();
    const std::string backtraceName = QString("%1/backtrace.log").arg(dir).toStdString();

    g_MainFile = new RollingFileAppender(mainName, c_MainLogMaxSize, c_MainLogMaxFiles, &TextFormatter::format);
    g_BacktraceFile = new RollingFileAppender(backtraceName, c_BacktraceLogMaxSize, c_BacktraceLogMaxFiles,
                                              &MessageOnlyFormatter::format);

    Logger& main = init(c_MainInstance, severity);
    // init keeps the threshold of a logger that already exists, so it is set explicitly.
    main.setMaxSeverity(severity);
    if (loggingType == "none") {
        main.addAppender(g_MainFile);
    } else if (loggingType == "color") {
        g_Console = new QyrColorConsolAppender(STDOUT_FILENO);
        main.addAppender(g_MainFile);
        main.addAppender(g_Console);
    } else if (loggingType == "journalctl") {
        // Coloured only if standard output is a terminal; the "color" type above colours
        // regardless.
        g_Console = new ColorConsoleAppender<TextFormatter>(STDOUT_FILENO);
        main.addAppender(g_MainFile);
        main.addAppender(g_Console);
    } else {
        // An unknown type is not fatal: it is reported on standard error and the main file alone
        // is used, as for "none".
        std::fprintf(stderr, "Invalid log type: %s\n", loggingType.toLocal8Bit().constData());
        main.addAppender(g_MainFile);
    }

    // The threshold lets only error and fatal through checkSeverity.
    init(c_BacktraceInstance, error).addAppender(g_BacktraceFile);

    // Comes last so that Qt's messages find both logger and appenders ready.
    qInstallMessageHandler(qtMessageToPlog);
}

// The appenders' own descriptors: they follow the roll-overs.
int backtraceFd()
{
    return g_BacktraceFile ? g_BacktraceFile->descriptor() : -1;
}

int mainLogFd()
{
    return g_MainFile ? g_MainFile->descriptor() : -1;
}

namespace {

std::atomic<QtWarningHook> g_QtWarningHook{nullptr};

void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The starting value also serves a message type that the switch does not list.
    Severity severity = debug;
    switch (type) {
    case QtDebugMsg:
        severity = debug;
        break;
    case QtWarningMsg:
        severity = warning;
        break;
    case QtCriticalMsg:
        severity = error;
        break;
    case QtFatalMsg:
        severity = fatal;
        break;
    case QtInfoMsg:
        severity = info;
        break;
    }

    Logger* main = get(c_MainInstance);
    // Qt leaves these fields empty when the message's code was built without log context, as
    // release builds are by default.
    if (context.line != 0 && context.file && context.function) {
        if (!main)
            return;
        Record record;
        record.severity = severity;
        record.func = processFuncName(context.function);
        record.line = static_cast<size_t>(context.line);
        record.file = context.file;
        record.message = message.toUtf8().toStdString();
        ::gettimeofday(&record.time, nullptr);
        record.tid = currentThreadId();
        main->write(record); // whatever the threshold
        return;
    }
    // No source position is known, so the record names this function instead, and here the
    // threshold does apply.
    if (main && main->checkSeverity(severity))
        RecordStream(c_MainInstance, severity, QLOG_FUNC, __LINE__, __FILE__) << message;
}

} // namespace

void setQtWarningHook(QtWarningHook hook)
{
    g_QtWarningHook = hook;
}

void qtMessageToPlog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Logged before the hook runs, so the warning is already recorded whatever the hook does. For
    // QtFatalMsg, Qt ends the process after the handler returns.
    logQtMessage(type, context, message);
    if (type == QtWarningMsg)
        if (QtWarningHook hook = g_QtWarningHook.load())
            hook(message);
}

} // namespace qlog

int MyPlogFormater::stripCountFor(const std::string& fileName)
{
    // Source files of the debug package: "", usr, src, debug, quellmar and
    // the version directory go, so the name starts at "src".
    static const std::string debugPrefix = c_DebugSourcePrefix;
    static const std::string workPrefix = QUELLMAR_BUILD_WORKDIR_PREFIX;
    if (fileName.compare(0, debugPrefix.size(), debugPrefix) == 0)
        return 6;
    if (!workPrefix.empty() && fileName.compare(0, workPrefix.size(), workPrefix) == 0) {
        // Fields of the prefix, empty ones included, less one: the fields
        // up to and including the package's own directory.
        int fields = 1;
        // For the prefix "/b/quellmar/" three slashes make four fields, and 3 is returned.
        // "/b/quellmar/src/core/Log.cpp" then loses "", "b" and "quellmar" and becomes
        // "src/core/Log.cpp".
        for (char c : workPrefix)
            fields += c == '/';
        return fields - 1;
    }
    return 0;
}

std::string MyPlogFormater::format(const qlog::Record& record, int* stripCount)
{
    QString file = QString::fromUtf8(record.file ? record.file : "");
    if (stripCount) {
        // A negative count means "not determined yet". The result goes back to the caller, so the
        // first file name decides for all later ones; a null pointer leaves names whole.
        if (*stripCount < 0)
            *stripCount = stripCountFor(file.toStdString());
        // Empty parts are kept because stripCountFor counts the empty field before a leading
        // slash.
        const QStringList fields = file.split('/', Qt::KeepEmptyParts);
        // A name with no more fields than the count stays whole, since stripping would leave
        // nothing: with count 6, "main.cpp" is shown as it is.
        if (*stripCount < fields.size())
            file = fields.mid(*stripCount).join('/');
    }
    const QString prefix = QString("%1 %2 [%3:%4] ")
                               .arg(QTime::currentTime().toString("HH:mm:ss.zzz"))
                               .arg(QString::fromLatin1(qlog::severityToString(record.severity)), -5)
                               .arg(file)
                               .arg(record.line);
    // The message is appended outside the arg() chain, so a "%1" in it is not taken for a
    // placeholder.
    return prefix.toUtf8().toStdString() + record.message + "\n";
}

namespace {

const char* qyrColor(qlog::Severity severity)
{
    switch (severity) {
    case qlog::fatal:
        return "\x1B[1;30;41m";
    case qlog::error:
        return "\x1B[31m";
    case qlog::warning:
        return "\x1B[33m";
    case qlog::debug:
        return "\x1B[36m";
    case qlog::verbose:
        return "\x1B[35m";
    // info and none get this code too, but outside the banner QyrFormatter marks no range for
    // them, so it is not used then.
    default:
        return "\x1B[1;30;42m"; // the start banner's
    }
}

// MyPlogFormater's line with the file name stripped as the first one
// needed. Lines of the severities with a colour of their own, and the
// start banner, are trimmed and marked for colouring up to their line end.
class QyrFormatter : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) override
    {
        const qlog::Record record = qlog::toRecord(message);
        const std::string line = MyPlogFormater::format(record, &m_StripCount);
        const bool plain = record.severity == qlog::info || record.severity == qlog::none;
        // The line is passed on with its own line end and no range, which DescriptorSink writes
        // uncoloured.
        if (plain && !qlog::startBanner()) {
            qlog::append(dest, line);
            return;
        }
        message.color_range_start = dest.size();
        // Trimming also removes the line end, which is added back after the range is closed, so
        // the colour reset comes before the line break.
        qlog::append(dest, QString::fromStdString(line).trimmed().toStdString());
        message.color_range_end = dest.size();
        dest.push_back('\n');
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<QyrFormatter>(*this); }

private:
    // -1 until the first line is formatted. It changes inside format, which relies on the sink's
    // mutex to keep threads apart; clone copies the value reached so far.
    int m_StripCount = -1;
};

} // namespace

QyrColorConsolAppender::QyrColorConsolAppender(int fd)
    : qlog::ColorConsoleAppender<MyPlogFormater>(makeSink(fd))
{
}

// Static because it runs before the base class is constructed. Passing qyrColor directly skips the
// terminal test, so a pipe or file receives the escape codes too.
std::shared_ptr<spdlog::sinks::sink> QyrColorConsolAppender::makeSink(int fd)
{
    auto sink = std::make_shared<qlog::DescriptorSink>(fd, &qyrColor);
    sink->set_formatter(std::make_unique<QyrFormatter>());
    return sink;
}
