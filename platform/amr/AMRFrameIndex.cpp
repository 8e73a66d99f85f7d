#define LOG_TAG "AMRExtractor"
#include "amr/AMRFrameIndex.h"

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "amr/AMRFrames.h"

namespace android {

namespace {

// Past damage, the frames count again from where this many headers in a row
// are well formed; a chance match in speech bits is that unlikely.
constexpr size_t kResyncFrames = 4;
constexpr size_t kLookahead = kResyncFrames * kAMRMaxFrameSize;

// Whether frames follow one another from `p` for kResyncFrames headers, each
// with its padding bits clear (RFC 4867 section 5.3), or up to the end of
// the file.
bool FramesFollow(bool isWide, const uint8_t* p, size_t avail, bool atEnd) {
    for (size_t k = 0; k < kResyncFrames; ++k) {
        if (avail == 0) return atEnd && k > 0;
        const size_t size = AMRFrameSize(isWide, *p);
        if ((*p & 0x83) != 0 || size == 0 || size > avail) return false;
        p += size;
        avail -= size;
    }
    return true;
}

}  // namespace

AMRFrameIndex::AMRFrameIndex(bool isWide, off64_t firstFrame)
    : mIsWide(isWide),
      mFirstFrame(firstFrame),
      mFrameCount(0),
      mFrameBytes(0),
      mDurationFrames(0),
      mDamageBytes(0),
      mEndStatus(ERROR_END_OF_STREAM) {}

status_t AMRFrameIndex::build(const sp<DataSource>& source) {
    std::vector<uint8_t> block(64 * 1024);
    off64_t blockStart = mFirstFrame;
    size_t blockLength = 0;
    off64_t offset = mFirstFrame;
    bool eof = false;        // the block reaches the end of the file
    bool searching = false;  // passing over damage
    for (;;) {
        // Keep the next frames (headers and bodies) inside the block.
        if (!eof && offset + static_cast<off64_t>(kLookahead) > blockStart + static_cast<off64_t>(blockLength)) {
            const ssize_t n = source->readAt(offset, block.data(), block.size());
            if (n < 0) return static_cast<status_t>(n);
            blockStart = offset;
            blockLength = static_cast<size_t>(n);
            eof = blockLength < block.size();
        }
        const size_t at = static_cast<size_t>(offset - blockStart);
        if (at >= blockLength) break;  // end of the file
        const uint8_t* p = block.data() + at;
        const size_t avail = blockLength - at;
        const size_t size = AMRFrameSize(mIsWide, *p);
        if (size == 0 || (searching && !FramesFollow(mIsWide, p, avail, eof))) {
            if (mEndStatus == ERROR_END_OF_STREAM) {
                ALOGW("damaged frame header 0x%02x at %lld", *p, (long long)offset);
                mEndStatus = ERROR_MALFORMED;
            }
            searching = true;
            ++mDamageBytes;
            ++offset;
            continue;
        }
        searching = false;
        if (size > avail) {
            ALOGW("last frame is truncated");
            break;
        }
        ++mDurationFrames;
        // Frames past damage count for the duration only: reading stops at
        // the damage, so that it is reported rather than skipped.
        if (mEndStatus == ERROR_END_OF_STREAM) {
            if (mFrameCount % kStride == 0) mOffsets.push_back(offset);
            ++mFrameCount;
            mFrameBytes += size;
        }
        offset += static_cast<off64_t>(size);
    }
    // Damaged bytes held at least this many frames.
    const size_t largest = mIsWide ? kAMRMaxFrameSize : 32;
    mDurationFrames += (mDamageBytes + largest - 1) / largest;
    return OK;
}

status_t AMRFrameIndex::offsetOf(const sp<DataSource>& source, uint64_t index, off64_t* offset) const {
    if (index >= mFrameCount) return ERROR_OUT_OF_RANGE;
    off64_t at = mOffsets[index / kStride];
    uint64_t skip = index % kStride;
    if (skip == 0) {
        *offset = at;
        return OK;
    }
    uint8_t block[kStride * kAMRMaxFrameSize];
    const ssize_t n = source->readAt(at, block, sizeof(block));
    if (n < 0) return static_cast<status_t>(n);
    size_t pos = 0;
    for (; skip > 0; --skip) {
        if (pos >= static_cast<size_t>(n)) return ERROR_MALFORMED;  // the file changed under us
        const size_t size = AMRFrameSize(mIsWide, block[pos]);
        if (size == 0) return ERROR_MALFORMED;
        pos += size;
    }
    *offset = at + static_cast<off64_t>(pos);
    return OK;
}

}  // namespace android
