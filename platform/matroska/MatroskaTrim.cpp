#define LOG_TAG "MatroskaTrim"
#include <media/stagefright/MatroskaTrim.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <deque>
#include <limits>
#include <memory>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/ClusterWalker.h"
#include "matroska/MatroskaBlock.h"
#include "matroska/MatroskaCopyHeaders.h"
#include "matroska/MatroskaIds.h"
#include "matroska/MatroskaSegment.h"
#include "matroska/MatroskaWriter.h"

namespace android {

using namespace matroska;

namespace {

constexpr int64_t kOpusPrerollNs = 80000000;
constexpr uint64_t kMaxBlockBytes = 64 << 20;
// What may wait in memory until every track has reached the start: a
// keyframe far before it brings all the frames in between.
constexpr size_t kMaxHeldBytes = 256u << 20;
// Frames shown after the end that a later frame may still refer to.
constexpr size_t kMaxReorder = 16;
// Clusters looked back through for the keyframe before the start.
constexpr int kMaxLookBack = 256;

// A frame, or a laced block kept whole when its frames' lengths are not known.
struct Unit {
    size_t track = 0;  // in the copy's order
    int64_t ns = 0;    // shown from, on the source's time line (codec delay taken off)
    int64_t durationNs = 0;  // 0 unknown
    bool keyframe = true;
    uint8_t lacing = 0;
    int64_t discardNs = 0;
    Bytes data;
};

struct TrackCopy {
    std::shared_ptr<const Track> track;
    bool opus = false;
    int lead = 0;  // whole frames before the one that holds the start, and after the end
    std::deque<Unit> before;  // audio starting before the start
    std::vector<Unit> after;  // video shown past the end, kept if an earlier one follows
    bool started = false, closed = false;
    int64_t delayNs = 0;  // the copy's CodecDelay
    uint32_t delaySamples = 0;
    int64_t periodNs = 0;  // the smallest step between frames, for the last one's length
    int64_t previousNs = std::numeric_limits<int64_t>::max();
};

class Trim {
public:
    Trim(const sp<DataSource>& source, const MatroskaTrimRequest& request, ByteSink* sink, std::string* why)
        : mSource(source), mRequest(request), mWriter(sink), mWhy(why) {}

    status_t run(size_t* blocks);

private:
    status_t open();
    bool findStartKeyframe();
    off64_t walkStart() const;
    status_t take(const BlockRef& ref, size_t track);
    void offer(Unit&& unit);
    void emit(Unit&& unit);
    void flushBefore(TrackCopy& t);
    status_t release();
    status_t put(const Unit& unit);
    bool allStarted() const;
    status_t fail(status_t err, const std::string& why) {
        *mWhy = why;
        return err;
    }

    const sp<DataSource> mSource;
    const MatroskaTrimRequest& mRequest;
    MatroskaWriter mWriter;
    std::string* mWhy;
    Segment mSegment;
    std::vector<TrackCopy> mTracks;
    int64_t mStartNs = 0, mEndNs = std::numeric_limits<int64_t>::max();
    int mVideo = -1;  // the track whose keyframes start clusters
    int64_t mKeyNs = -1;
    bool mOriginKnown = false;
    int64_t mOriginNs = 0;
    std::vector<Unit> mHeld;
    size_t mHeldBytes = 0;
    size_t mBlocks = 0;
    size_t mSkipped = 0;  // damaged blocks stepped over
    std::vector<uint8_t> mBlock;
};

status_t Trim::open() {
    uint8_t magic[4];
    if (!mSource->readExactly(0, magic, sizeof magic) ||
        (uint32_t(magic[0]) << 24 | magic[1] << 16 | magic[2] << 8 | magic[3]) != kIdEbml) {
        return fail(ERROR_UNSUPPORTED, "not Matroska/WebM");
    }
    status_t err = ReadSegment(mSource, &mSegment);
    if (err != OK) return fail(err == ERROR_UNSUPPORTED ? err : ERROR_MALFORMED, "not a usable Matroska/WebM file");
    std::vector<size_t> chosen = mRequest.tracks;
    if (chosen.empty()) {
        for (size_t i = 0; i < mSegment.tracks.size(); ++i) chosen.push_back(i);
    }
    for (size_t index : chosen) {
        if (index >= mSegment.tracks.size()) return fail(BAD_INDEX, "no track " + std::to_string(index));
        TrackCopy t;
        t.track = mSegment.tracks[index];
        const std::string codec = EntryCodecId(t.track->entry);
        if (mRequest.webm && !WebmCodec(codec)) {
            return fail(BAD_VALUE, "track " + std::to_string(index) + " (" + codec +
                                       ") cannot go into WebM output, which holds VP8, VP9, AV1, Opus and Vorbis; "
                                       "write .mkv instead");
        }
        t.opus = t.track->opus;
        // A lapped transform's frame is complete only with its neighbours.
        t.lead = t.track->aac || codec == "A_VORBIS" ? 1 : 0;
        t.delayNs = int64_t(t.track->codecDelayNs);
        t.delaySamples = uint32_t(std::min<uint64_t>((t.track->codecDelayNs * 48 + 500000) / 1000000, 65535));
        if (t.track->isVideo && mVideo < 0) mVideo = int(mTracks.size());
        mTracks.push_back(std::move(t));
    }
    mStartNs = mRequest.startUs * 1000;
    if (mRequest.endUs >= 0) mEndNs = mRequest.endUs * 1000;
    // A little slack at the end: durations in containers are rounded.
    char seconds[32];
    snprintf(seconds, sizeof seconds, " (%.3f s)", double(mSegment.durationUs) / 1e6);
    if (mSegment.durationUs > 0 && mRequest.startUs >= mSegment.durationUs) {
        return fail(ERROR_OUT_OF_RANGE, std::string("--start lies past the end") + seconds);
    }
    if (mSegment.durationUs > 0 && mRequest.endUs > mSegment.durationUs + 1000) {
        return fail(ERROR_OUT_OF_RANGE,
                    std::string("--end lies past the end") + seconds + "; leave it out to keep everything to the end");
    }
    return OK;
}

// The reference video's last keyframe at or before the start, looked for
// from the entry point before the start backwards; else its first keyframe.
bool Trim::findStartKeyframe() {
    const uint64_t number = mTracks[size_t(mVideo)].track->number;
    const auto& entries = mSegment.entries;
    const int64_t startUs = mRequest.startUs;
    int last = int(std::upper_bound(entries.begin(), entries.end(), startUs,
                                    [](int64_t us, const EntryPoint& e) { return us < e.timeUs; }) -
                   entries.begin()) - 1;
    int64_t firstAfterNs = -1;
    for (int i = std::max(last, 0), n = 0; n < kMaxLookBack; --i, ++n) {
        ClusterWalker walker(mSource, mSegment.end);
        walker.seek(i >= 0 && !entries.empty() ? entries[size_t(i)].cluster : mSegment.firstCluster);
        BlockRef block;
        while (walker.next(number, &block) == OK) {
            const int64_t ns = mSegment.ticksToUs(block.timeTicks) * 1000;
            if (ns > mStartNs) {
                if (block.keyframe && firstAfterNs < 0) firstAfterNs = ns;
                if (mKeyNs >= 0 || firstAfterNs >= 0) break;
                continue;
            }
            if (block.keyframe) mKeyNs = ns;
        }
        if (mKeyNs >= 0) return true;
        if (i <= 0) break;
    }
    mKeyNs = firstAfterNs;
    return mKeyNs >= 0;
}

// Audio lies near the video of the same time; a second's margin before the
// earliest time needed covers how far muxers let them drift apart.
off64_t Trim::walkStart() const {
    int64_t needNs = mStartNs - kOpusPrerollNs - 1000000000;
    if (mKeyNs >= 0) needNs = std::min(needNs, mKeyNs);
    off64_t at = mSegment.firstCluster;
    for (const EntryPoint& e : mSegment.entries) {
        if (e.timeUs * 1000 > needNs) break;
        at = e.cluster;
    }
    return at;
}

bool Trim::allStarted() const {
    for (const TrackCopy& t : mTracks) {
        if (!t.started && !t.closed) return false;
    }
    return true;
}

status_t Trim::take(const BlockRef& ref, size_t index) {
    TrackCopy& t = mTracks[index];
    if (ref.size > kMaxBlockBytes) {
        return fail(ERROR_MALFORMED, "damaged: a block of " + std::to_string(ref.size) + " bytes");
    }
    mBlock.resize(size_t(ref.size));
    if (!mSource->readExactly(ref.offset, mBlock.data(), mBlock.size())) return fail(ERROR_IO, "cannot read a block");
    BlockFrames frames;
    ByteReader header(mBlock.data(), mBlock.size());
    if (!ParseBlockHeader(&header, &frames) || !ParseBlock(ByteReader(mBlock.data(), mBlock.size()), &frames)) {
        if (!mRequest.salvage) return fail(ERROR_MALFORMED, "damaged block at byte " + std::to_string(ref.offset));
        ++mSkipped;
        return OK;
    }
    const int64_t blockNs = mSegment.blockUs(*t.track, ref.timeTicks) * 1000 - int64_t(t.track->codecDelayNs);
    std::vector<int64_t> durations;
    bool known = true;
    for (const auto& f : frames.frames) {
        durations.push_back(FrameDurationNs(*t.track, mBlock.data() + f.offset, f.size));
        known = known && durations.back() > 0;
    }
    const int64_t groupNs = ref.durationTicks >= 0 ? mSegment.ticksToUs(ref.durationTicks) * 1000 : 0;
    if (!known && frames.frames.size() > 1) {
        Unit u;
        u.track = index;
        u.ns = blockNs;
        u.durationNs = groupNs;
        u.keyframe = ref.keyframe;
        u.lacing = (frames.flags >> 1) & 3;
        u.discardNs = ref.discardPaddingNs;
        const size_t lacingAt = size_t(header.current() - mBlock.data());
        u.data.assign(mBlock.begin() + lacingAt, mBlock.end());
        offer(std::move(u));
        return OK;
    }
    int64_t ns = blockNs;
    for (size_t i = 0; i < frames.frames.size(); ++i) {
        Unit u;
        u.track = index;
        u.ns = ns;
        u.durationNs = durations[i] > 0 ? durations[i] : groupNs;
        u.keyframe = ref.keyframe;
        if (i + 1 == frames.frames.size()) u.discardNs = ref.discardPaddingNs;
        const uint8_t* data = mBlock.data() + frames.frames[i].offset;
        u.data.assign(data, data + frames.frames[i].size);
        ns += durations[i];
        offer(std::move(u));
    }
    return OK;
}

// Decides, frame by frame in file order, what of a track the copy holds.
void Trim::offer(Unit&& u) {
    TrackCopy& t = mTracks[u.track];
    if (t.closed) return;
    if (t.track->isVideo) {
        if (!t.started) {
            // The reference starts at its keyframe; another video track at its first one after it.
            const bool first = int(u.track) == mVideo ? u.ns == mKeyNs : u.ns >= mKeyNs;
            if (!u.keyframe || !first) return;
            t.started = true;
        }
        // Leading pictures of an open GOP refer to frames before the keyframe.
        if (u.ns < mKeyNs) return;
        if (u.ns >= mEndNs) {
            if (u.keyframe || t.after.size() == kMaxReorder) {
                t.after.clear();
                t.closed = true;
            } else {
                t.after.push_back(std::move(u));
            }
            return;
        }
        for (Unit& a : t.after) emit(std::move(a));
        t.after.clear();
        emit(std::move(u));
        return;
    }
    if (!t.started && u.ns < mStartNs) {
        t.before.push_back(std::move(u));
        // Opus keeps the frames of its pre-roll, other codecs their lead.
        while (t.before.size() > 1 && (t.opus ? t.before[1].ns <= mStartNs - kOpusPrerollNs
                                               : t.before.size() > size_t(t.lead) + 1)) {
            t.before.pop_front();
        }
        return;
    }
    if (!t.started) flushBefore(t);
    if (u.ns >= mEndNs && t.lead-- <= 0) {
        t.closed = true;
        return;
    }
    emit(std::move(u));
}

void Trim::flushBefore(TrackCopy& t) {
    t.started = true;
    if (t.before.empty()) return;
    if (t.opus) {
        const int64_t samples = ((mStartNs - t.before.front().ns) * 48 + 500000) / 1000000;
        t.delaySamples = uint32_t(std::min<int64_t>(std::max<int64_t>(samples, 0), 65535));
        t.delayNs = (int64_t(t.delaySamples) * 1000000000 + 24000) / 48000;
    }
    for (Unit& u : t.before) emit(std::move(u));
    t.before.clear();
}

void Trim::emit(Unit&& u) {
    TrackCopy& t = mTracks[u.track];
    // Frames come in decoding order; a step forward between neighbours is
    // at least one frame's length.
    if (u.ns > t.previousNs && (t.periodNs == 0 || u.ns - t.previousNs < t.periodNs)) t.periodNs = u.ns - t.previousNs;
    t.previousNs = u.ns;
    if (t.opus && u.durationNs > 0 && u.ns + u.durationNs > mEndNs) {
        u.discardNs = std::max(u.discardNs, std::min(u.durationNs, u.ns + u.durationNs - mEndNs));
    }
    mHeldBytes += u.data.size();
    mHeld.push_back(std::move(u));
}

status_t Trim::put(const Unit& u) {
    const TrackCopy& t = mTracks[u.track];
    WriterBlock b;
    b.track = t.track->number;
    b.timeNs = u.ns - mOriginNs + t.delayNs;
    b.keyframe = u.keyframe;
    b.lacing = u.lacing;
    b.data = u.data.data();
    b.size = u.data.size();
    b.discardPaddingNs = u.discardNs;
    // Audio frames of unknown length (Vorbis) end, as far as can be told, where they start.
    const int64_t length = u.durationNs > 0 ? u.durationNs : t.track->isVideo ? t.periodNs : 0;
    if (length > 0) b.endNs = u.ns + length - std::max<int64_t>(0, u.discardNs) - mOriginNs;
    ++mBlocks;
    return mWriter.write(b);
}

// Once every track has reached the start, the time line is known: the
// earliest first shown sample becomes 0, and the header can be written.
status_t Trim::release() {
    if (!mOriginKnown) {
        mOriginKnown = true;
        int64_t origin = std::numeric_limits<int64_t>::max();
        std::vector<bool> seen(mTracks.size());
        for (const Unit& u : mHeld) {
            if (seen[u.track]) continue;
            seen[u.track] = true;
            const TrackCopy& t = mTracks[u.track];
            origin = std::min(origin, t.track->isVideo ? u.ns : u.ns + t.delayNs);
        }
        if (mHeld.empty()) return fail(ERROR_OUT_OF_RANGE, "nothing in the range");
        mOriginNs = origin;
        MatroskaWriter::Header header;
        header.webm = mRequest.webm;
        header.timestampScaleNs = mSegment.timestampScaleNs;
        for (const TrackCopy& t : mTracks) {
            header.trackEntries.push_back(t.opus ? OpusEntry(t.track->entry, t.delaySamples) : t.track->entry);
        }
        if (!CopiedElements(mSource, mSegment, mRequest.webm, mOriginNs, mEndNs, &header.copied)) {
            return fail(ERROR_MALFORMED, "damaged chapters, tags or attachments");
        }
        header.cueTrack = mVideo >= 0 ? mTracks[size_t(mVideo)].track->number : 0;
        status_t err = mWriter.start(header);
        if (err != OK) return err;
        // Interleaved by time, each track in its own (decoding) order: a
        // unit's key is the earliest time from it on in its track.
        std::vector<int64_t> keys(mHeld.size());
        std::vector<int64_t> earliest(mTracks.size(), std::numeric_limits<int64_t>::max());
        for (size_t i = mHeld.size(); i-- > 0;) {
            const Unit& u = mHeld[i];
            earliest[u.track] = std::min(earliest[u.track], u.ns + mTracks[u.track].delayNs);
            keys[i] = earliest[u.track];
        }
        std::vector<size_t> order(mHeld.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<Unit> sorted;
        sorted.reserve(mHeld.size());
        for (size_t i : order) sorted.push_back(std::move(mHeld[i]));
        mHeld.swap(sorted);
    }
    for (const Unit& u : mHeld) {
        const status_t err = put(u);
        if (err != OK) return err;
    }
    mHeld.clear();
    mHeldBytes = 0;
    return OK;
}

status_t Trim::run(size_t* blocks) {
    status_t err = open();
    if (err != OK) return err;
    if (mVideo >= 0 && !findStartKeyframe()) return fail(ERROR_OUT_OF_RANGE, "no video keyframe from --start on");
    if (mVideo >= 0 && mRequest.keyframe) mStartNs = mKeyNs;
    ClusterWalker walker(mSource, mSegment.end);
    walker.seek(walkStart());
    BlockRef ref;
    size_t remaining = mTracks.size();
    while (remaining > 0 && (err = walker.next(0, &ref)) == OK) {
        size_t index = mTracks.size();
        for (size_t i = 0; i < mTracks.size(); ++i) {
            if (mTracks[i].track->number == ref.track && !mTracks[i].closed) index = i;
        }
        if (index == mTracks.size()) continue;
        if ((err = take(ref, index)) != OK) return err;
        if (mTracks[index].closed) --remaining;
        const int64_t doneUs = mSegment.ticksToUs(ref.timeTicks) - mRequest.startUs;
        const int64_t endUs = mRequest.endUs >= 0 ? mRequest.endUs : mSegment.durationUs;
        const double done = double(doneUs) / double(std::max<int64_t>(1, endUs - mRequest.startUs));
        if (mRequest.progress && !mRequest.progress(std::min(1.0, std::max(0.0, done)))) return -ECANCELED;
        if (!mOriginKnown && mHeldBytes > kMaxHeldBytes) {
            return fail(ERROR_MALFORMED, "too much lies between the keyframe and --start");
        }
        if ((mOriginKnown || allStarted()) && (err = release()) != OK) return err;
    }
    // A track that ended before the start keeps only a frame that holds it.
    for (TrackCopy& t : mTracks) {
        if (t.started || t.closed || t.before.empty()) continue;
        const Unit& last = t.before.back();
        if (last.durationNs > 0 && last.ns + last.durationNs > mStartNs) flushBefore(t);
    }
    if ((err = release()) != OK) return err;
    if ((err = mWriter.finish()) != OK) return err;
    *blocks = mBlocks;
    if (mSkipped > 0) *mWhy = "damaged: " + std::to_string(mSkipped) + " blocks left out";
    return OK;
}

}  // namespace

status_t TrimMatroska(const sp<DataSource>& source, const MatroskaTrimRequest& request, ByteSink* sink,
                      std::string* why, size_t* blocks) {
    why->clear();
    *blocks = 0;
    Trim trim(source, request, sink, why);
    return trim.run(blocks);
}

}  // namespace android
