// Opening the logs: the rolling files, the console appenders, the console
// line formatter and the routing of Qt's own messages into the logger.
#pragma once

#include "core/Log.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qlog {

// The main file's text format, one line per record:
// "YYYY-MM-DD HH:MM:SS.mmm SEVER [tid] [func@line] message\n".
struct TextFormatter {
    static std::string format(const Record& record);
};

// The message text and a line end.
struct MessageOnlyFormatter {
    static std::string format(const Record& record);
};

using FormatFunction = std::function<std::string(const Record&)>;

// Rolls "name.log" over to "name.1.log" ... "name.<maxFiles>.log" once
// maxSize bytes would be exceeded, and at opening when the file has reached
// maxSize already (the crash handler appends to it without the appender).
// A file that cannot be opened drops the lines; opening is retried at most
// once a second. The file is never opened through a symbolic link: a link
// planted under the log's name (the log directory may be writable by
// others) would make the logs overwrite or grow its target; such a name
// counts as one that cannot be opened.
class RollingFileAppender : public Appender {
public:
    RollingFileAppender(std::string fileName, size_t maxSize, size_t maxFiles, FormatFunction formatter);
    void write(const Record& record) override { writeToSink(record); }
    const std::string& fileName() const { return m_FileName; }
    // The descriptor of the current file, for a crash handler (-1 while no
    // file is open); reading it takes no lock. Its number stays the same
    // across roll-overs: the new file is put in its place (dup2), so a
    // handler that read it once still writes into "name.log", never into
    // "name.1.log".
    int descriptor() const;

private:
    std::string m_FileName;
};

using ColorFunction = const char* (*)(Severity);

// Writes formatted lines to a descriptor, each in one write. With a colour
// function, a line goes between its severity's code (if any) and
// c_ColorReset.
class DescriptorAppender : public Appender {
public:
    void write(const Record& record) override { writeToSink(record); }

protected:
    DescriptorAppender(int fd, FormatFunction formatter, ColorFunction colors);
    explicit DescriptorAppender(std::shared_ptr<spdlog::sinks::sink> sink)
        : Appender(std::move(sink))
    {
    }
};

void writeAll(int fd, const std::string& text);

// The severity's colour code, or "" when it has none.
const char* consoleColor(Severity severity);
// Restores the terminal's colours after a coloured line.
constexpr const char* c_ColorReset = "\x1B[0m\x1B[0K";

bool isTerminal(int fd);
// consoleColor when fd is a terminal (forceTerminal < 0) or when
// forceTerminal is 1, nullptr (no colours) otherwise.
ColorFunction terminalColors(int fd, int forceTerminal);

// Writes formatted lines to a descriptor (standard output by default).
template <typename Formatter>
class ConsoleAppender : public DescriptorAppender {
public:
    explicit ConsoleAppender(int fd = 1)
        : DescriptorAppender(fd, &Formatter::format, nullptr)
    {
    }

protected:
    using DescriptorAppender::DescriptorAppender;
};

// Colours lines by severity when the descriptor is a terminal, so the
// journal receives plain lines.
template <typename Formatter>
class ColorConsoleAppender : public ConsoleAppender<Formatter> {
public:
    explicit ColorConsoleAppender(int fd = 1, int forceTerminal = -1)
        : ConsoleAppender<Formatter>(fd, &Formatter::format, terminalColors(fd, forceTerminal))
    {
    }

protected:
    using ConsoleAppender<Formatter>::ConsoleAppender;
};

// Set while main logs the start banner; the colour console shows it in a
// colour of its own.
void setStartBanner(bool on);
bool startBanner();

// Rolling-file parameters of the two logs.
constexpr size_t c_MainLogMaxSize = 16777216;
constexpr size_t c_MainLogMaxFiles = 1000;
constexpr size_t c_BacktraceLogMaxSize = 1000000;
constexpr size_t c_BacktraceLogMaxFiles = 100;

// Opens the main and backtrace logs in directory with the threshold and the
// logging type ("none", "color", "journalctl"). Called once by main.
void openLogs(const QString& directory, Severity severity, const QString& loggingType);
// The descriptors of the backtrace file and the main log file, so that a
// crash handler can write without taking any lock (-1 when not open). They
// follow the roll-overs (RollingFileAppender::descriptor).
int backtraceFd();
int mainLogFd();

void qtMessageToPlog(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Called with each warning of Qt's once it is logged, on the thread that
// gave it; null: none. Set by main before the application runs.
using QtWarningHook = void (*)(const QString& message);
void setQtWarningHook(QtWarningHook hook);

} // namespace qlog

// Console line: "HH:mm:ss.zzz SEVER [file:line] message\n", the file name
// shortened to start at the source tree's "src" directory.
class MyPlogFormater {
public:
    static std::string format(const qlog::Record& record, int* stripCount);
    static std::string format(const qlog::Record& record) { return format(record, nullptr); }
    // Leading "/"-separated fields to strip from fileName (see format).
    static int stripCountFor(const std::string& fileName);
};

// The colour console of logging type "color".
// Always coloured: the start banner green, the other colours its own; a
// coloured line loses the white space at its ends.
class QyrColorConsolAppender : public qlog::ColorConsoleAppender<MyPlogFormater> {
public:
    explicit QyrColorConsolAppender(int fd = 1);

private:
    static std::shared_ptr<spdlog::sinks::sink> makeSink(int fd);
};
