// The application's logger: severities, records, logger instances and the
// stream macros every module logs through (LOGD << "text" << value).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <vector>

// The records are carried by spdlog, which only the logging module's
// sources see.
namespace spdlog {
namespace sinks {
class sink;
}
} // namespace spdlog

namespace qlog {

enum Severity { none = 0, fatal = 1, error = 2, warning = 3, info = 4, debug = 5, verbose = 6 };

// "FATAL" ... "VERB"; "NONE" for anything else.
const char* severityToString(Severity severity);

struct Record {
    Severity severity = none;
    std::string func; // "Class::method" of the logging code
    size_t line = 0;
    const char* file = ""; // __FILE__ of the logging code
    std::string message; // UTF-8
    timeval time{}; // time the record was made
    unsigned tid = 0; // kernel thread id
};

// Where records go: each appender is an spdlog sink, which the loggers it
// is added to hand their records to.
class Appender {
public:
    virtual ~Appender();
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Writes one record, whatever any logger's threshold.
    virtual void write(const Record& record) = 0;
    const std::shared_ptr<spdlog::sinks::sink>& sink() const { return m_Sink; }

protected:
    // An appender whose sink hands every record to write().
    Appender();
    // An appender whose sink does the work; write() calls writeToSink().
    explicit Appender(std::shared_ptr<spdlog::sinks::sink> sink);
    void writeToSink(const Record& record);

private:
    std::shared_ptr<spdlog::sinks::sink> m_Sink;
};

class SpdLogger;

// Logger instance numbers: the main log and the crash backtrace log.
constexpr int c_MainInstance = 0;
constexpr int c_BacktraceInstance = 2;
constexpr int c_MaxInstances = 4;

// A logger instance: an spdlog logger whose level is the threshold and
// whose sinks are the appenders'.
class Logger {
public:
    explicit Logger(Severity maxSeverity, const std::string& name = "quellmar");
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    Severity getMaxSeverity() const;
    void setMaxSeverity(Severity severity);
    bool checkSeverity(Severity severity) const;

    Logger& addAppender(Appender* appender); // not owned
    // Returns once no record is being written to the appender any more.
    void removeAppender(Appender* appender);

    // Hands the record to every appender without the threshold test.
    void write(const Record& record);

private:
    std::unique_ptr<SpdLogger> m_Logger;
};

// The logger of an instance, or nullptr while it has not been created.
Logger* get(int instance = c_MainInstance);
// Creates the instance's logger once; later calls return the same one with
// the threshold unchanged.
Logger& init(int instance, Severity maxSeverity);
// Tests: forget an instance (the logger itself is kept alive).
void reset(int instance);

inline bool isEnabled(int instance, Severity severity)
{
    Logger* logger = get(instance);
    return logger && logger->checkSeverity(severity);
}

unsigned currentThreadId();
// "Class::method" out of __PRETTY_FUNCTION__.
std::string processFuncName(const char* prettyFunction);

// Collects one record and hands it to its logger when destroyed.
class RecordStream {
public:
    RecordStream(int instance, Severity severity, const char* func, size_t line, const char* file);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    RecordStream& operator<<(const QString& text);
    RecordStream& operator<<(const QStringList& list);
    RecordStream& operator<<(const QByteArray& bytes);
    RecordStream& operator<<(const char* text);
    RecordStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    RecordStream& operator<<(const std::string& text);
    RecordStream& operator<<(char c);
    RecordStream& operator<<(bool value);
    template <typename T>
    RecordStream& operator<<(const T& value)
    {
        m_Stream << value;
        return *this;
    }

private:
    int m_Instance;
    Record m_Record;
    std::ostringstream m_Stream;
};

// Keeps records in memory; tests read them back.
class CaptureAppender : public Appender {
public:
    void write(const Record& record) override;
    std::vector<Record> records() const;
    QStringList messages() const;
    void clear();

private:
    mutable std::mutex m_Mutex; // guards m_Records
    std::vector<Record> m_Records;
};

} // namespace qlog

#define QLOG_FUNC __PRETTY_FUNCTION__

// A loop of at most one pass rather than if/else, so that a macro use in an
// unbraced if binds no stray else.
#define LOG_(instance, severity)                                                                                       \
    for (bool qlogEnabled_ = qlog::isEnabled(instance, severity); qlogEnabled_; qlogEnabled_ = false)                  \
    qlog::RecordStream(instance, severity, QLOG_FUNC, __LINE__, __FILE__)

#define LOG(severity) LOG_(qlog::c_MainInstance, severity)
#define LOGV LOG(qlog::verbose)
#define LOGD LOG(qlog::debug)
#define LOGI LOG(qlog::info)
#define LOGW LOG(qlog::warning)
#define LOGE LOG(qlog::error)
#define LOGF LOG(qlog::fatal)
