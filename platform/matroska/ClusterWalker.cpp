// Walks a segment's clusters block by block from a DataSource, reading each element header through
// a 64 KiB read-ahead window that readAt refills from the requested offset whenever a read falls
// outside it. next keeps the walk's place in mAt: between clusters it steps over elements by their
// size, and inside a cluster it records the Timestamp and turns each SimpleBlock or BlockGroup of
// the wanted track into a BlockRef, leaving the frame bytes unread. Callers seek to a top-level
// element, then call next repeatedly; position and restore let them return to a block. clusterTime
// reads one cluster's timestamp without changing mAt.
#define LOG_TAG "ClusterWalker"
#include "matroska/ClusterWalker.h"

#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/MatroskaBlock.h"
#include "matroska/MatroskaIds.h"

namespace android {
namespace matroska {

namespace {

// Each refill reads up to this many bytes from the missed offset; a read wider than this skips the
// window altogether.
constexpr size_t kWindowBytes = 64 * 1024;
// A block group is read whole; real ones are a block and a few numbers.
constexpr uint64_t kMaxGroupBytes = 64 * 1024 * 1024;
// Cluster timestamps past this would overflow once scaled to microseconds.
constexpr uint64_t kMaxTicks = uint64_t(1) << 53;

// Frames in a block whose header `r` has just been read past.
uint32_t LacedFrames(const BlockFrames& header, ByteReader* r) {
    // Bits 1 and 2 of the flags hold the lacing mode; any lacing puts a frame count less one in
    // the byte right after the header, so a count byte of 3 gives 4 frames, and a laced block
    // whose count byte is missing counts as one frame.
    uint8_t countLessOne = 0;
    return (header.flags & 0x06) != 0 && r->u8(&countLessOne) ? countLessOne + 1u : 1u;
}

}  // namespace

// mWindowSize starts at 0, so the first read of any bytes refills the window.
ClusterWalker::ClusterWalker(const sp<DataSource>& source, off64_t segmentEnd)
    : mSource(source), mSegmentEnd(segmentEnd), mWindow(kWindowBytes) {}

// Clears every field, so the walk starts outside any cluster with clusterTime 0; the element at
// offset is then read as a top-level one, which a cluster header also is.
void ClusterWalker::seek(off64_t offset) {
    mAt = Position();
    mAt.pos = offset;
}

bool ClusterWalker::readAt(off64_t offset, void* data, size_t size) {
    // Negative offsets and reads wider than the window go straight to the source through
    // readExactly.
    if (offset < 0 || size > mWindow.size()) return mSource->readExactly(offset, data, size);
    // A miss refills starting at offset itself. For example, with the window holding 65536 bytes
    // from 0, a 12-byte read at 65530 ends past it, so the window is reloaded from 65530. A short
    // or failed source read shrinks mWindowSize, and a read that still does not fit fails.
    if (offset < mWindowStart || uint64_t(offset - mWindowStart) + size > mWindowSize) {
        const ssize_t n = mSource->readAt(offset, mWindow.data(), mWindow.size());
        mWindowStart = offset;
        mWindowSize = n > 0 ? size_t(n) : 0;
        if (size > mWindowSize) return false;
    }
    // Both branches above leave [offset, offset + size) inside the window.
    memcpy(data, mWindow.data() + (offset - mWindowStart), size);
    return true;
}

bool ClusterWalker::headerAt(off64_t offset, ElementHeader* header) {
    uint8_t bytes[12];
    // Reads at most 12 bytes, which covers a 4-byte ID and an 8-byte size, clipped to the segment
    // end so that no header is parsed from bytes past it.
    const size_t n = size_t(std::min<off64_t>(sizeof(bytes), mSegmentEnd - offset));
    if (offset >= mSegmentEnd || !readAt(offset, bytes, n)) return false;
    ByteReader r(bytes, n);
    return ReadElementHeader(&r, header);
}

// Sets *end to where the cluster's usable children stop. A known-size cluster is searched through
// at most 8 children. A cluster of unknown size, or one claiming more than the segment holds, runs
// to the segment end and is then cut at the first top-level element.
bool ClusterWalker::clusterTime(off64_t offset, int64_t* ticks, off64_t* end) {
    ElementHeader h;
    if (!headerAt(offset, &h) || h.id != kIdCluster) return false;
    off64_t pos = offset + h.headerSize;
    const bool unknown = h.unknownSize() || h.size > uint64_t(mSegmentEnd - pos);
    *end = unknown ? mSegmentEnd : pos + off64_t(h.size);
    bool found = false;
    // The timestamp comes first in practice; an unknown-size cluster is
    // walked to its end anyway.
    for (int children = 0; pos < *end && (unknown || children < 8); ++children) {
        ElementHeader c;
        if (!headerAt(pos, &c)) break;
        if (unknown && IsTopLevelId(c.id)) {
            *end = pos;
            break;
        }
        // A child of unknown size, or one overrunning the cluster, ends the search and cuts *end
        // at the child's own start.
        if (c.unknownSize() || c.size > uint64_t(*end - pos - c.headerSize)) {
            *end = std::min(*end, pos);
            break;
        }
        // Only the first Timestamp counts; one longer than 8 bytes is stepped over like any other
        // child.
        if (c.id == kIdTimestamp && !found && c.size <= 8) {
            uint8_t bytes[8];
            uint64_t value;
            // A Timestamp that cannot be read or exceeds kMaxTicks fails the whole call, even when
            // later children are intact.
            if (!readAt(pos + c.headerSize, bytes, size_t(c.size)) ||
                !ReadUnsigned(ByteReader(bytes, size_t(c.size)), &value) || value > kMaxTicks) {
                return false;
            }
            *ticks = int64_t(value);
            found = true;
        }
        pos += c.headerSize + off64_t(c.size);
    }
    // false leaves *ticks untouched.
    return found;
}

// Each pass handles one element and the loop returns at the first matching block. at is a
// reference, so every change lands in mAt. For example, at a cluster header one pass sets up the
// cluster fields and moves to its payload, the next reads the Timestamp, and the next a
// SimpleBlock.
status_t ClusterWalker::next(uint64_t track, BlockRef* block, Position* before) {
    for (;;) {
        Position& at = mAt;
        // Leaving a known-size cluster once pos reaches its end lets the following element be read
        // as top level.
        if (at.inCluster && at.pos >= at.clusterEnd) at.inCluster = false;
        ElementHeader h;
        // A header that cannot be read, as at a file cut mid-element, ends the stream.
        if (at.pos >= mSegmentEnd || !headerAt(at.pos, &h)) return ERROR_END_OF_STREAM;
        const off64_t payload = at.pos + h.headerSize;
        if (!at.inCluster) {
            if (h.id == kIdCluster) {
                at.inCluster = true;
                at.cluster = at.pos;
                at.clusterUnknownSize = h.unknownSize();
                // A size past the segment end is clamped, so clusterEnd never exceeds mSegmentEnd.
                at.clusterEnd = h.unknownSize() || h.size > uint64_t(mSegmentEnd - payload) ? mSegmentEnd
                                                                                              : payload + off64_t(h.size);
                // Reset so that blocks in a cluster without a Timestamp are timed from 0.
                at.clusterTime = 0;
                at.pos = payload;
                continue;
            }
            // Without a size, nothing after this element can be located.
            if (h.unknownSize()) {
                ALOGW("element 0x%x of unknown size at %lld ends the segment", h.id, (long long)at.pos);
                return ERROR_END_OF_STREAM;
            }
            if (h.size > uint64_t(mSegmentEnd - payload)) return ERROR_END_OF_STREAM;
            at.pos = payload + off64_t(h.size);
            continue;
        }
        // An unknown-size cluster ends where the next top-level element starts; continuing without
        // advancing pos parses that same element again as top level.
        if (at.clusterUnknownSize && IsTopLevelId(h.id)) {
            at.inCluster = false;
            continue;
        }
        if (h.unknownSize() || h.size > uint64_t(at.clusterEnd - payload)) {
            // A file cut short, or damage: nothing after it can be placed.
            ALOGW("element 0x%x at %lld runs past its cluster", h.id, (long long)at.pos);
            return ERROR_END_OF_STREAM;
        }
        // The state before this element, so that restoring it reads this block again.
        const Position here = at;
        const off64_t end = payload + off64_t(h.size);
        bool found = false;
        // A Timestamp over 8 bytes matches no branch and is stepped over by its size.
        if (h.id == kIdTimestamp && h.size <= 8) {
            uint8_t bytes[8];
            uint64_t value;
            // Unlike the search in clusterTime, a bad timestamp here ends the walk instead of
            // timing later blocks from a stale value.
            if (!readAt(payload, bytes, size_t(h.size)) || !ReadUnsigned(ByteReader(bytes, size_t(h.size)), &value) ||
                value > kMaxTicks) {
                ALOGW("unusable cluster timestamp at %lld", (long long)at.pos);
                return ERROR_END_OF_STREAM;
            }
            at.clusterTime = int64_t(value);
        } else if (h.id == kIdSimpleBlock) {
            uint8_t bytes[12];
            BlockFrames header;
            // At most 12 bytes: an 8-byte track vint, 2 time bytes, the flags and the lace count
            // byte.
            const size_t n = size_t(std::min<uint64_t>(sizeof(bytes), h.size));
            ByteReader r(bytes, n);
            // An unreadable SimpleBlock is logged and skipped, and the walk goes on.
            if (!readAt(payload, bytes, n) || !ParseBlockHeader(&r, &header)) {
                ALOGW("unreadable block at %lld", (long long)at.pos);
            } else if (track == 0 || header.track == track) {
                *block = BlockRef();
                block->track = header.track;
                // relativeTime is a signed 16-bit value, so a block may lie up to 32768 ticks
                // before its cluster's time.
                block->timeTicks = at.clusterTime + header.relativeTime;
                block->keyframe = (header.flags & 0x80) != 0;
                block->offset = payload;
                // The size covers the whole payload, header included; the frames are split later
                // by ParseBlock.
                block->size = h.size;
                block->frames = LacedFrames(header, &r);
                found = true;
            }
        } else if (h.id == kIdBlockGroup) {
            const status_t err = readGroup(h, track, block, &found);
            if (err != OK) return err;
        }
        // pos moves past the element before returning, so the next call continues after this
        // block.
        at.pos = end;
        if (found) {
            block->cluster = at.cluster;
            if (before != nullptr) *before = here;
            return OK;
        }
    }
}

// Parses the BlockGroup whose header is at mAt.pos, so it must run before next advances pos. At
// most the first 12 bytes of each child go through the window. A later child of the same kind
// overwrites an earlier one. The loop stops at the first child that is unreadable or overruns the
// group, keeping what was read before it.
status_t ClusterWalker::readGroup(const ElementHeader& h, uint64_t track, BlockRef* block, bool* found) {
    // An oversized group is treated as holding no block; next still steps past it.
    if (h.size > kMaxGroupBytes) {
        ALOGW("block group of %llu bytes skipped", (unsigned long long)h.size);
        return OK;
    }
    const off64_t payload = mAt.pos + h.headerSize;
    // The group's other children follow the block; only its header is read
    // here, the frames later by whoever wants them.
    off64_t pos = payload;
    const off64_t end = payload + off64_t(h.size);
    BlockRef ref;
    bool haveBlock = false, referenced = false;
    while (pos < end) {
        ElementHeader c;
        // headerAt also fails past the segment end, which ends the loop.
        if (!headerAt(pos, &c) || c.unknownSize() || c.size > uint64_t(end - pos - c.headerSize)) break;
        const off64_t data = pos + c.headerSize;
        uint8_t bytes[12];
        const size_t n = size_t(std::min<uint64_t>(sizeof(bytes), c.size));
        if (!readAt(data, bytes, n)) break;
        ByteReader r(bytes, n);
        switch (c.id) {
            case kIdBlock: {
                BlockFrames header;
                if (!ParseBlockHeader(&r, &header)) break;
                ref.track = header.track;
                ref.timeTicks = mAt.clusterTime + header.relativeTime;
                ref.offset = data;
                ref.size = c.size;
                ref.frames = LacedFrames(header, &r);
                haveBlock = true;
                break;
            }
            case kIdBlockDuration: {
                uint64_t v;
                // A duration over 8 bytes or above kMaxTicks is ignored, leaving durationTicks at
                // -1.
                if (c.size <= 8 && ReadUnsigned(r, &v) && v <= kMaxTicks) ref.durationTicks = int64_t(v);
                break;
            }
            // Any ReferenceBlock, whatever its value, marks the block as not a keyframe.
            case kIdReferenceBlock: referenced = true; break;
            case kIdDiscardPadding: {
                int64_t v;
                // Signed nanoseconds, sign-extended by ReadSigned from the payload's width.
                if (c.size <= 8 && ReadSigned(r, &v)) ref.discardPaddingNs = v;
                break;
            }
            default: break;
        }
        pos = data + off64_t(c.size);
    }
    // A group without a Block, or of another track, leaves *block untouched.
    if (haveBlock && (track == 0 || ref.track == track)) {
        ref.keyframe = !referenced;
        *block = ref;
        *found = true;
    }
    return OK;
}

}  // namespace matroska
}  // namespace android
