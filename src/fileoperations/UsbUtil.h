// The USB stick: its mount point and the current user's folder on it.
//
// Partial: what the recorder and the administration dialogs ask; the log
// export, the backup space check and the bus scan come with the file
// operations subsystem.
#pragma once

#include <QString>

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
};
