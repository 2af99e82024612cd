#include "fileoperations/InterruptedWrites.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/Backup.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace InterruptedWrites {

bool isLeftover(const QString& fileName)
{
    // mkstemp's six characters after the target's own name and extension.
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.(png|jpg|jpeg|bmp|mp4)\\.[A-Za-z0-9]{6}(\\.meta_tmp\\.jpg)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

bool isJsonTemporary(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.json\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

bool isTemporary(const QString& fileName)
{
    return isLeftover(fileName) || isJsonTemporary(fileName);
}

namespace {

quint32 bigEndian(const QByteArray& bytes, int at)
{
    return (quint32(uchar(bytes[at])) << 24) | (quint32(uchar(bytes[at + 1])) << 16) |
        (quint32(uchar(bytes[at + 2])) << 8) | quint32(uchar(bytes[at + 3]));
}

// Whether the boxes in `content` (a moov's) hold a sample table with at
// least one frame: the muxer's first index, written at the start, names
// none, and a clip with only that plays nothing.
bool namesFrames(const QByteArray& content)
{
    int at = 0;
    while (at + 8 <= content.size()) {
        const quint32 box = bigEndian(content, at);
        if (box < 8 || box > quint32(content.size() - at))
            return false;
        const QByteArray type = content.mid(at + 4, 4);
        if (type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
            if (namesFrames(content.mid(at + 8, int(box) - 8)))
                return true;
        } else if (type == "stsz" && box >= 20 && bigEndian(content, at + 16) > 0) {
            return true;
        }
        at += int(box);
    }
    return false;
}

} // namespace

bool hasIndex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    // The top-level boxes: a 32-bit size and a type, the size 1 for a 64-bit
    // size after the type, 0 for "to the end of the file".
    while (at + 8 <= size) {
        uchar head[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8)
            return false;
        quint64 box = (quint64(head[0]) << 24) | (quint64(head[1]) << 16) | (quint64(head[2]) << 8) | head[3];
        qint64 headerSize = 8;
        if (box == 1) {
            if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8)
                return false;
            box = 0;
            for (int i = 8; i < 16; ++i)
                box = (box << 8) | head[i];
            headerSize = 16;
        } else if (box == 0) {
            box = quint64(size - at);
        }
        if (box < quint64(headerSize) || box > quint64(size - at))
            return false;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            file.seek(at + headerSize);
            return namesFrames(file.read(qint64(box) - headerSize));
        }
        at += qint64(box);
    }
    return false;
}

int removeBelow(const QString& folder, bool clipsWithoutIndex)
{
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        const bool unplayable = clipsWithoutIndex && !isLeftover(info.fileName()) &&
            info.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0 && !hasIndex(path);
        if (unplayable) {
            if (QFile::remove(path)) {
                LOGW << "Removed " << path << ", a recording without its index that no player can play";
                ++removed;
            } else {
                LOGE << "Failed to remove " << path << ", a recording without its index";
            }
            continue;
        }
        if (!isLeftover(info.fileName()))
            continue;
        if (QFile::remove(path)) {
            LOGI << "Removed " << path << ", left by a write that did not end";
            ++removed;
        } else {
            LOGE << "Failed to remove " << path << ", left by a write that did not end";
        }
    }
    return removed;
}

namespace {

// The regular files directly in folder named as JSON temporaries.
int removeJsonTemporaries(const QString& folder)
{
    int removed = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : files) {
        if (info.isSymLink() || !info.isFile() || !isJsonTemporary(info.fileName()))
            continue;
        if (QFile::remove(info.absoluteFilePath())) {
            LOGI << "Removed " << info.absoluteFilePath() << ", left by a write that did not end";
            ++removed;
        } else {
            LOGE << "Failed to remove " << info.absoluteFilePath() << ", left by a write that did not end";
        }
    }
    return removed;
}

} // namespace

int removeAtStart()
{
    int removed = 0;
    for (const char* folder : {quellmar::c_UsersDir, quellmar::c_AiDataDir})
        removed += removeBelow(Quellmar::rootPath(QString::fromLatin1(folder)), true);
    // A pairing cut short leaves the clients' table with its token hashes
    // beside the table; every later backup would carry it.
    removed += removeJsonTemporaries(Quellmar::rootPath(QString::fromLatin1(quellmar::c_UsersDir)));
    // The file-system seam's first use: the simulated board, built beside
    // the start on a thread of its own, has written its mount tables by its
    // end (a unit's kernel has its tables before any program runs).
    (void)quellmar::fileSystem();
    // A unit without a mount table below its root (a desktop run's bare
    // root) has no stick to look at.
    if (!QFileInfo::exists(Quellmar::rootPath(QString::fromLatin1(quellmar::c_MountsFile))))
        return removed;
    const QString stick = UsbUtil::getUsbMountPoint();
    if (!stick.isEmpty()) {
        QDir partial(QDir(stick).absoluteFilePath(Backup::c_PartialFolder));
        if (partial.exists()) {
            LOGI << "Removing the unfinished backup in " << partial.path();
            if (!partial.removeRecursively())
                LOGE << "Failed to remove the unfinished backup in " << partial.path();
        }
    }
    return removed;
}

} // namespace InterruptedWrites
