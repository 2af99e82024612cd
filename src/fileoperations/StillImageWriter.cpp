#include "fileoperations/StillImageWriter.h"

#include "core/Log.h"
#include "utilities/AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString StillImageWriter::write(const QImage& image, const QString& fileName, const QString& format,
                                const std::function<Texts()>& texts, const QString& storage)
{
    // The image is encoded in memory and then written, so that a write
    // failure is told apart from a full disk.
    QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        suffix = format;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, suffix.toLatin1());
    if (writer.supportsOption(QImageIOHandler::Description)) {
        const Texts values = texts ? texts() : Texts();
        writer.setText(QStringLiteral("Copyright"), values.copyright);
        writer.setText(QStringLiteral("Authors"), values.authors);
        writer.setText(QStringLiteral("Description"), values.description);
    }
    if (!writer.write(image)) {
        const QString message =
            QStringLiteral("Failed to encode the image for the %1: %2").arg(storage, writer.errorString());
        LOGE << message;
        return message;
    }
    buffer.close();

    // Written as the settings files are: a temporary file beside it, synced
    // and renamed over the name, so that a kill or a power cut leaves the
    // old file or the whole new one, never a truncated image. The temporary
    // file is created exclusively and the rename replaces a link at the name
    // rather than following it. A name that is a device (a test's /dev/full)
    // is written as it stands and never replaced.
    QString cause;
    int error = 0;
    struct stat info;
    const QByteArray path = QFile::encodeName(fileName);
    if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        for (qint64 done = 0; !error && done < encoded.size();) {
            const ssize_t n = ::write(fd, encoded.constData() + done, size_t(encoded.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += n;
        }
        if (fd >= 0)
            ::close(fd);
        cause = QString::fromLocal8Bit(std::strerror(error));
    } else {
        AtomicFile file(fileName);
        if (file.write(encoded, false) == AtomicFile::Result::Failed) {
            // The toast names the file, not its folder: the stick's user
            // folder ran the line past the 1024 px screen, cause and all.
            // The log line below keeps the whole path.
            cause = file.errorText().replace(fileName, QFileInfo(fileName).fileName());
            error = file.error() == ENOSPC || file.error() == EDQUOT ? file.error() : EIO;
        }
    }
    if (error) {
        const QString message = error == ENOSPC || error == EDQUOT
            ? QStringLiteral("No space left on the %1").arg(storage)
            : QStringLiteral("Failed to write the image to the %1: %2").arg(storage, cause);
        LOGE << message << " (" << fileName << ")";
        return message;
    }
    return QString();
}
