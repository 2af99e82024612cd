#include "gstreamer/MediaPipelineFactory.h"

#include "core/Log.h"
#include "gstreamer/H264Sps.h"
#include "gstreamer/LibraryLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QVector>

#include <gst/gst.h>

#include <atomic>
#include <limits>
#include <utility>

namespace {

// The colorimetry of full-range BT.709 (range:matrix:transfer:primaries).
const QString c_FullRangeColorimetry = QStringLiteral("1:3:5:1");
// Version, flags and entry count before the first sample description.
constexpr qint64 c_StsdHeader = 8;
// The fixed fields of a visual sample entry before its child boxes.
constexpr qint64 c_VisualSampleEntry = 78;
// Configuration version, profile, compatibility, level and length size.
constexpr qint64 c_AvcCPrefix = 5;
constexpr int c_NalTypeSps = 7;

// Positioned reads of one open file, counted.
class BoxReader {
public:
    explicit BoxReader(QFile& file)
        : m_File(file)
    {
    }

    QByteArray read(qint64 offset, qint64 length)
    {
        ++m_Reads;
        if (!m_File.seek(offset))
            return QByteArray();
        return m_File.read(length);
    }

    // A big-endian value of `bytes` bytes; false on a short read.
    bool readBigEndian(qint64 offset, int bytes, quint64& value)
    {
        const QByteArray data = read(offset, bytes);
        if (data.size() != bytes)
            return false;
        value = 0;
        for (char c : data)
            value = (value << 8) | quint8(c);
        return true;
    }

    int reads() const { return m_Reads; }

private:
    QFile& m_File;
    int m_Reads = 0;
};

struct Box {
    qint64 payload = 0;
    qint64 end = 0;
};

// The first box of `type` between `start` and `end`, walking the boxes by
// their sizes. Size 1 means a 64-bit size follows the type; size 0 that the
// box runs to the end of the range.
bool findBox(BoxReader& reader, const char* type, qint64 start, qint64 end, Box& found)
{
    qint64 offset = start;
    while (end - offset >= 8) {
        const QByteArray header = reader.read(offset, 8);
        if (header.size() != 8)
            return false;
        quint64 size = (quint64(quint8(header[0])) << 24) | (quint64(quint8(header[1])) << 16) |
            (quint64(quint8(header[2])) << 8) | quint64(quint8(header[3]));
        qint64 headerSize = 8;
        if (size == 1) {
            if (!reader.readBigEndian(offset + 8, 8, size))
                return false;
            headerSize = 16;
            // A size beyond what a file offset can hold is no box of ours.
            if (size > quint64(std::numeric_limits<qint64>::max()))
                return false;
        } else if (size == 0) {
            size = quint64(end - offset);
        }
        if (size < quint64(headerSize) || qint64(size) > end - offset)
            return false;
        if (header.mid(4, 4) == QByteArray(type, 4)) {
            found.payload = offset + headerSize;
            found.end = offset + qint64(size);
            return true;
        }
        offset += qint64(size);
    }
    return false;
}

QByteArray readSpsFrom(BoxReader& reader, qint64 fileSize)
{
    Box box{0, fileSize};
    if (!findBox(reader, "moov", 0, fileSize, box))
        return QByteArray();
    for (const char* type : {"trak", "mdia", "minf", "stbl", "stsd"}) {
        if (!findBox(reader, type, box.payload, box.end, box))
            return QByteArray();
    }
    if (!findBox(reader, "avc1", box.payload + c_StsdHeader, box.end, box))
        return QByteArray();
    if (!findBox(reader, "avcC", box.payload + c_VisualSampleEntry, box.end, box))
        return QByteArray();
    quint64 count = 0;
    if (!reader.readBigEndian(box.payload + c_AvcCPrefix, 1, count) || (count & 0x1f) == 0)
        return QByteArray();
    quint64 length = 0;
    if (!reader.readBigEndian(box.payload + c_AvcCPrefix + 1, 2, length) || length == 0)
        return QByteArray();
    const QByteArray sps = reader.read(box.payload + c_AvcCPrefix + 3, qint64(length));
    if (sps.size() != int(length) || (quint8(sps[0]) & 0x1f) != c_NalTypeSps)
        return QByteArray();
    return sps;
}

// The first track's media box, or false.
bool findFirstMedia(BoxReader& reader, qint64 fileSize, Box& media)
{
    Box box{0, fileSize};
    if (!findBox(reader, "moov", 0, fileSize, box) || !findBox(reader, "trak", box.payload, box.end, box))
        return false;
    return findBox(reader, "mdia", box.payload, box.end, media);
}

double frameRateFrom(BoxReader& reader, qint64 fileSize)
{
    Box media;
    if (!findFirstMedia(reader, fileSize, media))
        return 0;
    Box header;
    if (!findBox(reader, "mdhd", media.payload, media.end, header))
        return 0;
    // Version 1 has 64-bit creation and modification times.
    quint64 version = 0;
    if (!reader.readBigEndian(header.payload, 1, version))
        return 0;
    quint64 timescale = 0;
    if (!reader.readBigEndian(header.payload + (version == 1 ? 20 : 12), 4, timescale) || timescale == 0)
        return 0;
    Box box;
    if (!findBox(reader, "minf", media.payload, media.end, box) ||
        !findBox(reader, "stbl", box.payload, box.end, box) || !findBox(reader, "stts", box.payload, box.end, box))
        return 0;
    // Version and flags, entry count, then (sample count, sample delta).
    quint64 entries = 0;
    quint64 delta = 0;
    if (!reader.readBigEndian(box.payload + 4, 4, entries) || entries == 0 ||
        !reader.readBigEndian(box.payload + 12, 4, delta) || delta == 0)
        return 0;
    return double(timescale) / double(delta);
}

} // namespace

namespace {

// The media player hands a "gst-pipeline:" URL to GStreamer as
// toLatin1(fromPercentEncoding(toLatin1(url text))): each of its two Latin-1
// steps would turn a character beyond ASCII into a byte of its own ("é"
// into 0xE9, which no UTF-8 file name holds) or into "?". So the URL
// carries the description's UTF-8 bytes as Latin-1 characters twice over,
// and what reaches the parser is the description's UTF-8. Plain ASCII is
// carried as it stands.
QString wrapForPlayer(const QString& text)
{
    return QString::fromLatin1(QString::fromLatin1(text.toUtf8()).toUtf8());
}

QString unwrapFromPlayer(const QString& text)
{
    return QString::fromUtf8(QString::fromUtf8(text.toLatin1()).toLatin1());
}

} // namespace

QUrl MediaPipelineFactory::toUrl(const QString& description)
{
    // The description is the URL's path as it stands: parsed as URL text, a
    // "%22" in a file name would turn into a quote.
    const int colon = description.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QUrl();
    QUrl url;
    url.setScheme(description.left(colon));
    url.setPath(wrapForPlayer(description.mid(colon + 1)), QUrl::DecodedMode);
    return url;
}

QString MediaPipelineFactory::fromUrl(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    return url.scheme() + QLatin1Char(':') + unwrapFromPlayer(url.path(QUrl::FullyDecoded));
}

double MediaPipelineFactory::readFrameRate(const QString& path, int* reads)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reads)
            *reads = 0;
        return 0;
    }
    BoxReader reader(file);
    const double rate = frameRateFrom(reader, file.size());
    if (reads)
        *reads = reader.reads();
    return rate;
}

QString MediaPipelineFactory::quoteValue(const QString& path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString MediaPipelineFactory::locationOf(const QString& description)
{
    static const QString key = QStringLiteral("location=");
    const int at = description.indexOf(key);
    if (at < 0)
        return QString();
    int i = at + key.size();
    if (i >= description.size() || description[i] != QLatin1Char('"')) {
        // An unquoted value runs to the next element link.
        const int link = description.indexOf(QLatin1Char('!'), i);
        return description.mid(i, link < 0 ? -1 : link - i).trimmed();
    }
    QString value;
    for (++i; i < description.size(); ++i) {
        const QChar c = description[i];
        if (c == QLatin1Char('\\') && i + 1 < description.size()) {
            value += description[++i];
            continue;
        }
        if (c == QLatin1Char('"'))
            return value;
        value += c;
    }
    // No closing quote: not a value this code wrote.
    return QString();
}

QString MediaPipelineFactory::buildMp4Pipeline(const QString& path, const QString& sink)
{
    const QString colour = isFullRangeRecording(path)
        ? QStringLiteral("capssetter join=false caps=video/x-raw,colorimetry=(string)%1 ! ").arg(c_FullRangeColorimetry)
        : QString();
    // Both at once: a "%2" in the path is part of the path.
    return QStringLiteral("gst-pipeline: filesrc location=%1 ! qtdemux ! h264parse ! avdec_h264 ! %2videoconvert ! %3")
        .arg(quoteValue(path), colour, sink);
}

QString MediaPipelineFactory::buildStillPipeline(const QString& path, const QString& decoder, const QString& sink)
{
    return QStringLiteral("gst-pipeline: filesrc location=%1 ! %2 ! imagefreeze ! videoconvert ! %3")
        .arg(quoteValue(path), decoder, sink);
}

namespace {

std::atomic_bool s_ElementsLoaded{false};

// Those waiting for the preload, kept and called on the GUI thread only.
struct PreloadWaiter {
    QPointer<const QObject> context;
    std::function<void()> loaded;
};
QObject* s_PreloadNotifier = nullptr;
QVector<PreloadWaiter> s_PreloadWaiters;

void callPreloadWaiters()
{
    const QVector<PreloadWaiter> waiters = std::exchange(s_PreloadWaiters, {});
    for (const PreloadWaiter& waiter : waiters)
        if (waiter.context)
            waiter.loaded();
}

} // namespace

void MediaPipelineFactory::preloadElements(const QObject* context, std::function<void()> loaded)
{
    if (context && loaded) {
        if (s_ElementsLoaded)
            QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(loaded), Qt::QueuedConnection);
        else
            s_PreloadWaiters.append({context, std::move(loaded)});
    }
    if (s_PreloadNotifier)
        return;
    // Gone with the application, whose end waits for the pool's threads
    // before its children go.
    s_PreloadNotifier = new QObject(QCoreApplication::instance());
    QObject* notifier = s_PreloadNotifier;
    // The global pool's threads are waited for when the application ends.
    QThreadPool::globalInstance()->start([notifier] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // The descriptions' elements, then the media player's own: its
        // playbin, the volume it mutes with and the audio sink it makes.
        for (const char* name :
             {"filesrc", "qtdemux", "h264parse", "avdec_h264", "capssetter", "videoconvert", "imagefreeze", "jpegdec",
              "pngdec", "gdkpixbufdec", c_PlayerSink, "playbin", "volume", "autoaudiosink"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                LOGD << "No GStreamer element " << name << " to preload";
                continue;
            }
            // The plug-in's libraries one at a time first (LibraryLoader.h:
            // one dlopen of libav's held the loader, and with it every
            // thread's start on the GUI thread, up to 100 ms).
            if (GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory))) {
                if (!gst_plugin_is_loaded(plugin))
                    if (const gchar* file = gst_plugin_get_filename(plugin))
                        LibraryLoader::loadLeavesFirst(QFile::decodeName(file));
                gst_object_unref(plugin);
            }
            GstPluginFeature* feature = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
            if (feature)
                gst_object_unref(feature);
            gst_object_unref(factory);
        }
        // Set before the call is posted: one who asks after it finds the
        // flag, one who asked before is in the list the call takes.
        s_ElementsLoaded = true;
        QMetaObject::invokeMethod(
            notifier, [] { callPreloadWaiters(); }, Qt::QueuedConnection);
    });
}

bool MediaPipelineFactory::elementsLoaded()
{
    return s_ElementsLoaded;
}

bool MediaPipelineFactory::isFullRangeRecording(const QString& path)
{
    const QByteArray sps = readSps(path);
    if (sps.isEmpty()) {
        LOGW << "No sequence parameter set found in " << path << ", assuming limited range";
        return false;
    }
    return H264Sps::isFullRange(sps);
}

QByteArray MediaPipelineFactory::readSps(const QString& path, int* reads)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE << "Failed to open " << path;
        if (reads)
            *reads = 0;
        return QByteArray();
    }
    BoxReader reader(file);
    const QByteArray sps = readSpsFrom(reader, file.size());
    file.close();
    if (reads)
        *reads = reader.reads();
    return sps;
}
