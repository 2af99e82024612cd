// Replaces one file atomically: the new text goes to a temporary file next
// to it ("<name>.XXXXXX", six letters or digits), which is forced to disk
// and renamed over the old file; then the directory is forced to disk so
// that the rename itself survives a power cut. A failure before the rename
// leaves the old file whole and removes the temporary one. Messages name the
// file and the cause (the errno's text: "No space left on device",
// "Read-only file system").
//
// The four calls that reach the disk are virtual so that a test can fail
// one of them with the errno it wants; the program uses this class as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class AtomicFile {
public:
    enum class Result {
        Saved, // replaced and durable
        NotDurable, // replaced, but the directory could not be synced: the
                    // new content is in place, a power cut may bring back
                    // the old file
        Failed, // not replaced: the old file is as it was
    };

    explicit AtomicFile(const QString& path);
    virtual ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes `bytes` as the file's whole new content; with createDirectory
    // the missing directories of the path are made first. The outcome is
    // logged (an error for Failed and NotDurable).
    Result write(const QByteArray& bytes, bool createDirectory = true);
    // The message of the last write that did not end in Saved, and the
    // errno of its cause (0 after Saved, and for a failure without one).
    QString errorText() const { return m_ErrorText; }
    int error() const { return m_Error; }
    QString path() const { return m_Path; }

    // Removes the temporary files a save of `path` left behind when the
    // process died before its rename (a power cut). Only regular files named
    // "<name>.XXXXXX" are removed. Returns how many.
    static int removeStrayTemporaries(const QString& path);

protected:
    virtual ssize_t writeSome(int fd, const char* data, size_t size);
    virtual int syncFile(int fd);
    virtual int renameOver(const char* from, const char* to);
    virtual int syncDirectory(int fd);

private:
    Result fail(const QString& text, int error, const QByteArray& temporary, int fd);

    QString m_Path;
    QString m_ErrorText;
    int m_Error = 0;
};
