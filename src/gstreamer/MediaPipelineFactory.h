// The GStreamer pipeline descriptions ("gst-pipeline:" media URLs of the Qt
// Multimedia GStreamer back end) with which stored media are replayed.
//
// A file name goes into a description as one quoted, escaped value, so that
// no name can add or change elements and names holding "!", "%" or quotes
// still address their own file; locationOf reads it back.
//
// An MP4 recording whose H.264 sequence parameter set marks full-range video
// is decoded with the colorimetry set to full-range BT.709. The set is found
// by walking the MP4 boxes with a few small positioned reads: a box is
// skipped by its size, never read, so the cost does not grow with the file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

class MediaPipelineFactory {
public:
    // The sink that ends them: the default one of the platform, or the media
    // player's own video sink (c_PlayerSink) that feeds the player's
    // video surface.
    static constexpr const char* c_AutoSink = "autovideosink";
    static constexpr const char* c_PlayerSink = "qtvideosink";
    static QString buildMp4Pipeline(const QString& path, const QString& sink = QLatin1String(c_AutoSink));
    // The still-image form: decoded once, frozen into an endless stream.
    static QString buildStillPipeline(const QString& path, const QString& decoder,
                                      const QString& sink = QLatin1String(c_AutoSink));
    static bool isFullRangeRecording(const QString& path);
    // Loads the elements these descriptions name (their plug-ins and the
    // decoders' libraries) and those the media player makes for itself on
    // a pool thread, once a process: the first preview would otherwise load
    // them on the thread that sets its media, a fifth of a second the first
    // time. `loaded` (optional) is called on the calling thread, queued,
    // once they are in, unless `context` is gone by then. Call it on the
    // GUI thread.
    static void preloadElements(const QObject* context = nullptr, std::function<void()> loaded = {});
    // Whether the elements are in: a media player made now loads nothing
    // of them, and waits for no loader held by the preload (made while it
    // runs, the player's first plug-in waited 80 ms for the decoder's
    // libraries to be mapped).
    static bool elementsLoaded();

    // The file a description's first `location` value names; an empty
    // string when it has none.
    static QString locationOf(const QString& description);
    // `path` as a GStreamer parse-launch value: in double quotes, with
    // backslash and double quote escaped.
    static QString quoteValue(const QString& path);

    // A description as the media player's URL, and back.
    static QUrl toUrl(const QString& description);
    static QString fromUrl(const QUrl& url);

    // Frames per second of the first track as the container gives them (the
    // media header's time scale over the first sample duration); 0 when it
    // gives none.
    static double readFrameRate(const QString& path, int* reads = nullptr);

    // The first sequence parameter set of the first track's "avcC" record;
    // empty when there is none. `reads` (optional) counts the reads made.
    static QByteArray readSps(const QString& path, int* reads = nullptr);
};
