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
    ~RollingFileAppender() override;
    void write(const Record& record) override;
    const std::string& fileName() const { return m_FileName; }
    // The descriptor of the current file, for a crash handler (-1 while no
    // file is open). Its number stays the same across roll-overs: the new
    // file is put in its place (dup2), so a handler that read it once still
    // writes into "name.log", never into "name.1.log".
    int descriptor() const { return m_Fd.load(); }

private:
    bool ensureOpen();
    void rollOver();
    std::string fileName(size_t index) const;

    std::string m_FileName;
    size_t m_MaxSize;
    size_t m_MaxFiles;
    FormatFunction m_Formatter;
    std::mutex m_Mutex; // guards m_Size, m_LastAttempt and changes of m_Fd
    std::atomic<int> m_Fd{-1}; // read without the lock by the crash handler
    size_t m_Size = 0;
    qint64 m_LastAttempt = -1;
};

// Writes formatted lines to a descriptor (standard output by default),
// each flushed at once.
template <typename Formatter>
class ConsoleAppender : public Appender {
public:
    explicit ConsoleAppender(int fd = 1)
        : m_Fd(fd)
    {
    }
    void write(const Record& record) override
    {
        const std::string line = Formatter::format(record);
        std::lock_guard<std::mutex> lock(m_Mutex);
        writeString(line);
    }

protected:
    void writeString(const std::string& text);
    int m_Fd;
    std::mutex m_Mutex; // serialises lines on the descriptor
};

void writeAll(int fd, const std::string& text);

template <typename Formatter>
void ConsoleAppender<Formatter>::writeString(const std::string& text)
{
    writeAll(m_Fd, text);
}

// The severity's colour code, or "" when it has none.
const char* consoleColor(Severity severity);
// Restores the terminal's colours after a coloured line.
constexpr const char* c_ColorReset = "\x1B[0m\x1B[0K";

// Colours lines by severity when the descriptor is a terminal, so the
// journal receives plain lines.
template <typename Formatter>
class ColorConsoleAppender : public ConsoleAppender<Formatter> {
public:
    explicit ColorConsoleAppender(int fd = 1, int forceTerminal = -1);
    void write(const Record& record) override
    {
        const std::string line = Formatter::format(record);
        std::lock_guard<std::mutex> lock(this->m_Mutex);
        const char* color = m_IsTerminal ? consoleColor(record.severity) : "";
        if (*color)
            this->writeString(color + line + c_ColorReset);
        else
            this->writeString(line);
    }

protected:
    bool m_IsTerminal;
};

bool isTerminal(int fd);

template <typename Formatter>
ColorConsoleAppender<Formatter>::ColorConsoleAppender(int fd, int forceTerminal)
    : ConsoleAppender<Formatter>(fd)
    , m_IsTerminal(forceTerminal < 0 ? isTerminal(fd) : forceTerminal != 0)
{
}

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
class QyrColorConsolAppender : public qlog::ColorConsoleAppender<MyPlogFormater> {
public:
    explicit QyrColorConsolAppender(int fd = 1);
    void write(const qlog::Record& record) override;

private:
    int m_StripCount = -1;
};
