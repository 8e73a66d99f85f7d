#ifndef ENGINE_FLAC_JOIN_H
#define ENGINE_FLAC_JOIN_H

#include <cstdint>
#include <vector>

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
// one stream, and keeps the MD5 of the decoded samples that STREAMINFO holds.
class FlacJoiner {
public:
    FlacJoiner(uint32_t fixedBlock, uint32_t bitsPerSample) : mFixedBlock(fixedBlock), mBits(bitsPerSample) {}

    // The frame renumbered as the next of the joined stream; null when its
    // header cannot be read.
    android::sp<android::ABuffer> renumber(const android::sp<android::ABuffer>& frame);
    // Samples per channel given out so far.
    uint64_t samples() const { return mSamples; }

    // Decoded PCM of the joined stream in order, interleaved little-endian
    // samples `decodedBits` wide holding the stream's samples in their top bits.
    void addDecoded(const uint8_t* pcm, size_t size, uint32_t decodedBits);
    void digest(uint8_t out[16]) { mMd5.finish(out); }

private:
    const uint32_t mFixedBlock;
    const uint32_t mBits;
    uint64_t mFrames = 0;
    uint64_t mSamples = 0;
    android::MD5 mMd5;
    std::vector<uint8_t> mScratch;
    android::sp<android::qnmediaeditor::QNMediaFlacFrameConverter> mCodes;
};

}  // namespace mediaeditor::engine

#endif
