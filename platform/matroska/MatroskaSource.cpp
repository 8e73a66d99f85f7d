// Turns one track's blocks into MediaBuffers for the codec layer. seekTo picks a ClusterWalker
// position from the segment's entry points and findSyncs. readNext then pulls the track's blocks
// from that position and splits each through readBlock into mPending. frameTimes, decodingTimeUs
// and makeFrame give each frame its times and its output bytes. The walker, mPending and the seek
// marks (mTargetTimeUs, mLacedSeekUs, mLastDecodingUs) are the state these calls share; onStart
// and seekTo reset them before the next read.
#define LOG_TAG "MatroskaSource"
#include "matroska/MatroskaSource.h"

#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/FLACCrc.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/MatroskaBlock.h"
#include "media/OpusPacket.h"
#include "mpeg4/MPEG4Source.h"
#include "mpeg4/NalLengthConverter.h"

namespace android {

using matroska::BlockRef;
using matroska::ClusterWalker;
using matroska::Track;

namespace {

// One frame of video is a few megabytes at most.
constexpr uint64_t kMaxBlockBytes = 64 * 1024 * 1024;
// Entry points tried before the one at the seek time, each step twice as far back.
constexpr int kMaxStepsBack = 8;
// Frames looked ahead for a decoding time; B-frame pyramids reorder fewer.
constexpr int kReorderLookahead = 8;

}  // namespace

MatroskaSource::MatroskaSource(const sp<DataSource>& source, const std::shared_ptr<const matroska::Segment>& segment,
                               const std::shared_ptr<const matroska::Track>& track)
    : TrackSource(track->meta), mSource(source), mSegment(segment), mTrack(track), mWalker(source, segment->end) {}

// Buffers still queued from a laced block belong to this source and are released here.
MatroskaSource::~MatroskaSource() { releasePending(); }

// Queued frames from before the stop are dropped, and reading restarts at the first cluster.
// Clearing mLastDecodingUs lets decoding times start low again.
status_t MatroskaSource::onStart() {
    releasePending();
    mWalker.seek(mSegment->firstCluster);
    mTargetTimeUs = -1;
    mLacedSeekUs = -1;
    mLastDecodingUs = INT64_MIN;
    return OK;
}

void MatroskaSource::onStop() { releasePending(); }

void MatroskaSource::releasePending() {
    for (MediaBuffer* b : mPending) b->release();
    mPending.clear();
}

// The last block at or before timeUs ends up in `before`, because each one overwrites the slot;
// the walk stops at the first block after it, stored in `after`. Video counts only keyframes,
// while every audio block is a sync point. Slots a walk does not reach keep what an earlier call
// put there.
void MatroskaSource::findSyncs(off64_t from, int64_t timeUs, Candidate* before, Candidate* after) {
    mWalker.seek(from);
    BlockRef block;
    ClusterWalker::Position at;
    while (mWalker.next(mTrack->number, &block, &at) == OK) {
        if (mTrack->isVideo && !block.keyframe) continue;
        const int64_t t = mSegment->blockUs(*mTrack, block.timeTicks);
        Candidate* slot = t <= timeUs ? before : after;
        slot->found = true;
        slot->timeUs = t;
        slot->at = at;
        if (t > timeUs) return;
    }
}

status_t MatroskaSource::seekTo(int64_t timeUs, SeekMode mode) {
    releasePending();
    mLacedSeekUs = -1;
    mLastDecodingUs = INT64_MIN;
    mTargetTimeUs = mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? timeUs : -1;
    const auto& entries = mSegment->entries;
    // upper_bound finds the first entry later than timeUs, so one less is the entry at or before
    // it; a time before every entry uses entry 0.
    size_t entry = std::upper_bound(entries.begin(), entries.end(), timeUs,
                                    [](int64_t t, const matroska::EntryPoint& e) { return t < e.timeUs; }) -
                   entries.begin();
    entry = entry > 0 ? entry - 1 : 0;
    Candidate before, after;
    // When no sync frame at or before the time turns up, each retry moves back 1, 2, 4, … entries.
    // From entry 20 that is 19, 17, 13, 5 and then 0. The eighth step reads from the first
    // cluster.
    for (int step = 0;; ++step) {
        const bool fromStart = entries.empty() || step == kMaxStepsBack;
        findSyncs(fromStart ? mSegment->firstCluster : entries[entry].cluster, timeUs, &before, &after);
        if (before.found || fromStart || entry == 0) break;
        const size_t back = size_t(1) << step;
        entry = entry > back ? entry - back : 0;
    }
    const SeekMode rule = mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC
                                                                        : mode;
    const Candidate* chosen = nullptr;
    // With both neighbours found, SeekPrefersLater decides, with SEEK_CLOSEST treated as
    // SEEK_PREVIOUS_SYNC. A frame only before the time is refused by SEEK_NEXT_SYNC unless it
    // falls exactly on it.
    if (before.found && after.found) {
        chosen = SeekPrefersLater(timeUs, before.timeUs, after.timeUs, rule) ? &after : &before;
    } else if (after.found) {
        chosen = &after;
    } else if (before.found && (mode != MediaTrack::ReadOptions::SEEK_NEXT_SYNC || before.timeUs == timeUs)) {
        chosen = &before;
    }
    if (chosen == nullptr) {
        mWalker.seek(mSegment->end);  // nothing to play from there
    } else {
        mWalker.restore(chosen->at);
        // Audio frames laced into one block each start where the time may fall.
        if (!mTrack->isVideo && mode != MediaTrack::ReadOptions::SEEK_NEXT_SYNC) mLacedSeekUs = timeUs;
    }
    return OK;
}

// Refills mPending one block at a time until a block yields frames. A read or parse error ends the
// read with that error. Only the first buffer after a SEEK_CLOSEST seek carries kKeyTargetTime.
status_t MatroskaSource::readNext(MediaBufferBase** buffer) {
    while (mPending.empty()) {
        BlockRef block;
        status_t err = mWalker.next(mTrack->number, &block);
        if (err != OK) return err;
        err = readBlock(block);
        if (err != OK) return err;
    }
    MediaBuffer* out = mPending.front();
    mPending.pop_front();
    if (mTargetTimeUs >= 0) {
        out->meta_data().setInt64(kKeyTargetTime, mTargetTimeUs);
        mTargetTimeUs = -1;
    }
    *buffer = out;
    return OK;
}

status_t MatroskaSource::readBlock(const BlockRef& block) {
    if (block.size > kMaxBlockBytes) {
        ALOGW("block of %llu bytes at %lld", (unsigned long long)block.size, (long long)block.offset);
        return ERROR_MALFORMED;
    }
    // mBlock is reused from block to block, and frames point into it until they are copied by
    // makeFrame.
    mBlock.resize(size_t(block.size));
    if (!mSource->readExactly(block.offset, mBlock.data(), mBlock.size())) return ERROR_IO;
    matroska::BlockFrames frames;
    if (!matroska::ParseBlock(ByteReader(mBlock.data(), mBlock.size()), &frames)) {
        ALOGW("block with damaged lacing at %lld skipped", (long long)block.offset);
        return MPEG4Source::kErrorCorruptNal;
    }
    const Track& track = *mTrack;
    const std::vector<int64_t> times = frameTimes(block, frames);
    for (size_t i = 0; i < frames.frames.size(); ++i) {
        const uint8_t* data = mBlock.data() + frames.frames[i].offset;
        const size_t size = frames.frames[i].size;
        const int64_t timeUs = times[i];
        // times[i + 1] is frame i's end. A frame that ends at or before the seek time is skipped,
        // but the block's last frame is always kept. With frames at 0, 20 and 40 ms and a seek to
        // 25 ms, output starts with the frame at 20.
        if (times[i + 1] <= mLacedSeekUs && i + 1 < frames.frames.size()) continue;
        // A .flac trim gives each frame fresh checksums, so damage must be caught here.
        if (track.flac && (size < 2 || FLACCrc16(data, size - 2) != ((data[size - 2] << 8) | data[size - 1]))) {
            ALOGW("damaged FLAC frame in the block at %lld", (long long)block.offset);
            // Frames of this block already queued are dropped, so a failed block hands out none of
            // its frames.
            releasePending();
            return MPEG4Source::kErrorCorruptNal;
        }
        MediaBuffer* frame = makeFrame(data, size, timeUs, !track.isVideo || block.keyframe);
        if (frame == nullptr) {
            releasePending();
            return mCorruptFrame ? MPEG4Source::kErrorCorruptNal : NO_MEMORY;
        }
        if (track.isVideo) frame->meta_data().setInt64(kKeyDecodingTime, decodingTimeUs(timeUs));
        // The padding is cut from the end of the block's last frame.
        if (track.opus && block.discardPaddingNs > 0 && i + 1 == frames.frames.size()) {
            const int64_t samples = OpusPacketSamples(data, size);
            // Converts nanoseconds to samples at 48 kHz; 6.5 ms gives 312 samples. The cap at 2^40
            // keeps the product from overflowing.
            const int64_t padding = std::min<int64_t>(block.discardPaddingNs, int64_t(1) << 40) * 48 / 1000000;
            frame->meta_data().setInt32(kKeyValidSamples, int32_t(std::max<int64_t>(0, samples - padding)));
        }
        mPending.push_back(frame);
    }
    // The seek time applies only to the first block read after the seek.
    mLacedSeekUs = -1;
    return OK;
}

// Matroska stores presentation times only. The smallest of them among this
// frame and the next few rises and never passes a frame's own time, as a
// decoding time must: what follows it is shown no earlier.
int64_t MatroskaSource::decodingTimeUs(int64_t timeUs) {
    // Reads up to kReorderLookahead blocks ahead and then puts the walker back, so readNext's
    // position is unchanged. With presentation times 0, 100, 33 and 66, the frame at 100 gets 33.
    // mLastDecodingUs keeps the results from ever falling.
    const ClusterWalker::Position here = mWalker.position();
    int64_t decodingUs = timeUs;
    BlockRef next;
    for (int k = 0; k < kReorderLookahead && mWalker.next(mTrack->number, &next) == OK; ++k) {
        decodingUs = std::min(decodingUs, mSegment->ticksToUs(next.timeTicks));
    }
    mWalker.restore(here);
    mLastDecodingUs = std::max(mLastDecodingUs, decodingUs);
    return mLastDecodingUs;
}

std::vector<int64_t> MatroskaSource::frameTimes(const BlockRef& block, const matroska::BlockFrames& frames) {
    // The returned vector has one entry more than there are frames. The first entry is the block's
    // time and each later one adds a frame's duration, truncated to microseconds.
    const int64_t startUs = mSegment->blockUs(*mTrack, block.timeTicks);
    std::vector<int64_t> times(1, startUs);
    bool known = true;
    int64_t offsetNs = 0;
    for (const auto& f : frames.frames) {
        const int64_t ns = matroska::FrameDurationNs(*mTrack, mBlock.data() + f.offset, f.size);
        known = known && ns > 0;
        offsetNs += ns;
        times.push_back(startUs + offsetNs / 1000);
    }
    if (known || frames.frames.size() < 2) return times;
    // Frames of no fixed length (Vorbis) laced together: spread over the
    // time up to the track's next block, so that times still rise.
    const ClusterWalker::Position here = mWalker.position();
    BlockRef next;
    int64_t spanUs = 0;
    // A block starting at 1000 us, followed by the next block at 1060 us and holding 3 frames,
    // gets 1000, 1020, 1040 and 1060. Without a next block the span is 0, so all the frames share
    // the block's time.
    if (mWalker.next(mTrack->number, &next) == OK) spanUs = std::max<int64_t>(0, mSegment->ticksToUs(next.timeTicks) - startUs);
    mWalker.restore(here);
    const int64_t n = int64_t(frames.frames.size());
    for (int64_t i = 0; i <= n; ++i) times[size_t(i)] = startUs + spanUs * i / n;
    return times;
}

MediaBuffer* MatroskaSource::makeFrame(const uint8_t* data, size_t size, int64_t timeUs, bool sync) {
    // The flag tells readBlock whether a null return came from bad data rather than a failed
    // allocation.
    mCorruptFrame = false;
    const Track& track = *mTrack;
    size_t outSize = size;
    // Finds the output size once every length prefix is replaced by a start code. A NAL length
    // that runs past the frame fails here, before anything is allocated.
    if (track.nalLengthSize > 0 && !mpeg4::AnnexBSize(data, size, track.nalLengthSize, &outSize)) {
        ALOGW("frame at %lld us with a NAL unit past its end", (long long)timeUs);
        mCorruptFrame = true;
        return nullptr;
    }
    if (track.pcmSwapBytes > 0 && size % track.pcmSwapBytes != 0) {
        mCorruptFrame = true;
        return nullptr;
    }
    // The length-prefixed bytes are copied unchanged when keepsNalLengths accepts this prefix
    // size.
    const bool toAnnexB = track.nalLengthSize > 0 && !keepsNalLengths(track.nalLengthSize);
    MediaBuffer* buffer = NewSampleBuffer(toAnnexB ? outSize : size, timeUs);
    if (buffer == nullptr) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(buffer->data());
    if (toAnnexB) {
        mpeg4::ToAnnexB(data, size, track.nalLengthSize, out);
    } else if (track.pcmSwapBytes > 0) {
        const size_t n = track.pcmSwapBytes;
        // Reverses the bytes of each sample, so a 3-byte 01 02 03 becomes 03 02 01. The size check
        // above guarantees that no sample is cut short.
        for (size_t i = 0; i < size; i += n) std::reverse_copy(data + i, data + i + n, out + i);
    } else if (size > 0) {
        memcpy(out, data, size);
    }
    if (!sync) buffer->meta_data().setInt32(kKeyIsSyncFrame, 0);
    return buffer;
}

}  // namespace android
