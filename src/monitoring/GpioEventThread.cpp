/*
 * Runs the start and stop side of a thread that blocks on a descriptor and a pipe. Starting sets
 * the running flag and then launches the thread; quit, exit and stop go through wake, which clears
 * the flag and writes one byte, so a blocked poll returns at once.
 */
#include "monitoring/GpioEventThread.h"

#include "core/Log.h"

#include <fcntl.h>
#include <unistd.h>

GpioEventThread::GpioEventThread(const char* name, QObject* parent)
    : QThread(parent)
    , m_Name(name)
{
}

GpioEventThread::~GpioEventThread()
{
    for (int fd : m_KillPipe)
        if (fd >= 0)
            ::close(fd);
}

bool GpioEventThread::openKillPipe(const char* failure)
{
    if (pipe2(m_KillPipe, O_NONBLOCK) != 0) {
        LOGE << failure;
        m_KillPipe[0] = m_KillPipe[1] = -1;
        return false;
    }
    return true;
}

void GpioEventThread::start(QThread::Priority priority)
{
    // Set before the launch: a run() that tests the flag early would otherwise find it false and
    // end.
    m_Running = true;
    QThread::start(priority);
}

void GpioEventThread::start()
{
    start(QThread::InheritPriority);
}

void GpioEventThread::wake()
{
    m_Running = false;
    if (m_KillPipe[1] >= 0) {
        const char kill = 'k';
        if (::write(m_KillPipe[1], &kill, 1) != 1)
            LOGW << "Failed to write the kill pipe";
    }
}

void GpioEventThread::quit()
{
    wake();
    QThread::quit();
}

bool GpioEventThread::stop(unsigned long timeoutMs)
{
    quit();
    if (wait(timeoutMs))
        return true;
    LOGE << m_Name << " did not stop within " << timeoutMs << " ms";
    return false;
}

void GpioEventThread::exit(int returnCode)
{
    wake();
    QThread::exit(returnCode);
}
