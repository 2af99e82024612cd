/*
 * Finds the USB stick in the system's mount tables, makes folders on it, clears away what
 * unfinished exports left there, looks up USB ids, and runs child processes for unmounting, sizing
 * the backup and exporting logs. Whether a stick is attached and where it is mounted are two
 * questions answered from two tables, read anew on each call, so a pulled stick shows at the next
 * one. makeDirectoryOnStick() is the common step before a write: it makes a missing folder only
 * while the stick is still mounted where the caller believes it to be.
 */
#include "fileoperations/UsbUtil.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/ExportFiles.h"
#include "platform/DevicePaths.h"
#include "platform/UsbBus.h"
#include "settings/Settings.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString UsbUtil::c_UserDirPattern = QStringLiteral("dunlithQYR/%1");

namespace {

// The export writes "dunlithQYR/<user>/" and a recording's path below its
// root, "Patients/<patient>/<day>/<file>" at the deepest: four folders
// below "dunlithQYR". A stick's tree deeper than this is not the export's.
constexpr int c_ExportFolderDepth = 8;

// ExportFiles' hidden copy: ".export." and mkostemp's six letters or digits.
bool isExportTemporary(const char* name)
{
    // sizeof counts the closing zero, hence the - 1: the prefix has 8 characters, so a matching
    // name has exactly 14, such as ".export.aB3x9Z".
    static const char c_Prefix[] = ".export.";
    if (std::strncmp(name, c_Prefix, sizeof c_Prefix - 1) != 0 || std::strlen(name) != sizeof c_Prefix - 1 + 6)
        return false;
    for (const char* c = name + sizeof c_Prefix - 1; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Removes the export's temporaries in the folder (an open descriptor, taken
// over) and in its folders to depth more levels; every step is relative to
// the folder's own descriptor and none follows a link.
int removeExportTemporaries(int folder, const QString& path, int depth)
{
    // Once fdopendir() succeeds the stream owns the descriptor and closedir() closes it; only on
    // failure does it have to be closed by hand.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // A season's stills are thousands of plain files: only a name that
        // matches, a folder or an entry of no told kind is looked at.
        if ((entry->d_type == DT_REG && !isExportTemporary(entry->d_name)) || entry->d_type == DT_LNK)
            continue;
        // A file system may leave d_type unknown, so the kind is settled here. AT_SYMLINK_NOFOLLOW
        // describes a link as a link, which neither branch below accepts.
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = path + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        // At depth 0 the folder's own files are still handled but no folder in it is entered, so a
        // start at 8 covers nine levels, the first included.
        if (S_ISDIR(info.st_mode) && depth > 0) {
            // The entry may have been replaced since fstatat(); O_DIRECTORY and O_NOFOLLOW make
            // the open fail then. The recursive call takes the descriptor over and closes it.
            const int below = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0)
                removed += removeExportTemporaries(below, name, depth - 1);
        } else if (S_ISREG(info.st_mode) && isExportTemporary(entry->d_name)) {
            if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
                LOGI << "Removed " << name << ", left by an export that did not end";
                ++removed;
            } else {
                // Saved before logging, since the log's own calls may change errno.
                const int failed = errno;
                LOGE << "Failed to remove " << name
                     << ", left by an export that did not end: " << std::strerror(failed);
            }
        }
    }
    ::closedir(dir);
    return removed;
}

// The whole of a mount table, below the root; false when it cannot be read.
bool readMountTable(const char* path, QByteArray* out)
{
    QFile file(Quellmar::rootPath(QString::fromLatin1(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *out = file.readAll();
    return true;
}

} // namespace

QString UsbUtil::decodeMountField(const QString& field)
{
    // The mount tables write blanks, tabs, line ends and backslashes in a name as a backslash and
    // three octal digits: "My\040Stick" becomes "My Stick", as octal 040 is 32, the blank. A
    // backslash without three octal digits after it stays as it is. The work is done on bytes, so
    // UTF-8 letters pass through unchanged.
    QByteArray out;
    const QByteArray in = field.toUtf8();
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size()) {
            const QByteArray digits = in.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char c : digits)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out += char(digits.toInt(nullptr, 8));
                // Skips the three digits; the loop's own step takes the backslash.
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

QString UsbUtil::getUsbMountPoint()
{
    QByteArray out;
    if (!readMountTable(quellmar::c_MountsFile, &out)) {
        LOGE << "Failed to read '" << quellmar::c_MountsFile << "'";
        return QString();
    }
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        // "source mountpoint type options dump pass", single blanks; the
        // source is the partition itself, not a name holding it.
        const QStringList fields = line.split(QLatin1Char(' '));
        // A blank within the mount point is stored as an escape, so it adds no field and the count
        // stays at six. The first matching line wins, and the field is decoded only after the
        // split.
        if (fields.size() == 6 && fields[0] == QLatin1String(quellmar::c_UsbPartitionNode))
            return decodeMountField(fields[1]);
    }
    return QString();
}

bool UsbUtil::isUsbAttached()
{
    QByteArray out;
    if (!readMountTable(quellmar::c_MountInfoFile, &out)) {
        LOGE << "reading '" << quellmar::c_MountInfoFile << "' has failed";
        return false;
    }
    // "... - type source options": the source is a partition of sda.
    static const QRegularExpression partition(QStringLiteral("^/dev/sda\\d+$"));
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        // The number of optional fields before the " - " varies, so the source is counted from the
        // separator: "vfat /dev/sda1 rw" after it gives /dev/sda1 as the second field. The pattern
        // needs at least one digit, so an entry for the whole disc /dev/sda does not match.
        const int separator = line.indexOf(QLatin1String(" - "));
        if (separator < 0)
            continue;
        const QStringList after = line.mid(separator + 3).split(QLatin1Char(' '));
        if (after.size() >= 2 && partition.match(decodeMountField(after[1])).hasMatch())
            return true;
    }
    return false;
}

bool UsbUtil::unmountUsb()
{
    QByteArray out;
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute(QLatin1String(quellmar::c_UmountProgram), {QLatin1String(quellmar::c_UsbPartitionNode)},
                             &out, nullptr, 1000, 0, false);
    if (result.state == SafeProcess::SuccessfulExit) {
        LOGD << QString::fromUtf8(out);
        return true;
    }
    LOGE << "Failed to unmount " << quellmar::c_UsbPartitionNode;
    return false;
}

bool UsbUtil::makeDirectoryOnStick(const QString& mount, const QString& path)
{
    // The path is walked from the mount point one folder at a time, so that each part is checked
    // before the next is made below it. QDir::mkpath() would go through a link on the way.
    const QString base = QDir::cleanPath(mount);
    const QString target = QDir::cleanPath(path);
    // For the mount point itself nothing is made; the answer is whether the stick is still mounted
    // there, which exportLogs() asks before its copy.
    if (target == base)
        return QFileInfo(base).isDir() && getUsbMountPoint() == mount;
    // The added slash keeps a neighbour out: /media/usb2 begins with /media/usb but does not lie
    // in it.
    if (!target.startsWith(base + QLatin1Char('/')))
        return false;
    QString at = base;
    for (const QString& part : target.mid(base.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat info;
        if (::lstat(name.constData(), &info) != 0) {
            // A folder is only made while the stick is still mounted there:
            // below a vanished mount point it would land on internal storage.
            if (getUsbMountPoint() != mount) {
                LOGE << "The USB drive is no longer mounted at " << mount << "; " << at << " not created";
                return false;
            }
            // EEXIST means that the name appeared between the two calls; the check below decides
            // whether it is a folder.
            if (::mkdir(name.constData(), 0755) != 0 && errno != EEXIST) {
                LOGE << "Failed to create " << at << ": " << std::strerror(errno);
                return false;
            }
        }
        // Asked for found and newly made entries alike. lstat() describes a link itself, so even a
        // link to a folder is refused.
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            LOGE << "Not a folder on the stick (a link?): " << at;
            return false;
        }
    }
    // Links are resolved on both sides, so a mount point that is itself reached through a link
    // still compares correctly. An empty result means that the path is no longer there.
    const QString resolved = QFileInfo(target).canonicalFilePath();
    const QString resolvedBase = QFileInfo(base).canonicalFilePath();
    if (resolved.isEmpty() || resolvedBase.isEmpty() || !resolved.startsWith(resolvedBase + QLatin1Char('/'))) {
        LOGE << "The user folder " << target << " lies outside the stick (" << resolved << ")";
        return false;
    }
    return true;
}

QString UsbUtil::getUsbUserDirPath(QString* errMsg)
{
    // Each failure returns a null string, which is what callers test for, and the text goes to
    // errMsg only when one was passed.
    auto fail = [errMsg](const QString& text) {
        if (errMsg)
            *errMsg = text;
        return QString();
    };
    if (!isUsbAttached())
        return fail(QStringLiteral("No USB"));
    const QString mount = getUsbMountPoint();
    if (mount.isNull())
        return fail(QStringLiteral("USB is not mounted"));
    // For the user "user1" this is the folder dunlithQYR/user1 on the stick.
    const QString path = QDir(mount).absoluteFilePath(c_UserDirPattern.arg(Settings::Instance()->getCurrentUserName()));
    if (!makeDirectoryOnStick(mount, path))
        return fail(QStringLiteral("Failed to create user directory"));
    return path;
}

int UsbUtil::removeExportLeftovers()
{
    const QString mount = getUsbMountPoint();
    if (mount.isEmpty())
        return 0;
    // A stick plugged in while an export runs may be the one it writes to.
    if (ExportFiles::isRunning()) {
        LOGI << "An export is running: the stick is looked at for its leftovers when it is next plugged in";
        return 0;
    }
    const int top = ::open(QFile::encodeName(mount).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return 0;
    // The part of the pattern before the slash, "dunlithQYR", so the search covers the folders of
    // all users and not just the current one's.
    const QString folder = c_UserDirPattern.section(QLatin1Char('/'), 0, 0);
    // Opened relative to the mount point's descriptor, so both steps stay on the same mounted file
    // system even if the path changes its meaning in between. removeExportTemporaries() closes
    // this descriptor.
    const int users =
        ::openat(top, QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(top);
    if (users < 0)
        return 0;
    return removeExportTemporaries(users, QDir(mount).filePath(folder), c_ExportFolderDepth);
}

QString UsbUtil::readUsbDeviceId(const QString& devicePath)
{
    const std::string id = quellmar::readUsbDeviceId(devicePath.toStdString());
    // The empty std::string for "no id" becomes a null QString.
    return id.empty() ? QString() : QString::fromStdString(id);
}

int UsbUtil::findUsbIdsOnBus(const QStringList& ids, QStringList* found)
{
    std::vector<std::string> wanted;
    for (const QString& id : ids)
        wanted.push_back(id.toStdString());
    // The caller's list may already hold ids: those are neither added again nor counted, so a
    // repeated call with the same list counts only what is new. Without a list the local one still
    // removes duplicates within this scan.
    QStringList own;
    QStringList& collected = found ? *found : own;
    int count = 0;
    for (const std::string& present : quellmar::usbIdsOnBus(wanted)) {
        const QString id = QString::fromStdString(present);
        if (collected.contains(id))
            continue;
        collected << id;
        ++count;
    }
    return count;
}

bool UsbUtil::isHubOnBus()
{
    return quellmar::isOnBoardUsbHubOnBus();
}

namespace {

// Room kept beside the backup's own size: the archive's directory entries
// and what the script writes beside it.
constexpr qint64 c_BackupMarginBytes = 16 * 1024 * 1024;
// 512 MiB; with less free on the stick exportLogs() leaves the journal out and returns false.
constexpr qint64 c_JournalFreeBytes = 536870912;
// Passed to journalctl as -n, which keeps the newest lines, so it limits each capture separately.
constexpr int c_JournalLines = 200000;

QString homeDir()
{
    return Quellmar::rootPath(QString::fromLatin1(quellmar::c_BackupSourceDir));
}

QString logDir()
{
    return Quellmar::rootPath(QString::fromLatin1(quellmar::c_DefaultLogDir));
}

bool captureJournal(const QString& journalDir, const QString& fileName, const QStringList& arguments)
{
    const QString output = journalDir + QLatin1Char('/') + fileName;
    QStringList args = arguments;
    args << QStringLiteral("-n") << QString::number(c_JournalLines);
    QProcess journal;
    // journalctl writes straight into the file, so the lines do not pass through this process's
    // memory. Truncate replaces an earlier capture of the same name.
    journal.setStandardOutputFile(output, QIODevice::Truncate);
    journal.setStandardErrorFile(QProcess::nullDevice());
    journal.start(SafeProcess::resolveProgram(QStringLiteral("journalctl")), args);
    if (!journal.waitForStarted(5000)) {
        LOGE << "Could not start journalctl for " << fileName;
        return false;
    }
    if (!journal.waitForFinished(30000)) {
        LOGW << "journalctl " << args.join(QLatin1Char(' ')) << " timed out";
        // kill() only sends the signal; the short wait lets the process end before its QProcess is
        // destroyed. What was written until then stays in the file.
        journal.kill();
        journal.waitForFinished(1000);
        return false;
    }
    if (journal.exitStatus() == QProcess::NormalExit && journal.exitCode() == 0)
        return true;
    LOGW << "journalctl " << args.join(QLatin1Char(' ')) << " failed, exit code " << journal.exitCode();
    return false;
}

} // namespace

bool UsbUtil::checkBackupSpace()
{
    const QString mount = getUsbMountPoint();
    if (mount.isNull()) {
        LOGW << "Not enough space for backup: no USB drive";
        return false;
    }
    const qint64 freeBytes = QStorageInfo(mount).bytesFree();
    QByteArray out;
    const QString home = QString::fromLatin1(quellmar::c_BackupSourceDir);
    // With -c du adds a grand total as its last line, and -k gives it in KiB, which is why the
    // last line's first tab-separated field is read below: "204800", a tab and "total" gives
    // 204800.
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QStringLiteral("du"), {QStringLiteral("-c"), QStringLiteral("-s"), QStringLiteral("-k"), homeDir()}, &out,
        nullptr, 1000, 0, false);
    if (result.state != SafeProcess::SuccessfulExit) {
        LOGE << "Failed to check " << home << " size";
        return false;
    }
    const QStringList lines = QString::fromUtf8(out.constData()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList fields =
        lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    // Stays false when du printed nothing, so that missing output is not taken for a size of 0,
    // which would let almost any stick pass.
    bool ok = false;
    const qint64 kib = fields.isEmpty() ? 0 : fields.first().toLongLong(&ok);
    if (!ok) {
        LOGE << "Failed to parse " << home << " size";
        return false;
    }
    // Both in bytes: du's units are 1024 bytes.
    const qint64 needed = kib * 1024 + qMax(c_BackupMarginBytes, kib * 1024 / 20);
    LOGD << "USB Free: " << freeBytes / 1024 << "KB, " << home << " size: " << kib << "KB";
    // The margin is a twentieth of the folder's size but at least 16 MiB: 100 MiB needs more than
    // 116 MiB free, 1000 MiB more than 1050, and the two rules meet at 320 MiB. An invalid
    // QStorageInfo reports -1 bytes and is refused as well.
    if (needed < freeBytes) {
        LOGD << "Enough space for backup";
        return true;
    }
    LOGW << "Not enough space for backup";
    return false;
}

bool UsbUtil::exportLogs()
{
    if (!isUsbAttached()) {
        LOGE << "USB not attached";
        return false;
    }
    const QString mount = getUsbMountPoint();
    if (mount.isNull())
        return false;
    const QString logs = QString::fromLatin1(quellmar::c_DefaultLogDir);
    // The copy makes "logs" on the stick: only while it is still mounted.
    bool copied = false;
    if (makeDirectoryOnStick(mount, mount)) {
        QByteArray out;
        QByteArray err;
        copied = SafeProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), logDir(), mount}, &out, &err, 30000,
                                      0, false)
                     .state == SafeProcess::SuccessfulExit;
    }
    if (!copied)
        LOGE << "Failed to export " << logs;

    bool journal = false;
    // Read after the copy, so that the space the logs took is already counted. A failed copy does
    // not keep the journal from being tried.
    const qint64 freeBytes = QStorageInfo(mount).bytesFree();
    if (freeBytes < c_JournalFreeBytes) {
        LOGE << "Not enough free space on the USB drive for the journal capture (" << freeBytes / 1048576
             << " MiB free)";
    } else {
        // Named after the log folder, so the captures land inside the tree that cp -r has just put
        // on the stick.
        const QString journalDir =
            QDir(mount).absoluteFilePath(QFileInfo(logs).fileName() + QStringLiteral("/journal"));
        if (!makeDirectoryOnStick(mount, journalDir)) {
            LOGE << "Could not create " << journalDir;
        } else {
            const QString noPager = QStringLiteral("--no-pager");
            journal = true;
            // With &= the later captures run even after one has failed, and a single failure is
            // enough to make the result false.
            journal &= captureJournal(journalDir, QStringLiteral("kerlind.log"),
                                      {QStringLiteral("-u"), QStringLiteral("kerlind"), noPager});
            journal &= captureJournal(journalDir, QStringLiteral("networkd.log"),
                                      {QStringLiteral("-u"), QStringLiteral("systemd-networkd"), noPager});
            journal &= captureJournal(journalDir, QStringLiteral("wpa_supplicant.log"),
                                      {QStringLiteral("-u"), QStringLiteral("wpa_supplicant.service"), noPager});
            // Matching the field directly selects kernel messages without the limit to the current
            // boot that the -k option brings.
            journal &= captureJournal(journalDir, QStringLiteral("kernel.log"),
                                      {QStringLiteral("_TRANSPORT=kernel"), noPager});
        }
    }
    // Run whatever happened before, so that a partial export also reaches the stick. Its own
    // failure is only logged and does not change the result.
    if (SafeProcess::execute(QStringLiteral("sync"), {}, 300000, 0, false).state != SafeProcess::SuccessfulExit)
        LOGW << "sync after log export did not complete cleanly";
    return copied && journal;
}
