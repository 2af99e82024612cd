#include "simboard/UsbStick.h"

#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "simboard/SimBoard.h"

#include <filesystem>
#include <fstream>

namespace quellmar::sim {

namespace {

std::string escaped(const std::string& field)
{
    std::string out;
    for (char c : field) {
        switch (c) {
        case ' ':
            out += "\\040";
            break;
        case '\t':
            out += "\\011";
            break;
        case '\n':
            out += "\\012";
            break;
        case '\\':
            out += "\\134";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Whole, as the kernel's tables are: a reader (the start's clean-up of a
// backup cut short, on its own thread while the board is built) sees the
// old table or the new one, never the emptied file between the truncation
// and the write.
bool writeTable(const char* table, const std::string& text)
{
    const std::filesystem::path path(rootPath(table));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace

std::string usbMountsLine(const std::string& mountPoint, bool readOnly)
{
    return std::string(c_UsbPartitionNode) + " " + escaped(mountPoint) + " vfat " + (readOnly ? "ro" : "rw") +
        ",relatime,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro 0 0\n";
}

std::string usbMountInfoLine(const std::string& mountPoint, bool readOnly)
{
    const std::string mode = readOnly ? "ro" : "rw";
    return "97 29 8:1 / " + escaped(mountPoint) + " " + mode + ",relatime shared:52 - vfat " + c_UsbPartitionNode +
        " " + mode + ",fmask=0022,dmask=0022\n";
}

bool plugUsbStick(SimBoard& board, const std::string& mountPoint, bool uevent)
{
    std::error_code error;
    std::filesystem::create_directories(mountPoint, error);
    const MediumKind kind = board.stickKind();
    const bool written = writeTable(c_MountsFile, usbMountsLine(mountPoint, kind.readOnly)) &&
        writeTable(c_MountInfoFile, usbMountInfoLine(mountPoint, kind.readOnly));
    board.fileSystem().mount(mountPoint, kind);
    if (uevent)
        board.netlink().sendUevent("add", c_UsbPartitionDevPath, "block", {"DEVNAME=sda1", "DEVTYPE=partition"});
    return written;
}

void unplugUsbStick(SimBoard& board, bool uevent)
{
    // The medium stops answering at once; its device is gone with the
    // kernel's remove event.
    board.fileSystem().pull();
    writeTable(c_MountsFile, "");
    writeTable(c_MountInfoFile, "");
    if (uevent) {
        board.netlink().sendUevent("remove", c_UsbPartitionDevPath, "block", {"DEVNAME=sda1", "DEVTYPE=partition"});
        board.fileSystem().remove();
    }
}

} // namespace quellmar::sim
