#include "core/LogSetup.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

constexpr const char* c_DebugSourcePrefix = "/usr/src/debug/quellmar/";

#ifndef QUELLMAR_BUILD_WORKDIR_PREFIX
#define QUELLMAR_BUILD_WORKDIR_PREFIX ""
#endif

namespace qlog {

namespace {

std::string severityField(Severity severity)
{
    std::string name = severityToString(severity);
    name.resize(5, ' ');
    return name;
}

std::atomic<bool> g_StartBanner{false};
std::atomic<int> g_BacktraceFd{-1};
std::atomic<int> g_MainLogFd{-1};

qint64 monotonicSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

} // namespace

std::string TextFormatter::format(const Record& record)
{
    tm local{};
    const time_t seconds = record.time.tv_sec;
    ::localtime_r(&seconds, &local);
    char stamp[48];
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

std::string MessageOnlyFormatter::format(const Record& record) { return record.message + "\n"; }

RollingFileAppender::RollingFileAppender(std::string fileName, size_t maxSize, size_t maxFiles,
                                         FormatFunction formatter)
    : m_FileName(std::move(fileName))
    , m_MaxSize(maxSize)
    , m_MaxFiles(maxFiles)
    , m_Formatter(std::move(formatter))
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ensureOpen();
}

RollingFileAppender::~RollingFileAppender() = default;

bool RollingFileAppender::ensureOpen()
{
    if (m_Sink)
        return true;
    const qint64 now = monotonicSeconds();
    if (m_LastAttempt >= 0 && now - m_LastAttempt < 1)
        return false;
    m_LastAttempt = now;
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(m_FileName, m_MaxSize, m_MaxFiles);
        // The line is formatted by us, spdlog only adds the line end.
        sink->set_pattern("%v");
        m_Sink = sink;
    } catch (const std::exception&) {
        m_Sink.reset();
    }
    return static_cast<bool>(m_Sink);
}

void RollingFileAppender::write(const Record& record)
{
    std::string line = m_Formatter(record);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!ensureOpen())
        return;
    try {
        spdlog::details::log_msg msg(spdlog::source_loc{}, spdlog::string_view_t(), spdlog::level::info,
                                     spdlog::string_view_t(line.data(), line.size()));
        m_Sink->log(msg);
        m_Sink->flush();
    } catch (const std::exception&) {
        // A full or vanished file drops the line; the next write tries again.
        m_Sink.reset();
    }
}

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
    default:
        return "";
    }
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

void setStartBanner(bool on) { g_StartBanner.store(on); }

bool startBanner() { return g_StartBanner.load(); }

namespace {

// The appenders live as long as the process; the crash handler and late
// threads may still log during static destruction.
RollingFileAppender* g_MainFile = nullptr;
RollingFileAppender* g_BacktraceFile = nullptr;
Appender* g_Console = nullptr;

} // namespace

void openLogs(const QString& directory, Severity severity, const QString& loggingType)
{
    const QString dir = QDir(directory).absolutePath();
    const std::string mainName = QString("%1/quellmar.log").arg(dir).toStdString();
    const std::string backtraceName = QString("%1/backtrace.log").arg(dir).toStdString();

    g_MainFile = new RollingFileAppender(mainName, c_MainLogMaxSize, c_MainLogMaxFiles, &TextFormatter::format);
    g_BacktraceFile = new RollingFileAppender(backtraceName, c_BacktraceLogMaxSize, c_BacktraceLogMaxFiles,
                                              &MessageOnlyFormatter::format);

    Logger& main = init(c_MainInstance, severity);
    main.setMaxSeverity(severity);
    if (loggingType == "none") {
        main.addAppender(g_MainFile);
    } else if (loggingType == "color") {
        g_Console = new QyrColorConsolAppender(STDOUT_FILENO);
        main.addAppender(g_MainFile);
        main.addAppender(g_Console);
    } else if (loggingType == "journalctl") {
        g_Console = new ColorConsoleAppender<TextFormatter>(STDOUT_FILENO);
        main.addAppender(g_MainFile);
        main.addAppender(g_Console);
    } else {
        std::fprintf(stderr, "Invalid log type: %s\n", loggingType.toLocal8Bit().constData());
        main.addAppender(g_MainFile);
    }

    init(c_BacktraceInstance, error).addAppender(g_BacktraceFile);

    // Descriptors for a crash handler, which may not take the appenders'
    // locks: both files open for appending.
    g_BacktraceFd.store(::open(backtraceName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    g_MainLogFd.store(::open(mainName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));

    qInstallMessageHandler(qtMessageToPlog);
}

int backtraceFd() { return g_BacktraceFd.load(); }

int mainLogFd() { return g_MainLogFd.load(); }

void qtMessageToPlog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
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
    if (main && main->checkSeverity(severity))
        RecordStream(c_MainInstance, severity, QLOG_FUNC, __LINE__, __FILE__) << message;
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
        if (*stripCount < 0)
            *stripCount = stripCountFor(file.toStdString());
        const QStringList fields = file.split('/', Qt::KeepEmptyParts);
        if (*stripCount < fields.size())
            file = fields.mid(*stripCount).join('/');
    }
    const QString prefix = QString("%1 %2 [%3:%4] ")
                               .arg(QTime::currentTime().toString("HH:mm:ss.zzz"))
                               .arg(QString::fromLatin1(qlog::severityToString(record.severity)), -5)
                               .arg(file)
                               .arg(record.line);
    return prefix.toUtf8().toStdString() + record.message + "\n";
}

QyrColorConsolAppender::QyrColorConsolAppender(int fd)
    : qlog::ColorConsoleAppender<MyPlogFormater>(fd, 1)
{
}

void QyrColorConsolAppender::write(const qlog::Record& record)
{
    const std::string line = MyPlogFormater::format(record, &m_StripCount);
    std::lock_guard<std::mutex> lock(m_Mutex);
    const char* code = nullptr;
    switch (record.severity) {
    case qlog::fatal:
        code = "\x1B[1;30;41m";
        break;
    case qlog::error:
        code = "\x1B[31m";
        break;
    case qlog::warning:
        code = "\x1B[33m";
        break;
    case qlog::debug:
        code = "\x1B[36m";
        break;
    case qlog::verbose:
        code = "\x1B[35m";
        break;
    default:
        if (qlog::startBanner())
            code = "\x1B[1;30;42m";
        break;
    }
    if (!code) {
        writeString(line);
        return;
    }
    writeString(code + QString::fromStdString(line).trimmed().toStdString() + qlog::c_ColorReset + "\n");
}
