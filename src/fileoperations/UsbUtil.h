// The USB stick: its mount point and the current user's folder on it; and
// the devices on the USB bus (the scan itself is platform/UsbBus.h).
//
// Partial: what the recorder and the administration dialogs ask; the log
// export and the backup space check come with the file operations
// subsystem.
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
    // Whether a partition of the stick is mounted (c_MountInfoFile).
    static bool isUsbAttached();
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
};
