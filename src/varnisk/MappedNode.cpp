/*
 * Opens a device node read-write and maps its registers into the caller's window. On success the
 * caller owns the returned descriptor and has to close it.
 */
#include "varnisk/MappedNode.h"

#include "core/Log.h"
#include "platform/DeviceIo.h"
#include "platform/MappedWindow.h"

#include <fcntl.h>

int openMappedNode(quellmar::MappedWindow& window, const char* node, size_t length, const char* openFailure,
                   const char* mapFailure)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(node, O_RDWR);
    if (fd < 0) {
        LOGE << openFailure;
        return -1;
    }
    if (!window.map(fd, 0, length)) {
        LOGE << mapFailure;
        // The caller only gets -1 here, so the descriptor must be closed now.
        io.close(fd);
        return -1;
    }
    return fd;
}
