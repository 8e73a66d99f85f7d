#ifndef MATROSKA_SOURCE_H_
#define MATROSKA_SOURCE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <media/stagefright/DataSource.h>

#include "extractor/TrackSource.h"
#include "matroska/ClusterWalker.h"
#include "matroska/MatroskaBlock.h"
#include "matroska/MatroskaSegment.h"

namespace android {

// The frames of one Matroska track in file order, laced blocks split into
// their frames; video frames get a decoding time too. AVC and HEVC frames are handed out with start codes, as the
// decoders here take them; big-endian PCM as little-endian.
class MatroskaSource : public TrackSource {
public:
    MatroskaSource(const sp<DataSource>& source, const std::shared_ptr<const matroska::Segment>& segment,
                   const std::shared_ptr<const matroska::Track>& track);

protected:
    ~MatroskaSource() override;

    status_t onStart() override;
    void onStop() override;
    // From the entry point at or before the time, a bounded walk finds the
    // sync frames around it; without one there, earlier entry points are
    // tried. SEEK_CLOSEST starts at the sync frame before and marks the
    // first buffer with kKeyTargetTime.
    status_t seekTo(int64_t timeUs, SeekMode mode) override;
    status_t readNext(MediaBufferBase** buffer) override;

private:
    struct Candidate {
        bool found = false;
        int64_t timeUs = 0;
        matroska::ClusterWalker::Position at;
    };
    void findSyncs(off64_t from, int64_t timeUs, Candidate* before, Candidate* after);
    status_t readBlock(const matroska::BlockRef& block);
    // Each frame's start, and the end of the last.
    std::vector<int64_t> frameTimes(const matroska::BlockRef& block, const matroska::BlockFrames& frames);
    int64_t decodingTimeUs(int64_t timeUs);
    MediaBuffer* makeFrame(const uint8_t* data, size_t size, int64_t timeUs, bool sync);
    void releasePending();

    const sp<DataSource> mSource;
    const std::shared_ptr<const matroska::Segment> mSegment;
    const std::shared_ptr<const matroska::Track> mTrack;
    matroska::ClusterWalker mWalker;
    std::deque<MediaBuffer*> mPending;  // the rest of a laced block
    std::vector<uint8_t> mBlock;
    int64_t mTargetTimeUs = -1;
    int64_t mLacedSeekUs = -1;  // the seek time, for the first block after it
    int64_t mLastDecodingUs = INT64_MIN;
    bool mCorruptFrame = false;
};

}  // namespace android

#endif
