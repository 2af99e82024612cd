// One read-only, shared mapping of a frame-buffer device. Results that
// point into a frame hold the mapping, so it outlives the model while they
// refer to it.
#pragma once

#include <QSharedPointer>
#include <QString>

#include <cstdint>

class FrameMapping {
public:
    FrameMapping(int fd, uint8_t* base, int size);
    virtual ~FrameMapping();
    FrameMapping(const FrameMapping&) = delete;
    FrameMapping& operator=(const FrameMapping&) = delete;

    const uint8_t* getBase() const { return m_Base; }
    int getSize() const { return m_Size; }

    // Opens the device through the device seam and maps size bytes; null
    // on failure, with the reason logged.
    static QSharedPointer<FrameMapping> create(const QString& path, int size);

private:
    int m_Fd;
    uint8_t* m_Base;
    int m_Size;
};
