#ifndef MATROSKA_CLUSTER_WALKER_H_
#define MATROSKA_CLUSTER_WALKER_H_

#include <cstdint>
#include <vector>

#include <media/stagefright/DataSource.h>
#include <utils/Errors.h>

#include "matroska/Ebml.h"

namespace android {
namespace matroska {

// Where a block lies and what its cluster and group say about it.
struct BlockRef {
    uint64_t track = 0;
    int64_t timeTicks = 0;  // of the timestamp scale
    bool keyframe = false;
    off64_t offset = 0;  // the Block payload: its header, then the frames
    uint64_t size = 0;
    uint32_t frames = 1;  // laced into the block
    int64_t durationTicks = -1;  // BlockDuration; -1 when the group has none
    int64_t discardPaddingNs = 0;
    off64_t cluster = 0;  // the cluster's element header
};

// Reads the blocks of a segment's clusters in file order, one element header
// at a time, with a small read-ahead window. Clusters of unknown size, as
// live recorders write them, end at the next top-level element. Any other
// element between clusters is stepped over by its size.
class ClusterWalker {
public:
    // The walk's place; copied to come back to a block.
    struct Position {
        off64_t pos = 0;
        bool inCluster = false;
        off64_t cluster = 0, clusterEnd = 0;
        bool clusterUnknownSize = false;
        int64_t clusterTime = 0;
    };

    ClusterWalker(const sp<DataSource>& source, off64_t segmentEnd);

    // From the element header at `offset` (a cluster or anything at the top
    // level of the segment).
    void seek(off64_t offset);
    const Position& position() const { return mAt; }
    void restore(const Position& at) { mAt = at; }

    // The next block, of `track` only unless it is 0. ERROR_END_OF_STREAM at
    // the end of the segment or of what could be read of it (a file cut short
    // ends at its last whole element); *before, if given, is the position
    // from which the walk reads this block again.
    status_t next(uint64_t track, BlockRef* block, Position* before = nullptr);

    // The cluster's Timestamp when the cluster at `offset` starts with one
    // among its first few children; used to index clusters without cues.
    bool clusterTime(off64_t offset, int64_t* ticks, off64_t* end);

    // Reads through the small window.
    bool readAt(off64_t offset, void* data, size_t size);
    bool headerAt(off64_t offset, ElementHeader* header);

private:
    status_t readGroup(const ElementHeader& h, uint64_t track, BlockRef* block, bool* found);

    const sp<DataSource> mSource;
    const off64_t mSegmentEnd;
    Position mAt;
    std::vector<uint8_t> mWindow;
    off64_t mWindowStart = 0;
    size_t mWindowSize = 0;
};

}  // namespace matroska
}  // namespace android

#endif
