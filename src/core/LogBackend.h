// The logging module's own view of spdlog, which carries the records: the
// severities as spdlog levels, a record as an spdlog message and back, the
// logger behind a qlog::Logger and the formatter that lays out a record.
// Only core's logging sources include this; nothing above them sees spdlog.
#pragma once

#ifndef QUELLMAR_CORE_LOGGING
#error "core/LogBackend.h belongs to the logging module's sources"
#endif

#include "core/Log.h"
#include "core/LogSetup.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <string>

namespace qlog {

// verbose -> trace ... fatal -> critical, none (and anything unknown) -> off.
// The order is reversed, so "severity <= threshold" is spdlog's
// "level >= logger level".
spdlog::level::level_enum toLevel(Severity severity);
Severity toSeverity(spdlog::level::level_enum level);

// The message refers to the record's text: the record must outlive it.
spdlog::details::log_msg toMessage(const Record& record, spdlog::string_view_t loggerName);
Record toRecord(const spdlog::details::log_msg& message);

// The spdlog logger of a qlog::Logger. Its level is the logger's threshold;
// its sinks are the appenders' sinks, added and removed while other
// threads log.
class SpdLogger : public spdlog::logger {
public:
    SpdLogger(std::string name, Severity maxSeverity);

    void addSink(spdlog::sink_ptr sink);
    // Returns once no record is on its way to the sink any more.
    void removeSink(const spdlog::sink_ptr& sink);
    // Hands the message to every sink whatever the threshold.
    void forward(const spdlog::details::log_msg& message);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;

private:
    std::mutex m_SinksMutex; // guards sinks_ and the records going through them
};

// Lays a message out with one of the qlog formatters; the whole line is
// the range a colouring sink colours.
class RecordFormatter : public spdlog::formatter {
public:
    explicit RecordFormatter(FormatFunction format);
    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    FormatFunction m_Format;
};

void append(spdlog::memory_buf_t& dest, const std::string& text);

} // namespace qlog
