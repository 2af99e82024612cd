#include "PexorOption.h"
#include "platform/DevicePaths.h"

#include "ConsoleStreams.h"
#include "platform/DeviceIo.h"
#include "platform/VarniskIoctl.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>

namespace {

const char* deviceNode(PexorOption::IpDevice device)
{
    switch (device) {
    case PexorOption::Varnisk:
        return quellmar::c_VarniskPlNode;
    case PexorOption::Video:
        return quellmar::c_QyrVideoNode;
    case PexorOption::Yselt:
        return quellmar::c_YseltNode;
    default:
        return nullptr;
    }
}

// The C library's integer conversion in the C locale, for the whole text.
bool parseNumber(const QString& text, long long minimum, long long maximum, long long& value)
{
    QByteArray digits = text.toLatin1();
    int base = 10;
    if (digits.startsWith("0x")) {
        digits = digits.mid(2);
        base = 16;
    }
    if (digits.isEmpty())
        return false;
    // strtoll would take a sign or leading blanks; the tool takes digits only
    // (and a leading "-" for the signed form).
    const char first = digits.at(0);
    const bool digitFirst =
        (first >= '0' && first <= '9') || (base == 16 && std::isxdigit(static_cast<unsigned char>(first)));
    if (!digitFirst && !(first == '-' && minimum < 0 && base == 10))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(digits.constData(), &end, base);
    if (errno != 0 || !end || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

} // namespace

PexorOption::PexorOption(const QString& shortName, const QString& longName, const QString& description)
    : QObject(nullptr)
    , m_option(QStringList{shortName, longName}, description)
    , m_optionName(longName)
{
}

PexorOption::~PexorOption()
{
    if (m_fd >= 0) {
        m_ipMem.unmap();
        quellmar::deviceIo().close(m_fd);
    }
}

void PexorOption::addArg(const QString& name, const QString& description)
{
    m_argNames << name;
    m_argDescriptions << description;
}

bool PexorOption::isSet(const QCommandLineParser& parser) const
{
    return parser.isSet(m_optionName);
}

bool PexorOption::mapIpMem(QIODevice::OpenMode mode)
{
    if (m_fd >= 0) {
        LOG_ERR_AT << "IP memory for " << QMetaEnum::fromType<IpDevice>().valueToKey(m_device) << " is already mapped!";
        return false;
    }
    const char* node = deviceNode(m_device);
    if (!node) {
        LOG_ERR_AT << "IP device is not set!";
        return false;
    }
    int flags = 0;
    int protection = 0;
    if (mode == QIODevice::ReadOnly) {
        flags = O_RDONLY;
        protection = PROT_READ;
    } else if (mode == QIODevice::WriteOnly) {
        flags = O_RDWR;
        protection = PROT_WRITE;
    } else if (mode == QIODevice::ReadWrite) {
        flags = O_RDWR;
        protection = PROT_READ | PROT_WRITE;
    } else {
        LOG_ERR_AT << "Invalid open mode " << int(mode);
        return false;
    }

    quellmar::DeviceIo& io = quellmar::deviceIo();
    m_fd = io.open(node, flags);
    if (m_fd < 0) {
        LOG_ERR_AT << "Failed to open " << node;
        return false;
    }
    uint32_t size = 0;
    if (io.ioctl(m_fd, quellmar::c_IpMemSizeIoctl, &size) != 0) {
        LOG_ERR_AT << "Failed to fetch IP memory size!";
        return false;
    }
    if (!m_ipMem.map(m_fd, 0, size, protection)) {
        LOG_ERR_AT << "Failed to map memory for " << node << "(" << (size / 1024) << "k) " << protection;
        io.close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

volatile uint32_t* PexorOption::getIpPointer(uint64_t addr, uint64_t count)
{
    if (m_fd < 0) {
        LOG_ERR_AT << "IP memory is not mapped!";
        return nullptr;
    }
    const uint64_t aligned = addr & ~uint64_t(3);
    volatile uint32_t* words = m_ipMem.words(aligned, count);
    if (!words) {
        const uint64_t size = m_ipMem.length();
        const auto hex = [](uint64_t v) { return QString("%1").arg(v, 8, 16, QChar('0')).toUpper(); };
        LOG_ERR_AT << "Failed to get pointer for 0x" << hex(addr) << "..0x" << hex(addr + 4 * count)
                   << " out of range 0x00000000..0x" << hex(size ? size - 1 : 0);
        return nullptr;
    }
    return words;
}

bool PexorOption::toUint32(const QString& text, uint32_t& value)
{
    long long parsed = 0;
    if (!parseNumber(text, 0, 0xFFFFFFFFLL, parsed))
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool PexorOption::toUint32(const QString& text, int32_t& value)
{
    long long parsed = 0;
    if (!parseNumber(text, INT32_MIN, INT32_MAX, parsed))
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

QString PexorOption::toHex(uint32_t value, int width)
{
    return "0x" + QString("%1").arg(value, width, 16, QChar('0')).toUpper();
}

QString PexorOption::convAddrToHex(uint32_t base, uint32_t index) const
{
    return "0x" + QString::number(static_cast<uint32_t>(base + 4 * index), 16).toUpper();
}

void showHelp(const QString& helpText, const QList<PexorOption*>& options, const int& exitCode)
{
    QStringList lines = helpText.split("\n");
    const int arguments = lines.indexOf("Arguments:");
    if (arguments >= 0)
        lines = lines.mid(0, arguments);
    {
        logOut out;
        out << lines.join("\n");
    }

    int indent = 1;
    int nameWidth = 10;
    for (const QString& line : lines) {
        if (line.contains("--help")) {
            indent = line.indexOf("-h");
            nameWidth = line.indexOf("Displays") - indent;
            break;
        }
    }
    for (PexorOption* option : options) {
        QTextStream out(stdout);
        out << "\n";
        out << "Arguments for " << option->getOptionName() << ": " << QString("%1").arg(option->getHelpText(), indent)
            << "\n";
        const QStringList names = option->getArgNames();
        const QStringList descriptions = option->getArgDescriptions();
        for (int i = 0; i < names.size(); ++i)
            out << QString(indent, ' ') << QString("%1").arg(names.at(i), -nameWidth) << descriptions.value(i) << "\n";
        out.flush();
    }
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}
