#ifndef ENGINE_FRAME_STRIP_H
#define ENGINE_FRAME_STRIP_H

#include <string>

#include "Png.h"
#include "engine/Job.h"

namespace mediaeditor::engine {

// A strip of pictures, DIR/frame-001.png ..., that appears whole or not at
// all: the pictures are written into a hidden directory inside DIR and moved
// in by rename only when every one is done, so a failure or a signal leaves
// DIR as it was. A name in DIR is never written through: an existing
// frame-NNN.png (file or link) is refused unless `force`, which replaces the
// name itself, never what a link points to. DIR is made when missing and
// removed again if the strip fails.
class FrameStrip {
public:
    FrameStrip(const std::string& dir, long count, bool force, const CancelToken* cancel);
    ~FrameStrip();
    FrameStrip(const FrameStrip&) = delete;
    FrameStrip& operator=(const FrameStrip&) = delete;

    // DIR/frame-NNN.png, for messages.
    std::string path(long index) const;
    void write(long index, const RgbImage& image);
    // Moves every picture into DIR.
    void commit();

private:
    // Checks DIR's names and makes the hidden directory.
    void open();
    void release();
    std::string name(long index) const;

    std::string mDir;
    std::string mTempDir;  // relative to DIR
    long mCount;
    bool mForce;
    const CancelToken* mCancel;
    bool mMadeDir = false;
    int mDirFd = -1;
    int mTempFd = -1;
    long mWritten = 0;
};

}  // namespace mediaeditor::engine

#endif
