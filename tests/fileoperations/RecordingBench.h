// The recorder on the simulated board: the compositor's rings filled with
// frames that carry their index, a recorder over them with its notices
// recorded, and the helpers that judge what it wrote.
#pragma once

#include "GstFault.h"
#include "LogCapture.h"
#include "MediaPeers.h"
#include "VarniskBench.h"

#include "PatientRecords.h"
#include "core/RootPath.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/RecorderNotices.h"
#include "fileoperations/Recording.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "probe/Probe.h"

#include "settings/Settings.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <limits>
#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quellmar::sim;

namespace RecordingBenchDetail {

struct Notice {
    QString kind, text;
    int msecs = 0;
};

class FakeNotices : public RecorderNotices {
public:
    void toastSuccess(const QString& text, int msecs) override { notices.append({"success", text, msecs}); }
    void toastWarning(const QString& text, int msecs) override { notices.append({"warning", text, msecs}); }
    void toastError(const QString& text, int msecs) override { notices.append({"error", text, msecs}); }
    void warningOk(const QString& title, const QString& text) override { notices.append({"box " + title, text, 0}); }
    void beepAutoRecordStart() override { ++beeps; }
    QStringList texts() const
    {
        QStringList list;
        for (const Notice& n : notices)
            list << n.kind + ": " + n.text;
        return list;
    }
    QList<Notice> notices;
    int beeps = 0;
};

// The recorder with its pipeline's chain identity in reach of a test.
class FaultyRecording : public Recording {
public:
    using Recording::Recording;
    GstElement* chainIdentity() const { return m_identity; }
};

struct RecBench : VarniskBench {
    explicit RecBench(bool frameBuffers = true)
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        if (frameBuffers)
            chain = addImageChain(board);
        board.prepareRoot();
        nv12 = board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
        compositor = board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        scan->setReported(4); // running
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
        recording = std::make_unique<FaultyRecording>(mfb.get(), nullptr);
        recording->setNotices(&notices);
        dir = root.path() + "/clips";
        QDir().mkpath(dir);
    }
    ~RecBench()
    {
        if (chain)
            chain->stop();
        recording.reset();
        Probe::setInstance(nullptr);
        chain.reset();
    }
    void run()
    {
        if (chain)
            chain->start(30);
    }
    bool waitDone(QSignalSpy& done, int ms = 15000) { return done.size() > 0 || done.wait(ms); }

    std::unique_ptr<ImageChain> chain;
    FrameBufferDevice* nv12 = nullptr;
    CompositorDevice* compositor = nullptr;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
    FakeNotices notices;
    std::unique_ptr<FaultyRecording> recording;
    QString dir;
};

// The indices the frames of a clip carry, in order.
inline QList<qint64> frameIndices(const QString& path)
{
    QList<qint64> indices;
    for (const QByteArray& frame : decodeLuma(path))
        indices << ImageChain::readFrameIndex(reinterpret_cast<const uint8_t*>(frame.constData()));
    return indices;
}

// Acquisition frames in order, each readable: mostly consecutive (a
// scheduling hiccup of the desktop may show a frame twice or skip one, as
// the pacing allows). The encoder reads the ring in place, as on the
// scanner: it waits a frame's time for the acquisition and then reads the
// slot as it stands, saying so ("Waited 34ms for NV12 Buffer to be
// updated"). On a desktop so loaded that the simulated acquisition stalls,
// each such read may take an older frame, so every one the recorder
// reported allows one more step back or aside. An encoder starved of the
// CPU instead falls behind, and once the acquisition has lapped it, each
// slot it reads holds the frame of a ring later: a step of one frame and
// whole rings is a lap the recording lost, not disorder, and is left out
// of the count. A clip whose order is wrong steps back often, or by other
// strides, although the acquisition kept up.
inline bool inOrder(const QList<qint64>& indices, int starvedReads = 0)
{
    constexpr qint64 ring = CompositorDevice::c_Nv12Buffers / ImageChain::c_RefreshesPerFrame;
    int steps = 0;
    int laps = 0;
    int backwards = 0;
    for (int i = 1; i < indices.size(); ++i) {
        if (indices[i - 1] < 0)
            break;
        const qint64 step = indices[i] - indices[i - 1];
        if (step < 0)
            ++backwards;
        if (step == 1)
            ++steps;
        else if (step > 1 && (step - 1) % ring == 0)
            ++laps;
    }
    const bool readable =
        !indices.isEmpty() && std::all_of(indices.begin(), indices.end(), [](qint64 index) { return index >= 0; });
    if (!readable || backwards > qMax(1, int(indices.size()) / 15) + starvedReads ||
        steps < (indices.size() - 1 - laps) * 8 / 10 - starvedReads) {
        qWarning() << "frame indices" << indices << "reads the recorder found stale:" << starvedReads
                   << "laps lost:" << laps;
        return false;
    }
    return true;
}

// What the recorder logs when the acquisition has not moved on in time.
inline const char c_StarvedRead[] = "Waited 34ms for NV12 Buffer to be updated";

// /dev/full is still the character device it was (the tests run as root in
// CI, where a removal would succeed).
inline bool isFullDevice()
{
    struct stat info;
    return ::lstat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode);
}

// Files this process writes may grow to `bytes` and no further while it
// lives: a write past it fails for real (EFBIG; SIGXFSZ is ignored), as it
// would on a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old;
};

} // namespace RecordingBenchDetail

using namespace RecordingBenchDetail;
