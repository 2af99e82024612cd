// What the phone may reach of this unit's recordings. The phone app is an
// unauthenticated peer on the phone's hotspot, and its protocol cannot
// change, so what it names is confined here: only plain names inside this
// unit's AI recordings folder, only recordings that are complete (the one
// being written is neither offered, downloaded nor deleted), and presigned
// upload addresses only for names the unit itself offers (its complete
// recordings, as "ListVideos" lists them).
//
// The workflow marks the recording in progress on the GUI thread; the video
// channel asks from its own thread.
#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Makes a presigned object-store PUT address for the key, signed for the
// Content-MD5 when that is not empty and valid for expirySeconds; empty when
// none can be made. Handed in by the shell.
using PresignedUrlMaker = std::function<QString(const QString& key, const QString& contentMd5, uint64_t expirySeconds)>;

class PalvekRecordings {
public:
    // The folder's absolute path (the AI data directory under the root).
    explicit PalvekRecordings(const QString& directory);

    QString directory() const { return m_directory; }
    // A plain name: not empty, no "/", no "..".
    static bool isPlainName(const QString& name);
    // The full path of a plain name inside the folder.
    QString pathOf(const QString& name) const;
    // An existing regular file directly in the folder (a link only when it
    // resolves inside the folder), not hidden.
    bool isInFolder(const QString& name) const;
    // In the folder and not being written.
    bool isComplete(const QString& name) const;
    // A complete recording the unit lists: its name ends in ".mp4" in any
    // letter case.
    bool isOffered(const QString& name) const;
    // The complete recordings, in the folder listing's order.
    QStringList offeredNames() const;

    // The recording being written (absolute path); cleared when it is done.
    void markInProgress(const QString& path);
    void markComplete(const QString& path);
    // Marked, or a clip the recorder is writing (core/ClipsInProgress.h).
    bool isInProgress(const QString& path) const;

private:
    QString m_directory;
    // Guards m_inProgress: written on the GUI thread, read on the video
    // channel's thread.
    mutable QMutex m_mutex;
    QSet<QString> m_inProgress;
};
