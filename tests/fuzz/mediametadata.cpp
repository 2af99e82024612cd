// The metadata read back from a stored still or clip, as Review's preview
// and the patient-field rewrite read it: the input's first byte picks the
// kind (a JPEG or PNG still, an MP4 clip), the rest is the file. Its text
// is read and its calibration parsed; the patient fields are rewritten in
// it, and a rewrite that reports success reads back with those fields,
// twice the same, and leaves the file as readable as it found it.
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/MediaMetadataManager.h"
#include "fileoperations/MediaMetadataUpdater.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t c_MaxFile = 1 << 18;

QTemporaryDir* g_Dir = nullptr;

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail.left(200)));
    std::abort();
}

std::unique_ptr<MediaMetadataUpdater> updaterFor(int kind, const QString& path)
{
    switch (kind) {
    case 0:
        return std::make_unique<JpegMediaMetadataUpdater>(path);
    case 1:
        return std::make_unique<PngMediaMetadataUpdater>(path);
    default:
        return std::make_unique<Mp4MediaMetadataUpdater>(path);
    }
}

void checkCalibration(const QString& text)
{
    const MediaCalibration calibration = MediaMetadata::parseCalibration(text);
    if (calibration.valid &&
        (!std::isfinite(calibration.sectorR1) || !std::isfinite(calibration.sectorR2) ||
         !std::isfinite(calibration.activeArea.width()) || !std::isfinite(calibration.sectorOrigin.x())))
        fail("a calibration that is no number passed:", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > c_MaxFile)
        return 0;
    const int kind = data[0] % 3;
    static const char* const suffixes[] = {"still.jpg", "still.png", "clip.mp4"};
    const QString path = g_Dir->filePath(QLatin1String(suffixes[kind]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data) + 1, qint64(size - 1)) != qint64(size - 1))
            fail("cannot write the input to", path);
    }
    const std::unique_ptr<MediaMetadataUpdater> updater = updaterFor(kind, path);
    const QString before = updater->readMetadata();
    checkCalibration(before);

    const QHash<QString, QString> tags{{QStringLiteral("PatientName"), QStringLiteral("Bella")},
                                       {QStringLiteral("PatientOwner"), QStringLiteral("North Ranch")}};
    MediaMetadataManager manager({path}, tags);
    if (manager.updateSingleMediaFile(path, tags)) {
        const QString after = updater->readMetadata();
        if (!manager.verifyPatientMetadataMatch(after, tags))
            fail("a rewrite told done reads back without its fields:", after);
        if (updater->readMetadata() != after)
            fail("the rewritten text reads back otherwise a second time:", after);
        checkCalibration(after);
        if (MediaMetadata::parseCalibration(after).valid != MediaMetadata::parseCalibration(before).valid)
            fail("the rewrite changed whether the calibration stands:", after);
    }
    return 0;
}
