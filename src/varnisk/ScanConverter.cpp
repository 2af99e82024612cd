#include "varnisk/ScanConverter.h"

#include "core/Log.h"
#include "platform/pl/ImageBlocks.h"
#include "varnisk/CtrlVarnisk.h"

ScanConverter* ScanConverter::create(int fd, CtrlVarnisk* parent)
{
    auto* object = new ScanConverter(fd, parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    object->setEnabled(true);
    return object;
}

ScanConverter::ScanConverter(int fd, CtrlVarnisk* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, quellmar::pl::scanconv::c_Offset, quellmar::pl::scanconv::c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap scan converter memory!";
}

ScanConverter::~ScanConverter() = default;

void ScanConverter::setEnabled(bool enabled) { m_Enabled = enabled; }
