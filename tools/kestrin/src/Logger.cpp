/*
 * Sends each streamed piece through one write function, which picks the console stream from the
 * selected level and separately feeds the innermost capture stream. Level and capture stack are
 * state of the Logger, so a level stays in force over later messages until info() or error() is
 * called again. The free functions hand out the installed logger and format numbers as padded
 * text.
 */
#include "Logger.h"

#include <cstdio>
#include <iostream>

namespace {
Logger* g_Logger = nullptr;
} // namespace

Logger::Logger(bool echo)
    : m_Echo(echo)
{
}

Logger& Logger::info()
{
    m_Level = Info;
    return *this;
}

Logger& Logger::error()
{
    m_Level = Error;
    return *this;
}

void Logger::write(const std::string& piece)
{
    // Until info() or error() has been called the level is None and the console gets nothing, even
    // with echo.
    if (m_Echo && m_Level == Info)
        std::cout << piece << std::flush;
    else if (m_Echo && m_Level == Error)
        std::cerr << piece << std::flush;
    if (!m_Captures.empty())
        *m_Captures.back() << piece;
}

Logger& Logger::operator<<(const char* text)
{
    write(text ? std::string(text) : std::string());
    return *this;
}

Logger& Logger::operator<<(const std::string& text)
{
    write(text);
    return *this;
}

Logger& Logger::operator<<(char c)
{
    write(std::string(1, c));
    return *this;
}

void Logger::pushCapture(std::stringstream& stream)
{
    // Only the address is kept, so the stream must live until the matching popCapture().
    m_Captures.push_back(&stream);
}

void Logger::popCapture()
{
    if (!m_Captures.empty())
        m_Captures.pop_back();
}

Logger& logger()
{
    static Logger silent(false);
    return g_Logger ? *g_Logger : silent;
}

void setLogger(Logger* log)
{
    g_Logger = log;
}

std::string toHex(uint32_t value, int digits)
{
    char buffer[16];
    // The width is a minimum: 0x1A with 4 digits gives 0x001A, while 0x12345 keeps all five.
    std::snprintf(buffer, sizeof buffer, "%0*X", digits > 0 ? digits : 1, value);
    return std::string("0x") + buffer;
}

std::string toHex(uint16_t value, int digits)
{
    return toHex(static_cast<uint32_t>(value), digits);
}

std::string toHex(int32_t value, int digits)
{
    // The cast keeps the bit pattern, so -1 prints as 0xFFFFFFFF.
    return toHex(static_cast<uint32_t>(value), digits);
}

std::string toDec(long long value, int width, bool leftAlign)
{
    std::string text = std::to_string(value);
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        const std::string fill(static_cast<size_t>(width) - text.size(), ' ');
        text = leftAlign ? text + fill : fill + text;
    }
    return text;
}

std::string padRight(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
