// The USB stick: whether it is mounted, its mount point, the current
// user's folder on it, its unmount, the room for a backup and the log
// export; and the devices on the USB bus (the scan itself is
// platform/UsbBus.h). Every answer is a fresh look at the mount tables
// (read as files below the root); the stick is the first partition of the
// first SCSI disk. Failures are null strings or false, and a log line.
#pragma once

#include <QString>
#include <QStringList>

class UsbUtil {
public:
    UsbUtil() = delete;

    static const QString c_UserDirPattern; // "dunlithQYR/%1"

    // The mount point of the stick's first partition (c_UsbPartitionNode)
    // in the mount table (c_MountsFile); null when it is not mounted or the
    // table cannot be read.
    static QString getUsbMountPoint();
    // Whether a partition of the stick's disk (c_UsbPartitionNode's disk and
    // a partition number, the mount's source exactly) is mounted
    // (c_MountInfoFile).
    static bool isUsbAttached();
    // c_UmountProgram (below the root) on c_UsbPartitionNode, at most 1000 ms.
    static bool unmountUsb();
    // "dunlithQYR/<user>" on the stick, created when missing; null with
    // errMsg "No USB", "USB is not mounted" or "Failed to create user
    // directory" otherwise.
    static QString getUsbUserDirPath(QString* errMsg);

    // "vvvv:pppp" of a USB device folder in sysfs (its device path); null
    // when idVendor or idProduct cannot be read or is empty.
    static QString readUsbDeviceId(const QString& devicePath);
    // How many of ids are on the bus and not yet in *found, each appended
    // there once; without found, how many distinct ids are on the bus.
    static int findUsbIdsOnBus(const QStringList& ids, QStringList* found = nullptr);
    // The on-board hub "0424:3803".
    static bool isHubOnBus();

    // Whether the stick has room for a backup of the home directory: its
    // size by du (bytes, KiB counted as 1024) and a margin below the
    // stick's free bytes.
    static bool checkBackupSpace();
    // The log directory copied to "logs" on the stick and four journal
    // extracts into "logs/journal" (with 512 MiB free); blocking. True
    // when the copy and all extracts succeeded.
    static bool exportLogs();

    // Removes the export's hidden copies (".export.XXXXXX") that a pull or a
    // power cut left on the stick, in the folders the export writes (below
    // "dunlithQYR", at most 8 levels) and nothing else; no link is
    // followed. Not while an export runs. Returns how many went.
    static int removeExportLeftovers();

    // The kernel's mount-table field with its octal escapes ("\040" for a
    // blank) decoded.
    static QString decodeMountField(const QString& field);
    // Makes path and its missing parents below mount, one folder at a
    // time, none of them a link, while mount is still the stick's mount
    // point: nothing is made on internal storage once the stick is gone.
    static bool makeDirectoryOnStick(const QString& mount, const QString& path);
};
