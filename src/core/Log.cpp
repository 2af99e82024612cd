#include "core/Log.h"

#include <algorithm>
#include <array>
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

Logger::Logger(Severity maxSeverity)
    : m_MaxSeverity(maxSeverity)
{
}

Logger& Logger::addAppender(Appender* appender)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Appenders.push_back(appender);
    return *this;
}

void Logger::removeAppender(Appender* appender)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Appenders.erase(std::remove(m_Appenders.begin(), m_Appenders.end(), appender), m_Appenders.end());
}

void Logger::write(const Record& record)
{
    std::vector<Appender*> appenders;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        appenders = m_Appenders;
    }
    for (Appender* appender : appenders)
        appender->write(record);
}

namespace {

std::array<std::atomic<Logger*>, c_MaxInstances> g_Loggers{};
std::mutex g_InitMutex; // serialises creating logger instances

} // namespace

Logger* get(int instance)
{
    if (instance < 0 || instance >= c_MaxInstances)
        return nullptr;
    return g_Loggers[instance].load(std::memory_order_acquire);
}

Logger& init(int instance, Severity maxSeverity)
{
    std::lock_guard<std::mutex> lock(g_InitMutex);
    if (instance < 0 || instance >= c_MaxInstances)
        instance = c_MainInstance;
    Logger* logger = g_Loggers[instance].load();
    if (!logger) {
        // Loggers live until the process ends: any thread may still log
        // while static destructors run.
        logger = new Logger(maxSeverity);
        g_Loggers[instance].store(logger, std::memory_order_release);
    }
    return *logger;
}

void reset(int instance)
{
    std::lock_guard<std::mutex> lock(g_InitMutex);
    if (instance >= 0 && instance < c_MaxInstances)
        g_Loggers[instance].store(nullptr);
}

unsigned currentThreadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

std::string processFuncName(const char* prettyFunction)
{
    // "virtual void ns::Class::method(int) const" -> "ns::Class::method"
    std::string text = prettyFunction ? prettyFunction : "";
    size_t end = text.find('(');
    if (end == std::string::npos)
        return text;
    // Operators like "operator()" keep their own parenthesis pair.
    size_t start = text.rfind(' ', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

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
    m_Stream.write(bytes.constData(), bytes.size());
    return *this;
}

RecordStream& RecordStream::operator<<(const char* text)
{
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

void CaptureAppender::write(const Record& record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.push_back(record);
}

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
