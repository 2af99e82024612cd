#include "PlCommands.h"

#include "ConsoleReader.h"
#include "ConsoleStreams.h"
#include "platform/RegisterAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <unistd.h>

PlRead::PlRead()
    : PexorOption("r", "read", "Reads PL memory")
{
    setHelpText("pexor -r<z|v|f> addr [cnt]");
    addArg("addr", "The memory address with the PL IP");
    addArg("cnt", "The number of consecutive memory to be read, optionally");
}

bool PlRead::parseArguments(const QStringList& args)
{
    m_cnt = 1;
    if (args.size() != 1 && args.size() != 2) {
        logErr() << "Invalid number of arguments " << args.size();
        return false;
    }
    if (args.size() == 2 && !toUint32(args.at(1), m_cnt)) {
        logErr() << "Invalid argument for cnt '" << args.at(1) << "'";
        return false;
    }
    if (!toUint32(args.at(0), m_addr)) {
        logErr() << "Invalid argument for addr '" << args.at(0) << "'";
        return false;
    }
    return true;
}

void PlRead::exec()
{
    if (!mapIpMem(QIODevice::ReadOnly)) {
        LOG_ERR_AT << "Failed to map ip memory";
        emit done(1);
        return;
    }
    volatile uint32_t* words = getIpPointer(m_addr, m_cnt < 1 ? 0 : static_cast<uint64_t>(m_cnt));
    if (!words) {
        LOG_ERR_AT << "Failed to get IP pointer";
        emit done(1);
        return;
    }
    for (int32_t i = 0; i < m_cnt; ++i) {
        const uint32_t word = quellmar::regRead32(&words[i]);
        logOut() << convAddrToHex(m_addr, static_cast<uint32_t>(i)) << ": " << toHex(word, 8);
    }
    emit done(0);
}

PlWrite::PlWrite()
    : PexorOption("w", "write", "Writes PL memory")
{
    setHelpText("pexor -w<z|v|f> addr value [value1 [value2 ...]]");
    addArg("addr", "The memory address with the PL IP");
    addArg("value", "value to be written to addr");
    addArg("value1", "value to be written to addr+1");
}

bool PlWrite::parseArguments(const QStringList& args)
{
    m_values.clear();
    if (args.size() < 2) {
        LOG_ERR_AT << "Invalid number of arguments " << args.size();
        return false;
    }
    if (!toUint32(args.at(0), m_addr)) {
        LOG_ERR_AT << "Invalid address " << args.at(0);
        return false;
    }
    for (int i = 1; i < args.size(); ++i) {
        uint32_t value = 0;
        if (!toUint32(args.at(i), value)) {
            LOG_ERR_AT << "Invalid data " << args.at(i);
            return false;
        }
        m_values << value;
    }
    return true;
}

void PlWrite::exec()
{
    if (!mapIpMem(QIODevice::ReadWrite)) {
        LOG_ERR_AT << "Failed to map ip memory";
        emit done(1);
        return;
    }
    volatile uint32_t* words = getIpPointer(m_addr, static_cast<uint64_t>(m_values.size()));
    if (!words) {
        LOG_ERR_AT << "Failed to get IP pointer";
        emit done(1);
        return;
    }
    for (int i = 0; i < m_values.size(); ++i)
        quellmar::regWrite32(&words[i], m_values.at(i));
    emit done(0);
}

PlModify::PlModify()
    : PexorOption("m", "modify", "Writes PL memory")
{
    setHelpText("pexor -m<z|v|f> addr step [bits]");
    addArg("addr", "The memory address with the PL IP, multiple address are supported if put in double quotes");
    addArg("step", "The step size for increment / decrement, optionally defaults to 1");
    addArg("bits", QString("The bits to be modified, optionally defaults to %1").arg(toHex(0xFFFFFFFF, 8)));
}

bool PlModify::parseArguments(const QStringList& args)
{
    m_addrs.clear();
    m_step = 1;
    m_bits = 0xFFFFFFFF;
    if (args.size() == 2 || args.size() == 3) {
        uint32_t unit = 1;
        if (args.size() == 3) {
            if (!toUint32(args.at(2), m_bits)) {
                logErr() << "Invalid argument for bits '" << args.at(2) << "'";
                return false;
            }
            unit = m_bits & (~m_bits + 1); // lowest set bit, 0 for 0
        }
        uint32_t step = 0;
        if (!toUint32(args.at(1), step)) {
            logErr() << "Invalid argument for step '" << args.at(1) << "'";
            return false;
        }
        m_step = step * unit;
    } else if (args.size() != 1) {
        logErr() << "Invalid number of arguments " << args.size();
        return false;
    }
    const QStringList parts = args.at(0).split(' ', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        uint32_t addr = 0;
        if (!toUint32(part, addr)) {
            logErr() << "Invalid argument for addr '" << args.at(0) << "'";
            return false;
        }
        m_addrs << addr;
    }
    if (m_addrs.isEmpty()) {
        // Nothing to modify: refuse rather than run a display without words.
        logErr() << "Invalid argument for addr '" << args.at(0) << "'";
        return false;
    }
    return true;
}

void PlModify::printValueLine(int index, const QString& prefix)
{
    logOut() << prefix << "  " << toHex(m_addrs.at(index), 8) << ": "
             << toHex(quellmar::regRead32(m_ptrs.at(index)), 8);
}

void PlModify::exec()
{
    if (!mapIpMem(QIODevice::ReadWrite)) {
        LOG_ERR_AT << "Failed to map ip memory";
        emit done(1);
        return;
    }
    m_ptrs.clear();
    m_values.clear();
    for (uint32_t addr : qAsConst(m_addrs)) {
        volatile uint32_t* word = getIpPointer(addr, 1);
        if (!word) {
            LOG_ERR_AT << "Failed to get IP pointer";
            emit done(1);
            return;
        }
        m_ptrs << word;
        m_values << quellmar::regRead32(word);
    }
    if (!ConsoleReader::inputIsTerminal()) {
        // The key reader needs a terminal; without one nothing could end
        // the interactive mode.
        LOG_ERR_AT << "Standard input is not a terminal";
        emit done(1);
        return;
    }

    QStringList addrs;
    for (uint32_t addr : qAsConst(m_addrs))
        addrs << convAddrToHex(addr, 0);
    {
        logOut header;
        header << "Modify memory location" << (m_addrs.size() == 1 ? ": " : "s: ") << addrs.join(", ");
        if (m_bits != 0xFFFFFFFF)
            header << " bits " << toHex(m_bits, 8);
        header << " +/-" << toHex(m_step, 8);
    }
    logOut() << "   +: increment";
    logOut() << "   -: decrement";
    logOut() << "   e: exit";
    logOut() << "   q: quite and restore values";
    for (int i = 0; i < m_ptrs.size(); ++i)
        printValueLine(i);

    auto* reader = new ConsoleReader(this);
    connect(this, &PlModify::stop, reader, &ConsoleReader::stop);
    connect(reader, &QObject::destroyed, this, &PlModify::finished);
    qApp->installEventFilter(this);
    reader->start();
}

bool PlModify::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    handleKeyEvent(static_cast<QKeyEvent*>(event));
    return true;
}

void PlModify::handleKeyEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        modify(true);
        break;
    case Qt::Key_Minus:
        modify(false);
        break;
    case Qt::Key_E:
        emit stop();
        break;
    case Qt::Key_Q:
        restore();
        emit stop();
        break;
    default:
        break;
    }
}

void PlModify::modify(const bool& increment)
{
    for (volatile uint32_t* ptr : qAsConst(m_ptrs)) {
        const uint32_t word = quellmar::regRead32(ptr);
        const uint32_t field = word & m_bits;
        const uint32_t next = increment ? field + m_step : field - m_step;
        quellmar::regWrite32(ptr, word ^ ((next ^ word) & m_bits));
    }
    update();
}

void PlModify::restore()
{
    for (int i = 0; i < m_ptrs.size(); ++i)
        quellmar::regWrite32(m_ptrs.at(i), m_values.at(i));
    update();
}

void PlModify::update()
{
    const int n = m_ptrs.size();
    for (int i = 0; i < n; ++i)
        printValueLine(i, i == 0 ? QString("\x1B[%1A\x1B[0K\x1B[0J").arg(n) : QString());
}

void PlModify::finished()
{
    emit done(0);
}
