#ifndef MATROSKA_WRITER_H_
#define MATROSKA_WRITER_H_

#include <cstdint>
#include <vector>

#include <media/stagefright/ByteSink.h>
#include <utils/Errors.h>

#include "matroska/EbmlWriter.h"

namespace android {
namespace matroska {

// One block as the writer takes it.
struct WriterBlock {
    uint64_t track = 0;  // the number its TrackEntry gives
    int64_t timeNs = 0;  // its timestamp: codec delay included, never negative
    bool keyframe = true;
    uint8_t lacing = 0;  // the block header's lacing bits; `data` then starts with the lace sizes
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t discardPaddingNs = 0;  // positive: cut from the end; negative: from the start
    int64_t endNs = -1;  // where it stops being shown, for the segment's duration; -1 unknown
};

// Writes a Matroska or WebM file in one pass, every size known: the EBML
// header, a SeekHead, Info, the Tracks and the copied top-level elements,
// then Clusters and Cues; the segment's size, the SeekHead and the Duration
// are filled in by finish(). Clusters start at each keyframe of the cue track
// (one cue point each); without one, every few seconds (a cue point per
// cluster).
class MatroskaWriter {
public:
    struct Header {
        bool webm = false;
        uint64_t timestampScaleNs = 1000000;
        std::vector<Bytes> trackEntries;  // TrackEntry payloads
        Bytes copied;                     // whole top-level elements (Tags, Attachments...)
        uint64_t cueTrack = 0;            // 0: audio only
    };

    explicit MatroskaWriter(ByteSink* sink) : mSink(sink) {}

    status_t start(const Header& header);
    // Blocks in the order a reader takes them; status of the sink.
    status_t write(const WriterBlock& block);
    status_t finish();

    int64_t durationNs() const { return mEndNs; }

private:
    struct CuePoint {
        int64_t ticks;
        uint64_t track;
        int64_t cluster, relative;  // from the segment's payload, from the cluster's
    };
    status_t closeCluster();
    Bytes seekHead(int64_t cues) const;
    Bytes cues() const;
    int64_t ticks(int64_t ns) const;

    ByteSink* const mSink;
    Header mHeader;
    int64_t mSegmentSizeAt = 0, mSegmentStart = 0;
    int64_t mSeekHeadAt = 0, mDurationAt = 0;
    int64_t mInfoPos = 0, mTracksPos = 0, mCopiedPos = 0;
    Bytes mCluster;  // the open cluster's payload
    int64_t mClusterTicks = 0;
    std::vector<CuePoint> mCues;
    int64_t mEndNs = 0;
};

}  // namespace matroska
}  // namespace android

#endif
