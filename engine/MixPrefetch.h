#ifndef ENGINE_MIX_PREFETCH_H
#define ENGINE_MIX_PREFETCH_H

#include <functional>
#include <memory>
#include <thread>

#include "MixHandOff.h"
#include "MixPcm.h"
#include "engine/Job.h"

namespace mediaeditor::engine {

// Work done on the reading thread to every chunk before it is queued (a
// rate conversion, say), so that it overlaps with the mixing too.
class PcmStage {
public:
    virtual ~PcmStage() = default;
    // The layout of what process() and drain() give.
    virtual const PcmLayout& layout() const = 0;
    virtual void process(PcmChunk* chunk) = 0;
    // After the last chunk: what the stage still holds; false when nothing.
    virtual bool drain(PcmChunk* chunk) = 0;
};

// Reads (and decodes) a PcmReader's chunks on a thread of its own, a few
// chunks ahead of the mixer, so reading, mixing, encoding and writing
// overlap. The queue is bounded, so memory does not grow with the length.
// With `loop`, the audio starts again from the beginning at its end, for as
// long as chunks are taken.
class PrefetchedPcm {
public:
    using Opener = std::function<std::unique_ptr<PcmReader>()>;
    // Makes the stage for the reader's layout; called once, before reading.
    using StageMaker = std::function<std::unique_ptr<PcmStage>(const PcmLayout&)>;
    PrefetchedPcm(const Opener& open, bool loop, const StageMaker& makeStage = nullptr);
    ~PrefetchedPcm();
    PrefetchedPcm(const PrefetchedPcm&) = delete;
    PrefetchedPcm& operator=(const PrefetchedPcm&) = delete;

    // After the stage, when there is one; format() stays the reader's.
    const PcmLayout& layout() const { return mLayout; }
    const android::sp<android::AMessage>& format() const { return mFormat; }
    bool decoded() const { return mDecoded; }
    int64_t durationUs() const { return mDurationUs; }
    // The next chunk; false at the end. An error of the reading thread is
    // raised here.
    bool next(PcmChunk* chunk);
    // Stops reading; what the first pass through the audio showed of damage.
    const ReadCoverage& finish();

private:
    void run();
    bool push(PcmChunk&& chunk);

    const Opener mOpen;
    const bool mLoop;
    std::unique_ptr<PcmReader> mReader;
    std::unique_ptr<PcmStage> mStage;
    PcmLayout mLayout;
    android::sp<android::AMessage> mFormat;
    bool mDecoded = false;
    int64_t mDurationUs = -1;

    HandOff<PcmChunk> mQueue;
    // Of the first pass, once it ended; the reading thread's until joined.
    ReadCoverage mCoverage;
    bool mHaveCoverage = false;
    std::thread mThread;
};

}  // namespace mediaeditor::engine

#endif
