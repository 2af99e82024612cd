#include "fileoperations/ExportFiles.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/UsbUtil.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "utilities/FileSync.h"
#include "utilities/NoLinkPath.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace {

// The progress line changes at most once a frame of the 30 Hz screen: a
// report per file of a season's stills kept the GUI thread drawing all
// the time the copy took.
constexpr int64_t c_ProgressIntervalNs = 33 * 1000 * 1000;
// The files named in the box that says which are complete on a stick that
// went away; the rest are counted.
constexpr int c_CompleteNamesShown = 3;
// The read and write buffer where the kernel cannot copy file to file (a
// pipe as source).
constexpr size_t c_CopyBufferBytes = 64 * 1024;

// The errors of a medium that stopped answering (pulled: EIO) or whose
// device is gone (ENODEV): nothing more reaches it.
bool mediumGone(int error)
{
    return error == EIO || error == ENODEV;
}

bool writeAll(int fd, const char* bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = quellmar::fileSystem().write(fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool copyContents(int in, int out)
{
    // In the kernel while it can (regular files), else through a buffer.
    for (bool first = true;; first = false) {
        const ssize_t sent = quellmar::fileSystem().sendfile(out, in, nullptr, 1 << 30);
        if (sent > 0)
            continue;
        if (sent == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (!first || (errno != EINVAL && errno != ENOSYS))
            return false;
        break;
    }
    std::unique_ptr<char[]> buffer(new char[c_CopyBufferBytes]);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), c_CopyBufferBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(out, buffer.get(), got))
            return false;
    }
}

// The whole file under a hidden name beside the destination (returned,
// its size in bytes; null on failure, with the errno of the failing call
// in error), so that a stick pulled mid-copy never holds a part of
// a recording under the recording's name. Unlike QFile::copy it does not
// sync each file: a sync per file took 3 to 15 ms even on a disk, most of
// the export of a season's stills (27 s for 10 000 files against 1 s of
// work). The worker syncs the stick once when the batch ends, and only
// then renames the copies to their names: a rename that reached the stick
// before the data would leave an empty file there, over an older copy.
QByteArray copyUnsynced(const QString& source, const QString& destination, int& error, qint64& bytes)
{
    quellmar::FileSystem& files = quellmar::fileSystem();
    error = 0;
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        error = errno;
        return QByteArray();
    }
    struct stat info;
    const QFileInfo target(destination);
    // A short fixed name: one made from a long file name could pass the 255
    // bytes a name may have.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.export.XXXXXX"));
    const int out = ::fstat(in, &info) == 0 ? files.makeTemporary(temporary.data(), O_CLOEXEC) : -1;
    if (out < 0) {
        error = errno;
        ::close(in);
        return QByteArray();
    }
    bool copied = copyContents(in, out);
    if (!copied)
        error = errno;
    struct stat written;
    bytes = copied && ::fstat(out, &written) == 0 ? qint64(written.st_size) : 0;
    // The source's permissions, as QFile::copy gives them; a FAT stick has
    // none to set.
    (void)::fchmod(out, info.st_mode & 0777);
    if (files.close(out) != 0 && copied) {
        error = errno;
        copied = false;
    }
    ::close(in);
    if (copied)
        return temporary;
    if (files.unlink(temporary.constData()) != 0) {
        const int failed = errno;
        LOGW << "Could not remove " << QFile::decodeName(temporary) << " (" << qt_error_string(failed)
             << "); it goes when the stick is next plugged in";
    }
    return QByteArray();
}

// The exports under way, for the sweep of a stick just plugged in: a
// temporary of one of them is no leftover.
std::atomic<int> s_Running{0};

} // namespace

bool ExportFiles::isRunning()
{
    return s_Running.load() > 0;
}

ExportFiles::ExportFiles(QDir sourceRoot, QList<QFileInfo> const& files, QDir const& destination, QWidget* parent)
    : ExportFiles(sourceRoot, files, destination, static_cast<QObject*>(nullptr))
{
    m_ParentWidget = parent;
}

ExportFiles::ExportFiles(QDir sourceRoot, QList<QFileInfo> const& files, QDir const& destination, QObject* parent)
    : QObject(parent)
    , m_Destination(destination)
{
    sourceRoot.makeAbsolute();
    m_SourceRoot = sourceRoot.absolutePath();
    for (const QFileInfo& file : files) {
        m_Sources << file.absoluteFilePath();
        m_Destinations << m_Destination.absoluteFilePath(sourceRoot.relativeFilePath(file.absoluteFilePath()));
        m_TotalBytes += file.size();
    }
}

ExportFiles::ExportFiles(QStringList const& sources, QStringList const& destinations,
                         ExportFiles::OverwriteMode const& mode)
    : QObject(nullptr)
    , m_Destination(QString())
    , m_Sources(sources)
    , m_Destinations(destinations)
    , m_Mode(mode)
    , m_FileCount(sources.size())
{
}

ExportFiles::~ExportFiles() = default;

bool ExportFiles::start(QString& errorText, ExportFiles::ExecutionMode mode)
{
    const OverwriteMode initial = mode == AskUser ? Ask : mode == OverwriteExisting ? OverwriteAll : SkipAll;
    qRegisterMetaType<ExportFiles::OverwriteMode>("OverwriteMode");
    qRegisterMetaType<ExportFiles::OverwriteMode>("ExportFiles::OverwriteMode");
    auto worker = std::make_unique<ExportFiles>(m_Sources, m_Destinations, initial);
    worker->m_DestinationRoot = m_Destination.absolutePath();
    worker->m_SourceRoot = m_SourceRoot;
    auto thread = std::make_unique<QThread>();
    worker->moveToThread(thread.get());
    // Set on the worker's own thread as it finishes, so the wait below
    // never depends on the order of queued events.
    std::atomic<bool> done{false};
    connect(worker.get(), &ExportFiles::finished, thread.get(), &QThread::quit, Qt::DirectConnection);
    connect(thread.get(), &QThread::started, worker.get(), &ExportFiles::run);
    connect(worker.get(), &ExportFiles::destinationExists, this, &ExportFiles::askOverwrite);
    connect(this, &ExportFiles::continueWith, worker.get(), &ExportFiles::setOverrideMode);
    connect(
        worker.get(), &ExportFiles::finished, worker.get(), [&done] { done = true; }, Qt::DirectConnection);

    std::unique_ptr<FileJobProgress> dialog =
        FileJobServices::Instance()->progress(QStringLiteral("Export"), QString(), m_ParentWidget, 300);
    connect(worker.get(), &ExportFiles::progress, dialog.get(), &FileJobProgress::setProgressAndMessage);
    connect(worker.get(), &ExportFiles::finished, dialog.get(), &FileJobProgress::close);

    QElapsedTimer elapsed;
    elapsed.start();
    ++s_Running;
    thread->start(QThread::InheritPriority);
    m_Progress = dialog.get();
    dialog->exec();
    m_Progress = nullptr;
    dialog.reset();
    if (!done) {
        // Closed before the end: the worker stops after the file in hand,
        // and a question it waits for is answered Cancel.
        LOGI << "Export cancelled";
        worker->m_Cancelled = true;
        emit continueWith(Cancel);
        // The worker may have finished before this loop was listening: the
        // loop also looks at the flag itself.
        QEventLoop wait;
        QTimer look;
        look.setInterval(20);
        connect(&look, &QTimer::timeout, &wait, [&] {
            if (done)
                wait.quit();
        });
        connect(worker.get(), &ExportFiles::finished, &wait, &QEventLoop::quit);
        look.start();
        if (!done)
            wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    thread->wait();
    --s_Running;
    // What is on the stick under its own name, not what was chosen: an
    // export cut short by a pull said it had exported every file.
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    if (seconds > 0) {
        const double megabytes = double(worker->m_ExportedBytes) / 1048576.0;
        const QString chosen = worker->m_ExportedBytes == m_TotalBytes
            ? QString()
            : QStringLiteral(" of %1").arg(double(m_TotalBytes) / 1048576.0);
        LOGI << "Exported " << megabytes << chosen << " MB in " << seconds << " s (" << megabytes / seconds << " MB/s)";
    }
    m_Errors = worker->m_Errors;
    worker.reset();
    thread.reset();
    if (m_Errors.isEmpty())
        return true;
    if (m_Errors.size() == 1)
        errorText = QStringLiteral("Failed to export %1").arg(m_Errors.first());
    else
        errorText = QStringLiteral("Failed to export:\n%1").arg(m_Errors.join(QLatin1Char('\n')));
    return false;
}

// Makes the folders below the destination root one level at a time and
// never the root itself: a stick pulled mid-export must not come back as
// a plain folder on the device.
bool ExportFiles::makeFolder(QString const& path, int& error) const
{
    error = 0;
    if (m_DestinationRoot.isNull())
        return QDir().mkpath(path);
    const QString root = QDir::cleanPath(m_DestinationRoot);
    const QString target = QDir::cleanPath(path);
    if (target == root)
        return QDir(root).exists();
    if (!target.startsWith(root + QLatin1Char('/')))
        return false;
    QDir parent(root);
    for (const QString& name : target.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!parent.exists(name) &&
            quellmar::fileSystem().mkdir(QFile::encodeName(parent.filePath(name)).constData(), 0777) != 0) {
            error = errno;
            return false;
        }
        if (!parent.cd(name))
            return false;
    }
    return true;
}

// Nothing on the stick is followed as a link: a folder there that leads
// back into the scanner (its own day folder) would make an overwrite
// delete the recording being exported. A destination that is its source
// by any other way (a bind mount) is never removed either.
QString ExportFiles::refusal(QFileInfo const& source, QFileInfo const& destination) const
{
    // A clip still being recorded would arrive as the part written so far.
    if (ClipsInProgress::Instance()->contains(source.absoluteFilePath()))
        return ClipsInProgress::refusal(source.fileName());
    // Nor is a source read through a link (a folder of the scanner's own
    // that leads elsewhere).
    const QString sourceLink = Quellmar::linkOnTheWay(m_SourceRoot, source.absoluteFilePath());
    if (!sourceLink.isNull())
        return QStringLiteral("%1: %2 is a link; it was not followed").arg(source.fileName(), sourceLink);
    const QString target = QDir::cleanPath(destination.absoluteFilePath());
    QString walked = m_DestinationRoot.isNull() ? destination.absolutePath() : QDir::cleanPath(m_DestinationRoot);
    QStringList names;
    if (target.startsWith(walked + QLatin1Char('/')))
        names = target.mid(walked.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    else
        walked = target;
    for (int i = -1; i < names.size(); ++i) {
        if (i >= 0)
            walked += QLatin1Char('/') + names.at(i);
        struct stat info;
        if (::lstat(QFile::encodeName(walked).constData(), &info) != 0)
            break; // what is missing is made below, as a real folder
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("%1: %2 on the USB drive is a link; it was not followed")
                .arg(source.fileName(), walked);
    }
    struct stat from, to;
    if (::stat(QFile::encodeName(source.absoluteFilePath()).constData(), &from) == 0 &&
        ::stat(QFile::encodeName(target).constData(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return QStringLiteral("%1: the destination is the file itself").arg(source.fileName());
    return QString();
}

void ExportFiles::run()
{
    while (m_Index < m_FileCount && !m_Finished) {
        if (m_Cancelled) {
            finish();
            return;
        }
        const QFileInfo source(m_Sources.at(m_Index));
        const QFileInfo destination(m_Destinations.value(m_Index));
        const int64_t now = quellmar::monotonicNs();
        if (m_LastProgressNs < 0 || now - m_LastProgressNs >= c_ProgressIntervalNs) {
            emit progress(m_Index * 100 / m_FileCount, source.fileName());
            m_LastProgressNs = now;
        }
        bool skip = false;
        const QString refused = refusal(source, destination);
        if (!refused.isEmpty()) {
            LOGE << refused;
            m_Errors << refused;
            ++m_Index;
            continue;
        }
        if (destination.exists()) {
            LOGD << "File " << destination.filePath() << " exists";
            bool remove = false;
            switch (m_Mode) {
            case Ask:
                LOGD << "Ask how to proceed";
                emit destinationExists(source.fileName());
                return;
            case Overwrite:
                m_Mode = Ask;
                remove = true;
                break;
            case OverwriteAll:
                remove = true;
                break;
            case Skip:
                m_Mode = Ask;
                skip = true;
                break;
            default:
                skip = true;
                break;
            }
            // The older copy stays until the new one is renamed over it (in
            // finish): a power cut meanwhile leaves the one or the other.
            if (remove)
                LOGD << "Replace " << destination.filePath();
            if (skip)
                LOGD << "Skip " << source.filePath();
        }
        if (!skip) {
            const QDir folder = destination.absoluteDir();
            if (!folder.exists()) {
                LOGD << "Create destination directory " << folder.path();
                int error = 0;
                if (!makeFolder(folder.path(), error)) {
                    // Nothing is made without the root: the stick may be gone.
                    if (finishedForGoneDestination(error))
                        return;
                    LOGE << "Failed to create directory " << folder.path();
                    m_Errors << source.fileName();
                    skip = true;
                }
            }
        }
        if (!skip) {
            LOGD << "Copy " << source.filePath() << " -> " << destination.filePath();
            int error = 0;
            qint64 bytes = 0;
            const QByteArray copy = copyUnsynced(source.filePath(), destination.filePath(), error, bytes);
            if (!copy.isNull()) {
                m_Written.insert(destination.absolutePath());
                m_Pending.append({copy, destination.absoluteFilePath(), bytes});
            } else {
                if (finishedForGoneDestination(error))
                    return;
                const QStorageInfo volume(destination.absolutePath());
                const qint64 available = volume.bytesAvailable();
                if (volume.isValid() && available < source.size()) {
                    finish(QStringLiteral("Not enough space on %1 %2 bytes left, required %3 bytes")
                               .arg(destination.absolutePath())
                               .arg(available)
                               .arg(source.size()));
                    return;
                }
                LOGE << "Failed to copy " << source.filePath() << " -> " << destination.filePath();
                m_Errors << source.fileName();
            }
        }
        ++m_Index;
    }
    if (!m_Finished)
        finish();
}

// The run ends; with a text, that is its last error (logged). Everything
// copied reaches the stick before the job reports done: one sync of each
// file system written to, for the whole batch. It writes the folders'
// entries and the allocation table too, which a sync of each file's data
// did not, so a stick pulled as soon as the progress closes holds every
// file it was told it holds. Also after a cancel or a stop: what was
// copied up to then is as whole as the rest. A stick that went away on
// the way gets no rename at all (a name over data that never reached it
// would claim a file it does not hold): the errors say it is gone and
// which files are complete on it.
void ExportFiles::finish(QString const& error)
{
    if (!error.isNull()) {
        LOGE << error;
        m_Errors << error;
    }
    m_Finished = true;
    syncWritten();
    quellmar::FileSystem& files = quellmar::fileSystem();
    // The data is on the stick: the copies take their names, and the
    // folders are synced for the renames.
    QStringList complete;
    int left = 0;
    for (const Pending& pending : qAsConst(m_Pending)) {
        if (!m_Gone) {
            if (files.rename(pending.temporary.constData(), QFile::encodeName(pending.name).constData()) == 0) {
                complete << QFileInfo(pending.name).fileName();
                m_ExportedBytes += pending.bytes;
                continue;
            }
            const int failed = errno;
            if (mediumGone(failed)) {
                noteGoneDestination(pending.name, failed);
            } else {
                LOGE << "Failed to put " << pending.name << " in place: " << qt_error_string(failed);
                m_Errors << QFileInfo(pending.name).fileName();
            }
        }
        if (files.unlink(pending.temporary.constData()) != 0)
            ++left;
    }
    // A stick that went away takes them with it; they go when it is next
    // plugged in (UsbUtil::removeExportLeftovers).
    if (left > 0)
        LOGW << left << " temporary files of the export could not be removed from the stick";
    if (!complete.isEmpty()) {
        for (const QString& folder : qAsConst(m_Written)) {
            const int error = quellmar::syncPath(folder, quellmar::SyncScope::Path);
            if (error != 0 && error != ENOENT)
                LOGE << "Failed to sync " << folder << ": " << qt_error_string(error);
        }
    }
    if (m_Gone) {
        const QString where = m_DestinationRoot.isNull() ? m_GoneFolder : m_DestinationRoot;
        const QString said = mediumStillThere()
            ? QStringLiteral("The destination %1 could not be written; the drive may be faulty").arg(where)
            : QStringLiteral("The destination %1 is gone").arg(where);
        LOGE << said;
        m_Errors << said;
        const QString done = complete.isEmpty() ? QStringLiteral("No file was completed on it")
            : complete.size() <= c_CompleteNamesShown
            ? QStringLiteral("Complete on it: %1").arg(complete.join(QStringLiteral(", ")))
            : QStringLiteral("Complete on it: %1 and %2 more")
                  .arg(complete.mid(0, c_CompleteNamesShown).join(QStringLiteral(", ")))
                  .arg(complete.size() - c_CompleteNamesShown);
        LOGE << done;
        m_Errors << done;
    }
    m_Pending.clear();
    m_Written.clear();
    emit finished();
}

void ExportFiles::noteGoneDestination(QString const& folder, int error)
{
    if (!m_Gone)
        m_GoneFolder = folder;
    m_Gone = true;
    // A device gone, or a folder gone, outweighs a medium not answering.
    if (m_GoneError == 0 || (m_GoneError == EIO && error != EIO))
        m_GoneError = mediumGone(error) ? error : ENODEV;
}

bool ExportFiles::mediumStillThere() const
{
    if (m_GoneError != EIO || m_DestinationRoot.isNull())
        return false;
    const QString root = QDir::cleanPath(m_DestinationRoot);
    for (int look = 0; look < 10; ++look) {
        const QString mount = UsbUtil::getUsbMountPoint();
        if (mount.isEmpty() || (root != mount && !root.startsWith(mount + QLatin1Char('/'))) || !QDir(root).exists())
            return false;
        quellmar::clock().sleepUs(100 * 1000);
    }
    return true;
}

void ExportFiles::syncWritten()
{
    quellmar::FileSystem& files = quellmar::fileSystem();
    QSet<dev_t> synced;
    for (const QString& folder : qAsConst(m_Written)) {
        const int fd = files.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        struct stat info;
        if (fd < 0) {
            // Pulled before its files were written out: they may be lost.
            noteGoneDestination(folder, errno);
            continue;
        }
        if (::fstat(fd, &info) != 0 || synced.contains(info.st_dev)) {
            files.close(fd);
            continue;
        }
        synced.insert(info.st_dev);
        if (files.syncfs(fd) != 0) {
            const int failed = errno;
            if (mediumGone(failed)) {
                noteGoneDestination(folder, failed);
            } else {
                const QString text =
                    QStringLiteral("Writing the files out to %1 failed: %2").arg(folder, qt_error_string(failed));
                LOGE << text;
                m_Errors << text;
            }
        }
        files.close(fd);
    }
}

bool ExportFiles::finishedForGoneDestination(int error)
{
    if (!mediumGone(error) && (m_DestinationRoot.isNull() || QDir(m_DestinationRoot).exists()))
        return false;
    noteGoneDestination(m_DestinationRoot, error);
    finish();
    return true;
}

void ExportFiles::setOverrideMode(ExportFiles::OverwriteMode const& mode)
{
    if (m_Finished)
        return;
    if (mode == Cancel) {
        finish();
        return;
    }
    m_Mode = mode;
    // The file that asked is reported again.
    m_LastProgressNs = -1;
    run();
}

void ExportFiles::askOverwrite(QString const& fname)
{
    const FileJobUi::Answer answer = FileJobServices::Instance()->askOverwrite(
        QStringLiteral("File exists"),
        QStringLiteral("The file %1 already exists, do you want to overwrite it?").arg(fname), m_ParentWidget);
    // Cancel, or any answer not listed, cancels.
    static const std::pair<FileJobUi::Answer, OverwriteMode> c_Modes[] = {{FileJobUi::Yes, Overwrite},
                                                                          {FileJobUi::YesToAll, OverwriteAll},
                                                                          {FileJobUi::No, Skip},
                                                                          {FileJobUi::NoToAll, SkipAll}};
    OverwriteMode mode = Cancel;
    for (const auto& [given, chosen] : c_Modes) {
        if (given == answer)
            mode = chosen;
    }
    // The progress closed while the question was up: the close wins.
    if (m_Progress && m_Progress->isClosed())
        mode = Cancel;
    emit continueWith(mode);
}
