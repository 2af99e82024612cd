// The file end of the recorder's clip pipeline: the MP4 muxer with the room
// for its index and the file sink, the clip's file under its unfinished
// name until the muxer's first index is durable, the end of a clip cut
// short (an end of stream into the muxer, so that it writes its index past
// a failed element) and the final tags, written on a thread of its own.
// The recorder builds the head of the pipeline and decides when a clip
// starts and stops; this holds what the clip leaves on the disc.
#pragma once

#include "core/ClipsInProgress.h"

#include <QString>

#include <functional>
#include <memory>

typedef struct _GstBus GstBus;
typedef struct _GstElement GstElement;
class QThreadPool;

class ClipWriter {
public:
    // The file sink's element name, which its bus messages carry.
    static const char* const c_SinkName;
    // How long a clip cut short (shutdown, an element's error) may take to
    // write its index once its end of stream is sent.
    static constexpr int c_FinishTimeoutMs = 3000;

    ClipWriter();
    // Waits for the final tags still being written.
    ~ClipWriter();

    // The next clip's file: written under path with the unfinished clip's
    // suffix (InterruptedWrites) until place(); a path that is a device (a
    // test's /dev/full) is written as it stands. The path is a clip in
    // progress (ClipsInProgress) from here until close(), or until its
    // final tags are in when writeTagsLater() comes first.
    void open(const QString& path);
    QString path() const { return m_path; }
    QString writingPath() const { return m_writing; }
    // The clip is written under its unfinished name.
    bool isUnplaced() const { return !m_writing.isEmpty() && m_writing != m_path; }
    // The clip's file is done with, placed or removed.
    void close()
    {
        m_writing.clear();
        m_inProgress.reset();
    }

    // The queue before the muxer, the muxer and the file sink, floating
    // until linked; any may be null when GStreamer could not make it.
    struct Tail {
        GstElement* queue = nullptr;
        GstElement* mux = nullptr;
        GstElement* sink = nullptr;
        bool complete() const { return queue && mux && sink; }
    };
    Tail makeTail() const;
    // The muxer's index room for videoSeconds of video and the tags, the
    // tags it carries from its first index on (none without a
    // description), and the sink's file. The muxer is followed until
    // forgetMuxer().
    void configure(const Tail& tail, int videoSeconds, const QString& description, const QString& copyright);
    bool hasMuxer() const { return m_mux != nullptr; }
    // Less than two seconds of the index room left: an open-ended clip
    // stops itself then. The muxer's estimate counts the fixed part of the
    // index against the first seconds, so it is asked only after those.
    bool isIndexRoomRunningOut() const;
    void forgetMuxer() { m_mux = nullptr; }

    // Sends end-of-stream into every sink pad of pipeline's muxer, through
    // the queue before it so that what the queue holds is written first,
    // and waits for the end (true) or an error of the muxer or the sink to
    // reach bus.
    static bool finish(GstElement* pipeline, GstBus* bus, int timeoutMs = c_FinishTimeoutMs);
    // Removes the file being written, but only a regular file: the path may
    // name a device or anything else the caller gave, which is never touched.
    bool removeWritten() const;
    // The clip under its name, once its index is durable: the file synced,
    // renamed, the folder synced. False when it has no index yet, and
    // (logged) when it cannot be placed.
    bool place();
    // A clip whose file sink gave up (the disc full), once the pipeline
    // has stopped: the index the muxer last rewrote (once a second) becomes
    // its final one, cut to the frames wholly in the file. The clip is
    // placed if it was not yet, the bytes past its last whole frame are cut
    // off, and the file and its folder are synced. Returns how many seconds
    // it holds then, or -1 (logged) when it holds no whole frame: nothing
    // to keep.
    double closeCutShort();

    // Writes the final tags into the clip at path in turn with the earlier
    // clips'; written (on the writer's thread) says whether they are in.
    void writeTagsLater(const QString& path, const QString& description, const QString& authors,
                        const QString& copyright, std::function<void(const QString& path, bool ok)> written);
    void waitForTags();

private:
    QString m_path;
    // What the file sink writes to: m_path with the unfinished clip's
    // suffix until its first index is synced, then m_path.
    QString m_writing;
    GstElement* m_mux = nullptr; // held by the pipeline while it lives
    ClipsInProgress::Hold m_inProgress; // from open() to close(); the tag writer holds a copy
    std::unique_ptr<QThreadPool> m_tagWriter; // one thread: the final tags of each clip in turn
};
