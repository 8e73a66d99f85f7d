/*
 * Decodes Block and SimpleBlock payloads. ParseBlockHeader reads the track vint, the signed
 * relative time and the flags. ParseBlock then undoes Xiph, fixed or EBML lacing into frame
 * offsets and sizes within the payload, checking that the listed sizes fit what remains.
 */
#include "matroska/MatroskaBlock.h"

#include "matroska/Ebml.h"
#include "matroska/MatroskaTrack.h"

namespace android {
namespace matroska {

namespace {

enum Lacing { kNoLacing = 0, kXiphLacing = 1, kFixedLacing = 2, kEbmlLacing = 3 };

// EBML lacing: the first size as a vint, each later one as a signed
// difference from the one before, biased by half the vint's range.
bool ReadEbmlSizes(ByteReader* r, size_t count, std::vector<uint64_t>* sizes) {
    uint64_t value;
    uint32_t length;
    if (!ReadVint(r, &value, &length)) return false;
    sizes->push_back(value);
    int64_t previous = static_cast<int64_t>(value);
    // Reads count - 2 differences, since the first size has already been read and the last is
    // implied.
    for (size_t i = 1; i + 1 < count; ++i) {
        if (!ReadVint(r, &value, &length)) return false;
        // The bias centres the signed difference: a one-byte value of 63 means the same size as
        // before, and 62 means one byte less.
        const int64_t bias = (int64_t(1) << (7 * length - 1)) - 1;
        const int64_t size = previous + (static_cast<int64_t>(value) - bias);
        if (size < 0) return false;
        sizes->push_back(uint64_t(size));
        previous = size;
    }
    return true;
}

}  // namespace

bool ParseBlockHeader(ByteReader* r, BlockFrames* block) {
    uint32_t length;
    uint16_t time;
    if (!ReadVint(r, &block->track, &length) || !r->be16(&time) || !r->u8(&block->flags)) return false;
    // The two time bytes are big-endian and signed, so 0xFFFF is -1.
    block->relativeTime = static_cast<int16_t>(time);
    return true;
}

bool ParseBlock(ByteReader r, BlockFrames* block) {
    block->frames.clear();
    if (!ParseBlockHeader(&r, block)) return false;
    // Bits 1 and 2 of the flags select the lacing.
    const int lacing = (block->flags >> 1) & 3;
    if (lacing == kNoLacing) {
        block->frames.push_back({r.position(), r.remaining()});
        return true;
    }
    uint8_t countLessOne;
    if (!r.u8(&countLessOne)) return false;
    const size_t count = size_t(countLessOne) + 1;
    std::vector<uint64_t> sizes;
    if (lacing == kXiphLacing) {
        for (size_t i = 0; i + 1 < count; ++i) {
            uint64_t size;
            if (!ReadXiphSize(&r, &size)) return false;
            sizes.push_back(size);
        }
    } else if (lacing == kEbmlLacing) {
        if (!ReadEbmlSizes(&r, count, &sizes)) return false;
    } else {
        // Fixed lacing splits the rest evenly: 300 bytes over 3 frames gives three frames of 100.
        if (r.remaining() % count != 0) return false;
        sizes.assign(count - 1, r.remaining() / count);
    }
    // The last frame takes what the others leave.
    uint64_t used = 0;
    for (uint64_t size : sizes) {
        // Compared with what is left rather than with a running sum, so used never passes
        // r.remaining().
        if (size > r.remaining() - used) return false;
        used += size;
    }
    sizes.push_back(r.remaining() - used);
    // Offsets count from the start of the payload, as r.position() does.
    size_t offset = r.position();
    for (uint64_t size : sizes) {
        block->frames.push_back({offset, size_t(size)});
        offset += size_t(size);
    }
    return true;
}

}  // namespace matroska
}  // namespace android
