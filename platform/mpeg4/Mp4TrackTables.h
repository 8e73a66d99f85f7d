#ifndef MP4_TRACK_TABLES_H_
#define MP4_TRACK_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg4/Mp4TrackTiming.h"

namespace android {

class Mp4BoxWriter;
class MetaData;

// Bytes of a frame of uncompressed audio carried from a QuickTime-style
// track (which stores a sample per frame); 0 for any other format.
uint32_t Mp4PcmFrameBytes(const MetaData& format);

// What is kept of every sample written to the media data, compactly: sizes
// (4 bytes a sample), times as zig-zag varint deltas (a few bytes a
// sample), chunk offsets and lengths (one entry per chunk) and the sync
// sample numbers. Nothing here grows with the bytes of the media.
//
// Uncompressed audio comes in groups of frames and is stored a sample per
// frame, as its format expects: a group is one entry here and as many
// samples in the boxes, whose sizes are then one value and whose times are
// runs, so what is kept grows with the groups and not with the frames.
class Mp4TrackTables {
public:
    // Before the first sample: entries are groups of frames of `frameBytes`.
    void packFrames(uint32_t frameBytes) { mFrameBytes = frameBytes; }
    uint32_t frameBytes() const { return mFrameBytes; }
    // Narrows a group to its whole frames within the window it may be shown
    // in, [fromUs, untilUs) (untilUs < 0: no end) when `windowed`, else the
    // last one given; on the grid of `rate` ticks a second the track is
    // stored in, as its edit would show them. The times move with its first
    // frame. False when no frame is left. A first group that is not whole
    // frames ends the packing: the track is stored as its samples come.
    bool clipFrames(uint32_t rate, bool windowed, int64_t fromUs, int64_t untilUs, const uint8_t** data,
                    size_t* size, int64_t* dtsUs, int64_t* ptsUs);
    // Frames of each entry, for the timing; empty unless packed.
    std::vector<uint32_t> entryFrames() const;

    // A sample whose bytes begin at file offset `offset`. It opens a new
    // chunk unless `continuesChunk` (it directly follows this track's
    // previous sample in the file).
    void addSample(uint64_t offset, uint32_t size, int64_t dtsUs, int64_t ptsUs, bool sync,
                   bool continuesChunk);

    // The samples added from now on may be shown only within the window
    // (see Mp4ShowRun); a new run starts when it differs from the last.
    void setShowWindow(int64_t fromUs, int64_t untilUs);
    const std::vector<Mp4ShowRun>& showRuns() const { return mRuns; }

    size_t sampleCount() const { return mSizes.size(); }
    uint64_t totalBytes() const { return mTotalBytes; }

    // Decoding and presentation times in microseconds, in decoding order.
    void times(std::vector<int64_t>* dtsUs, std::vector<int64_t>* ptsUs) const;

    // The sample-table boxes that do not depend on the time scale.
    void writeSyncSamples(Mp4BoxWriter& w) const;   // stss, omitted when all are sync
    void writeSampleSizes(Mp4BoxWriter& w) const;   // stsz
    void writeChunks(Mp4BoxWriter& w) const;        // stsc, then stco or co64

private:
    static void putVarint(std::vector<uint8_t>* out, int64_t value);

    std::vector<uint32_t> mSizes;
    std::vector<uint8_t> mTimeLog;  // per sample: dts - previous dts, pts - dts
    int64_t mLastDtsUs = 0;
    std::vector<uint32_t> mSyncSamples;  // 1-based
    std::vector<uint64_t> mChunkOffsets;
    std::vector<uint32_t> mChunkSamples;
    uint64_t mTotalBytes = 0;
    std::vector<Mp4ShowRun> mRuns;
    uint32_t mFrameBytes = 0;
    bool mClipping = false;
    int64_t mClipFromUs = 0;
    int64_t mClipUntilUs = -1;
};

}  // namespace android

#endif
