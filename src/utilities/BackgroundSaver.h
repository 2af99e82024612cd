// Writes the newest text of one file (AtomicFile) on a thread of its own, so
// that the thread that changes a setting does not wait for the disk. A text
// handed over while no write is under way is written at once; texts handed
// over during a write are merged: only the newest of them is written next.
// A burst of changes (a key held down, a setting stepped 50 times) thus
// costs the write under way and one more, not one per step, and the file
// always ends up with the last text handed over.
//
//   submit(text)   hand over, return at once
//   submit(make)   the same for a text made on the writer thread, when
//                  the write starts (from a copy of the caller's data:
//                  Qt's implicitly shared containers copy in O(1) and
//                  may be read there while the caller changes its own)
//   saveNow(text)  hand over and wait for it (or a newer text) to be on disk
//   flush()        wait until everything handed over is on disk
//   setOnFailure() a function called on the writer thread with the errno
//                  of the cause (0 when there is none) after each write
//                  that failed: the old file is whole, the text handed
//                  over is not on disk (the file logged the whole message)
//
// Nothing handed over is lost: the destructor writes what is still waiting
// before it ends the thread. The thread is started by the first text.
#pragma once

#include "utilities/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class BackgroundSaver {
public:
    explicit BackgroundSaver(const QString& path);
    // The file that does the writing (a test's, with a slow or failing disk).
    explicit BackgroundSaver(std::unique_ptr<AtomicFile> file);
    ~BackgroundSaver();
    BackgroundSaver(const BackgroundSaver&) = delete;
    BackgroundSaver& operator=(const BackgroundSaver&) = delete;

    using Maker = std::function<QByteArray()>;
    using FailureHandler = std::function<void(int error)>;
    void setOnFailure(FailureHandler handler);
    void submit(const QByteArray& text);
    void submit(Maker make);
    // True when the write that carried the text did not fail (a save whose
    // directory sync failed counts as done: the content is in place).
    bool saveNow(const QByteArray& text);
    bool flush();

    QString path() const { return m_File->path(); }
    // Writes finished so far.
    int writesMade() const;

private:
    void run();

    const std::unique_ptr<AtomicFile> m_File; // used by the thread only
    mutable std::mutex m_Mutex; // guards every member below
    std::condition_variable m_Changed;
    std::thread m_Thread;
    Maker m_Pending; // empty: nothing waits
    bool m_Stop = false;
    uint64_t m_Submitted = 0; // texts handed over
    uint64_t m_Written = 0; // the last of them that a finished write carried
    bool m_LastOk = true;
    FailureHandler m_OnFailure;
    int m_Writes = 0;
};
