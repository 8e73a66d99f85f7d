#include "MixPrefetch.h"

#include "JobError.h"

namespace mediaeditor::engine {

namespace {

// A few chunks of a second or so: enough to ride over a slow read.
constexpr size_t kMaxQueuedBytes = 4 << 20;
constexpr size_t kMaxQueuedChunks = 16;

}  // namespace

PrefetchedPcm::PrefetchedPcm(const Opener& open, bool loop, const StageMaker& makeStage)
    : mOpen(open), mLoop(loop), mQueue(kMaxQueuedChunks, kMaxQueuedBytes) {
    // The first opening is here, so that a file that cannot be mixed is
    // reported before any output exists.
    mReader = open();
    mLayout = mReader->layout();
    if (makeStage) {
        mStage = makeStage(mLayout);
        mLayout = mStage->layout();
    }
    mFormat = mReader->format();
    mDecoded = mReader->decoded();
    mDurationUs = mReader->durationUs();
    mThread = std::thread([this] { mQueue.produce([this] { run(); }); });
}

PrefetchedPcm::~PrefetchedPcm() { finish(); }

void PrefetchedPcm::run() {
    bool any = false;
    for (;;) {
        PcmChunk chunk;
        if (!mReader->next(&chunk)) {
            if (!mHaveCoverage) {
                mCoverage = mReader->coverage();
                mHaveCoverage = true;
            }
            // An input with nothing in it would loop for ever.
            if (!mLoop || !any || mQueue.closed()) break;
            mReader = mOpen();
            continue;
        }
        any = true;
        if (mStage != nullptr) mStage->process(&chunk);
        if (!push(std::move(chunk))) return;
    }
    PcmChunk rest;
    while (mStage != nullptr && mStage->drain(&rest) && push(std::move(rest))) rest = PcmChunk();
}

bool PrefetchedPcm::push(PcmChunk&& chunk) {
    const size_t bytes = chunk.bytes.size();
    return mQueue.push(std::move(chunk), bytes);
}

bool PrefetchedPcm::next(PcmChunk* chunk) { return mQueue.pop(chunk); }

const ReadCoverage& PrefetchedPcm::finish() {
    mQueue.close();
    if (mThread.joinable()) mThread.join();
    // Stopped before the end: what was read so far.
    if (!mHaveCoverage && mReader != nullptr) {
        mCoverage = mReader->coverage();
        mHaveCoverage = true;
    }
    return mCoverage;
}

}  // namespace mediaeditor::engine
