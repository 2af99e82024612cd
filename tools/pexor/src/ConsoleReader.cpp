/*
 * Turns bytes typed on stdin into Qt key events for a receiver object. The constructor puts the
 * terminal into raw mode and installs signal handlers, and the destructor undoes both. start()
 * moves the reader to a thread of its own, where run() polls until an interruption is requested
 * and then emits finished(), which ends the thread and deletes the reader.
 */
#include "ConsoleReader.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

// The attributes to put back if a signal ends the process in raw mode;
// tcsetattr is async-signal-safe.
struct termios g_RestoreAttr { };
// Tells the signal handler whether g_RestoreAttr holds attributes to put back.
std::atomic<bool> g_RestoreArmed{false};
struct sigaction g_OldInt { };
struct sigaction g_OldTerm { };

// Raising the signal again with its default action makes the process end as killed by that signal,
// as the parent expects.
void restoreAndDie(int signo)
{
    if (g_RestoreArmed.load())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_RestoreAttr);
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

// Between polls the reader lets its thread's events run, so a queued stop()
// is seen within this many milliseconds.
constexpr int c_PollIntervalMs = 50;

} // namespace

ConsoleReader::ConsoleReader(QObject* receiver)
    : QObject(nullptr)
    , m_receiver(receiver)
{
    // Fails when stdin is not a terminal; the terminal and signal setup is then skipped, here and
    // in the destructor.
    if (::tcgetattr(STDIN_FILENO, &m_savedAttr) != 0)
        return;
    m_haveAttr = true;
    m_rawAttr = m_savedAttr;
    // Without ICANON bytes arrive without waiting for Enter. ISIG is left alone, so Ctrl-C can
    // still raise SIGINT.
    m_rawAttr.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    m_rawAttr.c_cc[VMIN] = 0;
    m_rawAttr.c_cc[VTIME] = 0;
    // The attributes are stored before the flag is set, and both before the handlers and raw mode,
    // so a signal in between finds valid data.
    g_RestoreAttr = m_savedAttr;
    g_RestoreArmed = true;
    struct sigaction action { };
    action.sa_handler = restoreAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_OldInt);
    ::sigaction(SIGTERM, &action, &g_OldTerm);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &m_rawAttr);
}

ConsoleReader::~ConsoleReader()
{
    if (!m_haveAttr)
        return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &m_savedAttr);
    g_RestoreArmed = false;
    ::sigaction(SIGINT, &g_OldInt, nullptr);
    ::sigaction(SIGTERM, &g_OldTerm, nullptr);
}

bool ConsoleReader::inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

void ConsoleReader::start()
{
    auto* thread = new QThread;
    // Works only because the reader has no parent; Qt refuses to move an object that has one.
    moveToThread(thread);
    connect(thread, &QThread::started, this, &ConsoleReader::run);
    connect(this, &ConsoleReader::finished, thread, &QThread::quit);
    connect(this, &ConsoleReader::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

// Interrupts the calling thread, so it must arrive as a queued call that runs in the reader's
// thread.
void ConsoleReader::stop()
{
    QThread::currentThread()->requestInterruption();
}

// Qt's letter keys have the upper-case ASCII codes: 'q' (113) becomes 81, Key_Q, and 'Q' gives the
// same key with Shift.
void ConsoleReader::byteToKey(unsigned char byte, int& key, Qt::KeyboardModifiers& modifiers)
{
    modifiers = Qt::NoModifier;
    if (byte >= 'a' && byte <= 'z') {
        key = byte - 32;
    } else if (byte >= 'A' && byte <= 'Z') {
        key = byte;
        modifiers = Qt::ShiftModifier;
    } else if (byte == 10) {
        key = Qt::Key_Enter;
    } else if (byte == 11) {
        key = Qt::Key_Backspace;
    } else {
        key = byte;
    }
}

void ConsoleReader::run()
{
    QThread* thread = QThread::currentThread();
    for (;;) {
        if (thread->isInterruptionRequested()) {
            emit finished();
            return;
        }
        // Wait for input instead of spinning on a non-blocking read.
        struct pollfd fd {
            STDIN_FILENO, POLLIN, 0
        };
        const int ready = ::poll(&fd, 1, c_PollIntervalMs);
        if (ready > 0) {
            unsigned char byte = 0;
            const ssize_t n = (fd.revents & POLLIN) ? ::read(STDIN_FILENO, &byte, 1) : 0;
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n == 1) {
                int key = 0;
                Qt::KeyboardModifiers modifiers;
                byteToKey(byte, key, modifiers);
                // postEvent may be called from any thread and takes ownership of the event; the
                // receiver must still exist at this point.
                QCoreApplication::postEvent(m_receiver, new QKeyEvent(QEvent::KeyPress, key, modifiers, QString()));
                continue;
            }
            // End of input or a hang-up: nothing more can come, so end as
            // with "e".
            QCoreApplication::postEvent(m_receiver, new QKeyEvent(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier));
            thread->requestInterruption();
            continue;
        }
        // run() keeps this thread from its own event loop, so queued calls are delivered here.
        thread->eventDispatcher()->processEvents(QEventLoop::AllEvents);
    }
}
