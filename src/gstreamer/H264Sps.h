// Reads and edits in place the colour fields of the video usability
// information in an H.264 sequence parameter set (one NAL unit with its
// header byte, emulation-prevention bytes included, no start code).
#pragma once

#include <QByteArray>

#include <cstdint>

class H264Sps {
public:
    H264Sps() = delete;

    static bool isFullRange(const QByteArray& sps);
    // Sets video_full_range_flag and, with a colour description, the
    // transfer characteristics and matrix to BT.709, never changing the
    // number of bytes. True when a bit changed.
    static bool setBt709FullRange(uint8_t* nal, int size);
};
