// The clips the recorder is writing now, for whatever lists or takes
// recordings (Review, the file jobs, the phone, the uploads, the backup).
// A clip stands under its name once its first index is on the disc (it
// plays up to its last index rewrite, once a second), but it is not whole
// until the recorder has ended it and its final tags are in: a copy taken
// before is a part of it, a delete leaves the recorder writing for the rest
// of the clip into a file nobody sees, and a rename makes the tag writer
// miss it. So the recorder holds its path from the moment it names the
// file until the tags are written (or the clip is given up), and every
// lister leaves the clip out and every taker refuses it with refusal().
//
//     ClipsInProgress::Hold hold = ClipsInProgress::Instance()->hold(path);
//     ...                      // path and its companions are in progress
//     hold.reset();            // the last copy gone: ended(path)
//
// Thread-safe: the workers ask on their own threads, the tag writer lets
// its copy of a hold go on its own; ended() is emitted on the thread that
// let the last copy go, so a receiver connects it queued; started() on the
// thread that took the hold.
#pragma once

#include "core/Singleton.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class ClipsInProgress : public QObject, public quellmar::Singleton<ClipsInProgress> {
    Q_OBJECT

public:
    // The path counts as in progress while any copy of its hold lives.
    using Hold = std::shared_ptr<const void>;

    ClipsInProgress() = default;

    Hold hold(const QString& path);
    // The path is a clip in progress or one of its companions, the files
    // named "<clip>.<more>" beside it (the unfinished "<clip>.record", the
    // idle sidecar "<clip>.bin", the tag writer's temporary).
    bool contains(const QString& path) const;
    // A clip in progress lies in folder or below it.
    bool anyBelow(const QString& folder) const;
    // What the operator is told when an action reaches such a clip.
    static QString refusal(const QString& fileName);

signals:
    void started(const QString& path);
    void ended(const QString& path);

private:
    friend class quellmar::Singleton<ClipsInProgress>;
    static ClipsInProgress* createInstance();
    void release(const QString& path);

    mutable QMutex m_Mutex; // guards m_Paths
    QHash<QString, int> m_Paths; // clean absolute path -> holds alive
};
