// What the AI reads of the frame-buffer compositor: the sizes of its two
// rings and the index and count of the buffers it writes. The shell hands
// in the compositor's control; tests and the simulated board hand in their
// own.
#pragma once

class AiFrameRings {
public:
    virtual ~AiFrameRings() = default;
    // The scan converter's cine-loop ring (c_CineFrameBufferNode).
    virtual int getCineLoopBufferSize() const = 0;
    virtual int getCineLoopBufferId() const = 0;
    virtual int getCineLoopBufferCount() const = 0;
    // The NV12 output ring (c_Nv12FrameBufferNode).
    virtual int getNV12BufferSize() const = 0;
    virtual int getNV12BufferID() const = 0;
    virtual int getNV12BufferCount() const = 0;
};
