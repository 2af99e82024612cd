/*
 * Carries log records to their appenders by way of spdlog. A RecordStream gathers the text and,
 * when destroyed, hands its Record to the Logger registered for its instance; the Logger turns it
 * into a spdlog message and forwards it to the sinks of its appenders, where it can be turned back
 * into a Record. Loggers sit in a fixed table that is read without a lock and changed under a
 * mutex. Severity is not tested on the way from the stream to the logger's sinks, so a caller asks
 * before it builds a stream.
 */
#include "core/Log.h"
#include "core/LogBackend.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace qlog {

const char* severityToString(Severity severity)
{
    switch (severity) {
    case fatal:
        return "FATAL";
    case error:
        return "ERROR";
    case warning:
        return "WARN";
    case info:
        return "INFO";
    case debug:
        return "DEBUG";
    case verbose:
        return "VERB";
    default:
        return "NONE";
    }
}

spdlog::level::level_enum toLevel(Severity severity)
{
    switch (severity) {
    case verbose:
        return spdlog::level::trace;
    case debug:
        return spdlog::level::debug;
    case info:
        return spdlog::level::info;
    case warning:
        return spdlog::level::warn;
    case error:
        return spdlog::level::err;
    case fatal:
        return spdlog::level::critical;
    default:
        return spdlog::level::off;
    }
}

Severity toSeverity(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return verbose;
    case spdlog::level::debug:
        return debug;
    case spdlog::level::info:
        return info;
    case spdlog::level::warn:
        return warning;
    case spdlog::level::err:
        return error;
    case spdlog::level::critical:
        return fatal;
    default:
        return none;
    }
}

// The message only points at the texts of record and at loggerName, so both must outlive it, and a
// sink that keeps a message must copy it.
spdlog::details::log_msg toMessage(const Record& record, spdlog::string_view_t loggerName)
{
    using namespace std::chrono;
    const auto since = seconds(record.time.tv_sec) + microseconds(record.time.tv_usec);
    const spdlog::log_clock::time_point time(duration_cast<spdlog::log_clock::duration>(since));
    const spdlog::source_loc where(record.file, static_cast<int>(record.line), record.func.c_str());
    spdlog::details::log_msg message(time, where, loggerName, toLevel(record.severity),
                                     spdlog::string_view_t(record.message.data(), record.message.size()));
    // The constructor of log_msg puts in the current thread; the record's own id names the thread
    // that logged.
    message.thread_id = record.tid;
    return message;
}

Record toRecord(const spdlog::details::log_msg& message)
{
    using namespace std::chrono;
    Record record;
    record.severity = toSeverity(message.level);
    // spdlog leaves these names null for a message without a source location, and a std::string
    // must not be built from null.
    record.func = message.source.funcname ? message.source.funcname : "";
    record.line = static_cast<size_t>(message.source.line);
    record.file = message.source.filename ? message.source.filename : "";
    record.message.assign(message.payload.data(), message.payload.size());
    // 1500000 microseconds become tv_sec 1 and tv_usec 500000; anything finer is cut off.
    const auto since = duration_cast<microseconds>(message.time.time_since_epoch()).count();
    record.time.tv_sec = static_cast<time_t>(since / 1000000);
    record.time.tv_usec = static_cast<suseconds_t>(since % 1000000);
    record.tid = static_cast<unsigned>(message.thread_id);
    return record;
}

SpdLogger::SpdLogger(std::string name, Severity maxSeverity)
    : spdlog::logger(std::move(name))
{
    // The most talkative severity let through becomes spdlog's lowest level: with warning, the
    // levels warn, err and critical pass and info is dropped. Severity none becomes off, which
    // silences the logger.
    set_level(toLevel(maxSeverity));
}

// spdlog does not guard sinks_ itself; sharing the mutex with sink_it_ lets sinks come and go
// while other threads log.
void SpdLogger::addSink(spdlog::sink_ptr sink)
{
    std::lock_guard<std::mutex> lock(m_SinksMutex);
    sinks_.push_back(std::move(sink));
}

// Once this returns, no record is still inside the sink by way of this logger, since sink_it_
// holds the mutex through the whole write.
void SpdLogger::removeSink(const spdlog::sink_ptr& sink)
{
    std::lock_guard<std::mutex> lock(m_SinksMutex);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void SpdLogger::forward(const spdlog::details::log_msg& message)
{
    // This is spdlog's step after its own level test: true sends the message to the sinks, false
    // keeps it out of the backtrace buffer.
    log_it_(message, true, false);
}

// Records go out one at a time, and a sink must not log to this same logger, because the mutex is
// not recursive.
void SpdLogger::sink_it_(const spdlog::details::log_msg& message)
{
    std::lock_guard<std::mutex> lock(m_SinksMutex);
    spdlog::logger::sink_it_(message);
}

RecordFormatter::RecordFormatter(FormatFunction format)
    : m_Format(std::move(format))
{
}

void RecordFormatter::format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest)
{
    // The colour range is mutable in spdlog's message; it spans the whole formatted text, so a
    // colour sink paints all of it.
    message.color_range_start = dest.size();
    append(dest, m_Format(toRecord(message)));
    message.color_range_end = dest.size();
}

std::unique_ptr<spdlog::formatter> RecordFormatter::clone() const
{
    return std::make_unique<RecordFormatter>(m_Format);
}

void append(spdlog::memory_buf_t& dest, const std::string& text)
{
    dest.append(text.data(), text.data() + text.size());
}

namespace {

// The sink of an appender that writes the records itself.
class AppenderSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AppenderSink(Appender* appender)
        : m_Appender(appender)
    {
    }
    // The appender is going: records still reaching the sink are dropped.
    void detach()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_Appender = nullptr;
    }

protected:
    // The base class holds mutex_ around this call and detach() takes the same one, so detach()
    // waits for a write under way and none reaches the appender afterwards.
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        if (m_Appender)
            m_Appender->write(toRecord(message));
    }
    void flush_() override { }

private:
    Appender* m_Appender;
};

} // namespace

Appender::Appender()
    : m_Sink(std::make_shared<AppenderSink>(this))
{
}

Appender::Appender(std::shared_ptr<spdlog::sinks::sink> sink)
    : m_Sink(std::move(sink))
{
}

// Loggers share ownership of the sink and may keep it after the appender has gone, so its pointer
// back is cleared. A sink of another type fails the cast and is left as it is.
Appender::~Appender()
{
    if (auto* adapter = dynamic_cast<AppenderSink*>(m_Sink.get()))
        adapter->detach();
}

// Goes straight to the sink, past any logger, and so with an empty logger name and no logger's
// level applied.
void Appender::writeToSink(const Record& record)
{
    m_Sink->log(toMessage(record, ""));
}

Logger::Logger(Severity maxSeverity, const std::string& name)
    : m_Logger(std::make_unique<SpdLogger>(name, maxSeverity))
{
}

Logger::~Logger() = default;

Severity Logger::getMaxSeverity() const
{
    return toSeverity(m_Logger->level());
}

void Logger::setMaxSeverity(Severity severity)
{
    m_Logger->set_level(toLevel(severity));
}

bool Logger::checkSeverity(Severity severity) const
{
    return m_Logger->should_log(toLevel(severity));
}

// The logger takes a share of the sink and not of the appender, which must not be null. An
// appender added twice writes each record twice, and one removeAppender() takes both entries out.
Logger& Logger::addAppender(Appender* appender)
{
    m_Logger->addSink(appender->sink());
    return *this;
}

void Logger::removeAppender(Appender* appender)
{
    m_Logger->removeSink(appender->sink());
}

void Logger::write(const Record& record)
{
    m_Logger->forward(toMessage(record, m_Logger->name()));
}

namespace {

std::array<std::atomic<Logger*>, c_MaxInstances> g_Loggers{};
std::mutex g_InitMutex; // serialises creating logger instances

std::string loggerName(int instance)
{
    switch (instance) {
    case c_MainInstance:
        return "quellmar";
    case c_BacktraceInstance:
        return "backtrace";
    default:
        return "quellmar-" + std::to_string(instance);
    }
}

} // namespace

// Null for an index out of range and for an instance not set up. The acquire pairs with the
// release in init(), so a thread that sees the pointer also sees a fully built Logger.
Logger* get(int instance)
{
    if (instance < 0 || instance >= c_MaxInstances)
        return nullptr;
    return g_Loggers[instance].load(std::memory_order_acquire);
}

// The first call for an instance fixes its severity; a later one returns the same logger and
// ignores maxSeverity. An index out of range falls back to the main instance, whereas get()
// answers null for it.
Logger& init(int instance, Severity maxSeverity)
{
    std::lock_guard<std::mutex> lock(g_InitMutex);
    if (instance < 0 || instance >= c_MaxInstances)
        instance = c_MainInstance;
    Logger* logger = g_Loggers[instance].load();
    if (!logger) {
        // Loggers live until the process ends: any thread may still log
        // while static destructors run.
        logger = new Logger(maxSeverity, loggerName(instance));
        g_Loggers[instance].store(logger, std::memory_order_release);
    }
    return *logger;
}

// Only empties the slot: the Logger stays alive for a thread that fetched it just before. The next
// init() makes a new one, without the old appenders.
void reset(int instance)
{
    std::lock_guard<std::mutex> lock(g_InitMutex);
    if (instance >= 0 && instance < c_MaxInstances)
        g_Loggers[instance].store(nullptr);
}

// The kernel's thread id, the same number spdlog uses on Linux, so ids agree whichever side filled
// them in.
unsigned currentThreadId()
{
    return static_cast<unsigned>(::syscall(SYS_gettid));
}

std::string processFuncName(const char* prettyFunction)
{
    // "virtual void ns::Class::method(int) const" -> "ns::Class::method"
    std::string text = prettyFunction ? prettyFunction : "";
    size_t end = text.find('(');
    if (end == std::string::npos)
        return text;
    // Operators like "operator()" keep their own parenthesis pair.
    size_t start = text.rfind(' ', end);
    // A constructor has no return type and so no space: "ns::A::A(int)" starts at 0 and gives
    // "ns::A::A".
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

// Time and thread are taken here, so the stamp tells when the stream was made and not when its
// text was complete.
RecordStream::RecordStream(int instance, Severity severity, const char* func, size_t line, const char* file)
    : m_Instance(instance)
{
    m_Record.severity = severity;
    m_Record.func = processFuncName(func);
    m_Record.line = line;
    m_Record.file = file;
    ::gettimeofday(&m_Record.time, nullptr);
    m_Record.tid = currentThreadId();
}

// The logger is looked up only now; without one for the instance the text is dropped.
RecordStream::~RecordStream()
{
    Logger* logger = get(m_Instance);
    if (!logger)
        return;
    m_Record.message = m_Stream.str();
    logger->write(m_Record);
}

RecordStream& RecordStream::operator<<(const QString& text)
{
    m_Stream << text.toUtf8().constData();
    return *this;
}

// Two entries come out as ("a", "b") and an empty list as (); quotes inside an entry are not
// escaped.
RecordStream& RecordStream::operator<<(const QStringList& list)
{
    m_Stream << "(";
    for (int i = 0; i < list.size(); ++i) {
        if (i)
            m_Stream << ", ";
        m_Stream << '"' << list.at(i).toUtf8().constData() << '"';
    }
    m_Stream << ")";
    return *this;
}

RecordStream& RecordStream::operator<<(const QByteArray& bytes)
{
    // Written by length, so zero bytes go out too, where a C string would end at the first.
    m_Stream.write(bytes.constData(), bytes.size());
    return *this;
}

RecordStream& RecordStream::operator<<(const char* text)
{
    // Streaming a null char pointer is undefined; libstdc++ sets the stream's bad bit, which would
    // lose the rest of the record.
    m_Stream << (text ? text : "(null)");
    return *this;
}

RecordStream& RecordStream::operator<<(const std::string& text)
{
    m_Stream << text;
    return *this;
}

RecordStream& RecordStream::operator<<(char c)
{
    m_Stream << c;
    return *this;
}

RecordStream& RecordStream::operator<<(bool value)
{
    m_Stream << (value ? "true" : "false");
    return *this;
}

// Any logging thread may come here while another reads, hence the mutex; records pile up until
// clear().
void CaptureAppender::write(const Record& record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.push_back(record);
}

// Returns a copy, so the caller can walk through it while logging goes on.
std::vector<Record> CaptureAppender::records() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Records;
}

QStringList CaptureAppender::messages() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    QStringList list;
    for (const Record& r : m_Records)
        list << QString::fromStdString(r.message);
    return list;
}

void CaptureAppender::clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.clear();
}

} // namespace qlog
