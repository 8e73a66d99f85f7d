#ifndef ENGINE_TRIM_WINDOW_H_
#define ENGINE_TRIM_WINDOW_H_

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>

#include "QNMediaExtractorWrapper.h"

namespace mediaeditor::engine {

// The show window last put on one track's buffers for the MP4 writer,
// which keeps a track's window until another is given: a buffer carries it
// only where it changes.
class ShownWindowMark {
public:
    // [fromUs, untilUs) on the buffer's meta ("shown-from-us", and
    // "shown-until-us" when `bounded`), unless it is the one put on last.
    // An empty buffer always gets it but does not count: the writer records
    // no empty sample, so a window first put there is put on the next one.
    void put(const android::sp<android::ABuffer>& buffer, int64_t fromUs, bool bounded, int64_t untilUs);

private:
    bool mAny = false;
    bool mBounded = false;
    int64_t mFromUs = 0;
    int64_t mUntilUs = 0;
};

// Which samples of one track a trim keeps, seen in decoding order.
//
// Start: a track is read from a sync sample at or before the start (audio
// that needs it from one frame earlier); samples stored before that sync
// sample are skipped. What is presented before the start is kept for
// decoding and hidden by the output's edit list.
//
// End: with reordered frames a sample presented before the end can be stored
// after one presented at or past it (B-frames after the P-frame they refer
// to). Every sample presented before the end is kept, and so are the samples
// stored between them, hidden by the edit list; those stored after the last
// one presented before the end are dropped. A sample decoded and presented at
// or past the end closes the track: decoding times only grow and no sample
// is presented before it is decoded.
class TrimWindow {
public:
    struct Sample {
        android::sp<android::ABuffer> buffer;
        int64_t timeUs;
        uint32_t flags;
    };
    enum class Step {
        kSkip,   // not needed: advance without reading
        kClose,  // nothing more of this track is needed
        kRead,   // read it and hand it to take()
    };

    TrimWindow() = default;
    // `firstSyncUs`: presentation time of the sync sample the track starts
    // from (LLONG_MIN to take every sample delivered); `endUs` < 0: no end.
    TrimWindow(int64_t firstSyncUs, int64_t endUs) : mFirstSyncUs(firstSyncUs), mEndUs(endUs) {}

    Step step(int64_t timeUs, const android::sp<android::MetaData>& meta);
    // Hands the samples to write now to `write`, in order; a sample past
    // the end is held until a later one shows it is needed, or dropped with
    // the track.
    template <typename Write>
    void take(const Sample& sample, Write&& write) {
        if (mEndUs >= 0 && sample.timeUs >= mEndUs) {
            mHeld.push_back(sample);
            // Bounded: past this many, the oldest is written (kept, hidden).
            if (mHeld.size() > kMaxHeld) write(popHeld());
            return;
        }
        mDeliveredUs = std::max(mDeliveredUs, sample.timeUs);
        while (!mHeld.empty()) write(popHeld());
        write(sample);
    }

    // The latest presentation time of a sample given out to be written and
    // presented before the end (LLONG_MIN when none was).
    int64_t deliveredUntilUs() const { return mDeliveredUs; }
    // True once a sample at or past the end was seen.
    bool reachedEnd() const { return mReachedEnd; }

    // Where the MP4 writer may show this track's samples on the output's
    // time line: within the trim, and within the piece of the source's edit
    // list a sample came from (its meta), so samples the source hides stay
    // hidden. `outputUs`: where `originUs` lies on the output's time line (a
    // cut's later ranges). Put on the buffer where it changes.
    void markShown(const android::sp<android::MetaData>& meta, int64_t originUs, int64_t endUs,
                   const android::sp<android::ABuffer>& buffer, int64_t outputUs = 0);

private:
    static constexpr size_t kMaxHeld = 64;

    Sample popHeld() {
        Sample s = std::move(mHeld.front());
        mHeld.pop_front();
        return s;
    }

    int64_t mFirstSyncUs = LLONG_MIN;
    int64_t mEndUs = -1;
    bool mStarted = false;
    bool mReachedEnd = false;
    int64_t mMaxLagUs = 0;  // how far a decoding time ran past its presentation
    int64_t mDeliveredUs = LLONG_MIN;
    std::deque<Sample> mHeld;
    ShownWindowMark mShown;
};

// The audio a decoder needs before the first sample it shows (one AAC frame,
// whose overlap the next frame completes); 0 for other tracks and outputs.
int64_t trimPrerollUs(const android::sp<android::AMessage>& format, const std::string& outFormat);

// Where the presentation of a trim starts: `startUs`, or with `fromSync` the
// earliest sync sample at or before it among `tracks`.
int64_t trimOrigin(android::qnmediaeditor::QNMediaExtractorWrapper& w, const std::vector<size_t>& tracks,
                   int64_t startUs, bool fromSync);

struct TrimTrack {
    size_t source;
    int64_t prerollUs;
    TrimWindow* window;
};
// Selects the tracks and positions the reading so that each track delivers
// from the first sample needed to show `originUs`, and sets up their windows.
// False when no track has anything there.
bool seekTrimStart(android::qnmediaeditor::QNMediaExtractorWrapper& w, const std::vector<TrimTrack>& tracks,
                   int64_t originUs, int64_t endUs);

// The writer stops a track's presentation at its duration: the end of the
// trim on the output's time line, or no bound without one.
void setTrimDuration(const android::sp<android::AMessage>& format, int64_t originUs, int64_t endUs);

}  // namespace mediaeditor::engine

#endif
