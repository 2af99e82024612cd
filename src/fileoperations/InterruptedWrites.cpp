#include "fileoperations/InterruptedWrites.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/Backup.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace InterruptedWrites {

bool isLeftover(const QString& fileName)
{
    // mkstemp's six characters after the target's own name and extension.
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.(png|jpg|jpeg|bmp|mp4)\\.[A-Za-z0-9]{6}(\\.meta_tmp\\.jpg)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

int removeBelow(const QString& folder)
{
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile() || !isLeftover(info.fileName()))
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

int removeAtStart()
{
    int removed = 0;
    for (const char* folder : {quellmar::c_UsersDir, quellmar::c_AiDataDir})
        removed += removeBelow(Quellmar::rootPath(QString::fromLatin1(folder)));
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
