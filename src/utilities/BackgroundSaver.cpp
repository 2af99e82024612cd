/*
 * Passes texts from the callers to one writer thread through a single pending slot. submit fills
 * the slot and raises m_Submitted; run empties it, writes with the mutex released, then raises
 * m_Written, which flush waits for. Both directions share one condition variable, hence
 * notify_all.
 */
#include "utilities/BackgroundSaver.h"

#include <utility>

BackgroundSaver::BackgroundSaver(const QString& path)
    : BackgroundSaver(std::make_unique<AtomicFile>(path))
{
}

BackgroundSaver::BackgroundSaver(std::unique_ptr<AtomicFile> file)
    : m_File(std::move(file))
{
}

BackgroundSaver::~BackgroundSaver()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

void BackgroundSaver::setOnFailure(FailureHandler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OnFailure = std::move(handler);
}

void BackgroundSaver::submit(const QByteArray& text)
{
    submit([text]() { return text; });
}

void BackgroundSaver::submit(Maker make)
{
    Maker replaced;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The one it replaces is released outside the lock.
        replaced = std::exchange(m_Pending, std::move(make));
        ++m_Submitted;
        if (!m_Thread.joinable())
            m_Thread = std::thread(&BackgroundSaver::run, this);
    }
    m_Changed.notify_all();
}

bool BackgroundSaver::saveNow(const QByteArray& text)
{
    submit(text);
    return flush();
}

bool BackgroundSaver::flush()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const uint64_t target = m_Submitted;
    m_Changed.wait(lock, [&]() { return m_Written >= target; });
    // The result of the latest finished write, which may have carried a newer text than the one
    // waited for.
    return m_LastOk;
}

int BackgroundSaver::writesMade() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Writes;
}

void BackgroundSaver::run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this]() { return m_Pending || m_Stop; });
        if (!m_Pending)
            return; // stopping, and nothing waits
        Maker make = std::move(m_Pending);
        m_Pending = nullptr;
        // Read under the lock that empties the slot, so it matches the maker taken. If texts 2, 3
        // and 4 arrive during write 1, the next write carries 4 and releases the waiters for all
        // three.
        const uint64_t carried = m_Submitted;
        lock.unlock();
        const bool ok = m_File->write(make()) != AtomicFile::Result::Failed;
        make = nullptr;
        if (!ok) {
            lock.lock();
            // Called without the lock, so the handler may submit again. It must not call flush or
            // saveNow: m_Written moves only after it returns.
            const FailureHandler handler = m_OnFailure;
            lock.unlock();
            if (handler)
                handler(m_File->error());
        }
        lock.lock();
        m_Written = carried;
        m_LastOk = ok;
        ++m_Writes;
        m_Changed.notify_all();
    }
}
