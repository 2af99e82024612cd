// The one log of kestrin. A message is one chained expression: select the
// level, then write the pieces. Without echo nothing reaches the console;
// the pieces always land in the capture stream on top of the stack, which
// is how a running test collects its error text.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

class Logger {
public:
    enum Level { None = 0, Info = 1, Error = 2 };

    explicit Logger(bool echo);

    Logger& info();
    Logger& error();

    Logger& operator<<(const char* text);
    Logger& operator<<(const std::string& text);
    Logger& operator<<(char c);
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    Logger& operator<<(T value)
    {
        return *this << std::to_string(value);
    }
    Logger& operator<<(bool) = delete;

    void pushCapture(std::stringstream& stream);
    void popCapture();

    Level level() const { return m_Level; }

private:
    void write(const std::string& piece);

    Level m_Level = None;
    bool m_Echo;
    std::vector<std::stringstream*> m_Captures;
};

// The process-wide logger. main installs it; without one a silent logger
// (no echo) takes the messages so that library code never dereferences null.
Logger& logger();
void setLogger(Logger* log);

// "0x" and upper-case hexadecimal, zero-padded to digits (never cut).
std::string toHex(uint16_t value, int digits);
std::string toHex(uint32_t value, int digits);
std::string toHex(int32_t value, int digits);
// Decimal, space-padded to width, left- or right-aligned.
std::string toDec(long long value, int width, bool leftAlign = false);
// text left-aligned in width characters.
std::string padRight(const std::string& text, size_t width);
