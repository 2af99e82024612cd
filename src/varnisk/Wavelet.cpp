#include "varnisk/Wavelet.h"

#include "core/Log.h"
#include "platform/pl/ImageBlocks.h"
#include "varnisk/CtrlVarnisk.h"

Wavelet* Wavelet::create(int fd, CtrlVarnisk* parent)
{
    auto* object = new Wavelet(fd, parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

Wavelet::Wavelet(int fd, CtrlVarnisk* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, quellmar::pl::wavelet::c_Offset, quellmar::pl::wavelet::c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap wavelet filter memory!";
}

Wavelet::~Wavelet() = default;
