#ifndef ENGINE_FLAC_JOIN_H
#define ENGINE_FLAC_JOIN_H

#include <cstdint>
#include <vector>

#include <media/stagefright/FLACFrames.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/MD5.h>
#include "QNMediaFlacFrameConverter.h"

namespace mediaeditor::engine {

// The STREAMINFO fields of one input that decide how frames are numbered.
struct FlacStreamFacts {
    uint32_t minBlock = 0, maxBlock = 0, bits = 0;
    uint64_t totalSamples = 0;  // 0: unknown
};
// From a raw FLAC track's "csd-0" ("fLaC", block header, STREAMINFO).
bool readFlacFacts(const android::sp<android::AMessage>& format, FlacStreamFacts* facts);

// The block size by which the joined frames can be numbered (FLAC's fixed
// blocking strategy): every input of one block size, and every input but the
// last a whole number of blocks long. 0 when they cannot, and the frames are
// numbered by their first sample (the variable strategy) instead.
uint32_t joinedFixedBlock(const std::vector<FlacStreamFacts>& inputs);

// Gives the frames of several FLAC streams, in order, the numbers and CRCs of
// one stream, and keeps the MD5 of the decoded samples that STREAMINFO holds,
// decoding each frame from the bytes being copied.
class FlacJoiner {
public:
    explicit FlacJoiner(uint32_t fixedBlock) : mFixedBlock(fixedBlock) {}

    // The frames of the input with this raw FLAC track format follow; false
    // when its stream header cannot be read.
    bool startInput(const android::sp<android::AMessage>& format);
    // The frame renumbered as the next of the joined stream; null when its
    // header cannot be read or it does not decode whole.
    android::sp<android::ABuffer> renumber(const android::sp<android::ABuffer>& frame);
    // Samples per channel given out so far.
    uint64_t samples() const { return mSamples; }
    void digest(uint8_t out[16]) { mMd5.finish(out); }

private:
    const uint32_t mFixedBlock;
    uint64_t mFrames = 0;
    uint64_t mSamples = 0;
    android::MD5 mMd5;
    android::FLACFrameDecoder mDecoder;
    android::sp<android::qnmediaeditor::QNMediaFlacFrameConverter> mCodes;
};

}  // namespace mediaeditor::engine

#endif
