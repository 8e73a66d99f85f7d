#ifndef MATROSKA_BLOCK_H_
#define MATROSKA_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <media/stagefright/foundation/ByteReader.h>

namespace android {
namespace matroska {

// A Block or SimpleBlock payload: the track number, the time relative to
// its cluster, the flags, and its frames after lacing is undone.
struct BlockFrames {
    uint64_t track = 0;
    int16_t relativeTime = 0;
    uint8_t flags = 0;
    struct Frame {
        size_t offset, size;  // within the block payload
    };
    std::vector<Frame> frames;
};

// Just the header, up to the lacing: what a reader looking for one track
// needs before it reads a block whole.
bool ParseBlockHeader(ByteReader* r, BlockFrames* block);

// The whole block; false when a lace size runs past the block or fixed
// lacing does not divide it evenly.
bool ParseBlock(ByteReader r, BlockFrames* block);

}  // namespace matroska
}  // namespace android

#endif
