#include "varnisk/Proc.h"

#include "core/Log.h"
#include "platform/pl/ImageBlocks.h"
#include "varnisk/CtrlVarnisk.h"

Proc* Proc::create(int fd, CtrlVarnisk* parent)
{
    if (!parent || !parent->getBeFo())
        return nullptr;
    auto* object = new Proc(fd, parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    connect(parent, &CtrlVarnisk::notifyIdleCaptureReady, object, &Proc::notifyIdleCaptureReady);
    return object;
}

Proc::Proc(int fd, CtrlVarnisk* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, quellmar::pl::proc::c_Offset, quellmar::pl::proc::c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap processing memory!";
}

Proc::~Proc() = default;
