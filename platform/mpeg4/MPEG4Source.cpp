// Serves one track's samples in edit-list play order. A SampleCursor walks the shared SampleTable,
// and mSegment names the edit segment in play; readNext moves to the next segment's first sample
// whenever the cursor passes the current segment's end. Seeks use a single numbering of sync
// samples across all segments, kept as prefix sums in mSyncBase, and binary-search their
// presentation times. Each read is checked against the file size, read through the data source,
// and rewritten from length-prefixed NAL units to start codes when the track needs it;
// uncompressed audio is gathered into multi-frame buffers by takePcmGroup.
#define LOG_TAG "MPEG4Source"
#include "mpeg4/MPEG4Source.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "mpeg4/NalLengthConverter.h"

namespace android {

using mpeg4::SampleInfo;

MPEG4Source::MPEG4Source(const sp<DataSource>& source, const std::shared_ptr<const mpeg4::Track>& track,
                         off64_t fileSize)
    : TrackSource(track->meta), mDataSource(source), mTrack(track), mFileSize(fileSize), mCursor(track->table) {
    const mpeg4::SampleTable& table = track->table;
    mSyncBase.reserve(track->segments.size() + 1);
    mSyncBase.push_back(0);
    for (const mpeg4::Segment& seg : track->segments) {
        // mSyncBase[i] counts the sync samples of the segments before i. For segments holding 3
        // and 5 sync samples it becomes {0, 3, 8}, and syncCount() reads 8 from the back, so the
        // vector always has at least one entry.
        mSyncBase.push_back(mSyncBase.back() + table.syncPositionFrom(seg.end) - table.syncPositionFrom(seg.begin));
    }
}

status_t MPEG4Source::onStart() {
    // With no segments the cursor still seeks to 0, but readNext ends at once because mSegment is
    // not below segments.size().
    startSegment(0, mTrack->segments.empty() ? 0 : mTrack->segments[0].begin);
    mTargetTimeUs = -1;
    return OK;
}

void MPEG4Source::startSegment(size_t segment, uint32_t sample) {
    mSegment = segment;
    mCursor.seek(sample);
}

void MPEG4Source::syncAt(uint64_t position, size_t* segment, uint32_t* sample) const {
    // upper_bound finds the first base above position, and the one before it is the segment
    // holding it: with {0, 3, 8}, position 4 lands in segment 1 as its second sync sample. A
    // segment without sync samples repeats a base, and upper_bound passes over it to the last
    // equal one. position must be below syncCount(), or s points past the last segment.
    const size_t s = static_cast<size_t>(std::upper_bound(mSyncBase.begin(), mSyncBase.end(), position) -
                                         mSyncBase.begin()) - 1;
    const mpeg4::SampleTable& table = mTrack->table;
    *segment = s;
    *sample = table.syncSample(static_cast<uint32_t>(table.syncPositionFrom(mTrack->segments[s].begin) +
                                                     (position - mSyncBase[s])));
}

int64_t MPEG4Source::syncTimeUs(uint64_t position) const {
    size_t segment;
    uint32_t sample;
    syncAt(position, &segment, &sample);
    mpeg4::SampleCursor probe(mTrack->table);
    probe.seek(sample);
    // A segment's sync sample may be presented before the segment starts,
    // while an earlier one still shows: reading from it serves only the
    // times its segment shows.
    const mpeg4::Segment& seg = mTrack->segments[segment];
    const int64_t t = std::max(mTrack->presentationUs(probe.info(), seg), seg.startUs);
    // A negative endUs leaves the segment open-ended, so only the lower bound applies.
    return seg.endUs >= 0 ? std::min(t, seg.endUs) : t;
}

// Sync samples are taken to be presented in decoding order, which holds for
// the closed groups of pictures that encoders write, and segments one after
// another.
status_t MPEG4Source::seekTo(int64_t timeUs, SeekMode mode) {
    const uint64_t syncs = syncCount();
    // Any mode other than SEEK_CLOSEST also clears a target left by an earlier seek.
    mTargetTimeUs = mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? timeUs : -1;
    // The first sync sample presented after the time.
    uint64_t after = 0, hi = syncs;
    // The search leaves after as the number of sync positions presented at or before timeUs, which
    // relies on their times rising with position.
    while (after < hi) {
        const uint64_t mid = after + (hi - after) / 2;
        if (syncTimeUs(mid) <= timeUs) {
            after = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Stays 0 when even the first sync sample is presented after the time, or when there are none.
    uint64_t chosen = 0;
    // Every sync sample is at or before the time, so the last one is taken; under SEEK_NEXT_SYNC,
    // a last one strictly before the time means nothing follows.
    if (after == syncs && syncs > 0) {
        chosen = syncs - 1;
        if (mode == MediaTrack::ReadOptions::SEEK_NEXT_SYNC && syncTimeUs(chosen) < timeUs) {
            // Putting mSegment past the last segment makes the next readNext return
            // ERROR_END_OF_STREAM.
            startSegment(mTrack->segments.size(), 0);  // nothing at or after the time
            return OK;
        }
    } else if (after > 0) {
        // SEEK_CLOSEST picks between the two neighbouring sync samples by the previous-sync rule.
        const SeekMode rule = mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC
                                                                            : mode;
        chosen = SeekPrefersLater(timeUs, syncTimeUs(after - 1), syncTimeUs(after), rule) ? after : after - 1;
    }
    if (syncs == 0) {
        // A track without sync samples starts over from its first sample.
        startSegment(0, mTrack->segments.empty() ? 0 : mTrack->segments[0].begin);
        return OK;
    }
    size_t segment;
    uint32_t sample;
    syncAt(chosen, &segment, &sample);
    startSegment(segment, sample);
    return OK;
}

status_t MPEG4Source::readNext(MediaBufferBase** buffer) {
    const std::vector<mpeg4::Segment>& segments = mTrack->segments;
    // Skips ended segments, empty ones included, re-seeking to each next segment's begin, since a
    // segment may start anywhere in the table rather than where the last one stopped.
    while (mSegment < segments.size() && mCursor.index() >= segments[mSegment].end) {
        if (++mSegment < segments.size()) mCursor.seek(segments[mSegment].begin);
    }
    if (mSegment >= segments.size() || !mCursor.valid()) return ERROR_END_OF_STREAM;
    const mpeg4::Segment& segment = segments[mSegment];
    // The sample is used up whatever happens, so a bad one is skipped by the
    // next read.
    SampleInfo sample = mCursor.info();
    uint32_t frames = 0, delta = 0;
    if (mTrack->pcmFrameBytes != 0) {
        // The duration is taken before takePcmGroup moves the cursor past the group.
        delta = mCursor.delta();
        frames = takePcmGroup(segment, &sample);
    } else {
        mCursor.advance();
    }
    MediaBuffer* out = nullptr;
    const status_t err = readSample(sample, mTrack->presentationUs(sample, segment), &out);
    if (err != OK) return err;

    MetaDataBase& meta = out->meta_data();
    if (frames > 0) {
        SampleInfo end = sample;
        // Example: 4410 frames of delta 1 in a 44100 timescale end 4410 ticks later; both ends go
        // through decodingUs, so the duration is the difference of the same conversion that stamps
        // decoding times.
        end.dts += static_cast<int64_t>(uint64_t(frames) * delta);
        meta.setInt64(kKeyDuration, mTrack->decodingUs(end, segment) - mTrack->decodingUs(sample, segment));
    }
    meta.setInt64(kKeyDecodingTime, mTrack->decodingUs(sample, segment));
    meta.setInt32(kKeyIsSyncFrame, sample.sync ? 1 : 0);
    meta.setInt64(kKeySegmentFromUs, segment.startUs);
    if (segment.endUs >= 0) meta.setInt64(kKeySegmentUntilUs, segment.endUs);
    // The target goes only on the first buffer read after a seek.
    if (mTargetTimeUs >= 0) {
        meta.setInt64(kKeyTargetTime, mTargetTimeUs);
        mTargetTimeUs = -1;
    }
    *buffer = out;
    return OK;
}

uint32_t MPEG4Source::takePcmGroup(const mpeg4::Segment& segment, SampleInfo* group) {
    const uint32_t frameBytes = mTrack->pcmFrameBytes;
    const uint32_t delta = mCursor.delta();
    uint32_t cap = mTrack->pcmGroupFrames;
    // Frames past the end of a file cut short fail on their own.
    if (group->offset < uint64_t(mFileSize)) {
        // Example: a 1000-byte file, a group at offset 900 and 4-byte frames allow at most 25
        // frames.
        cap = static_cast<uint32_t>(std::min<uint64_t>(cap, (uint64_t(mFileSize) - group->offset) / frameBytes));
    }
    // At least one frame is taken even when less than a whole frame remains, so the cursor always
    // moves on and readSample reports the short frame.
    cap = std::max<uint32_t>(cap, 1);
    uint32_t frames = 0;
    while (frames < cap && mCursor.valid() && mCursor.index() < segment.end) {
        const SampleInfo& s = mCursor.info();
        // A later sample joins only if it continues the group byte for byte and tick for tick,
        // with the same duration and composition offset; the first frame always joins.
        if (frames > 0 && (s.offset != group->offset + uint64_t(frames) * frameBytes ||
                           s.dts != group->dts + int64_t(frames) * delta || mCursor.delta() != delta ||
                           s.ctsOffset != group->ctsOffset)) {
            break;
        }
        // uniformRun lets a whole run of alike, adjacent frames be taken in one step, bounded by
        // the cap and by the segment's end.
        const uint32_t run = std::min({mCursor.uniformRun(), cap - frames, segment.end - mCursor.index()});
        mCursor.advanceBy(run);
        frames += run;
    }
    group->size = frames * frameBytes;
    // Each PCM frame decodes on its own, so every group is marked sync.
    group->sync = true;
    return frames;
}

status_t MPEG4Source::readSample(const SampleInfo& sample, int64_t timeUs, MediaBuffer** buffer) {
    // Two comparisons keep offset + size from overflowing.
    if (sample.offset > uint64_t(mFileSize) || sample.size > uint64_t(mFileSize) - sample.offset) {
        ALOGW("sample at %llu (%u bytes) lies past the end of the file", (unsigned long long)sample.offset,
              sample.size);
        return ERROR_MALFORMED;
    }
    status_t err = OK;
    MediaBuffer* out = mDataSource->readBuffer(static_cast<off64_t>(sample.offset), sample.size, &err);
    if (out == nullptr) {
        ALOGW("cannot read a sample of %u bytes at %llu (%d)", sample.size, (unsigned long long)sample.offset, err);
        return err;
    }
    out->meta_data().setInt64(kKeyTime, timeUs);
    const size_t lengthSize = mTrack->nalLengthSize;
    if (lengthSize == 0) {
        *buffer = out;
        return OK;
    }
    uint8_t* raw = static_cast<uint8_t*>(out->data());
    size_t annexBSize;
    // AnnexBSize checks every length prefix against the sample's bytes and gives the size once
    // prefixes become start codes.
    if (!mpeg4::AnnexBSize(raw, sample.size, lengthSize, &annexBSize)) {
        ALOGW("NAL unit length overruns a %u-byte sample", sample.size);
        out->release();
        // The cursor has already passed this sample, so the caller's next read goes on to the
        // following one.
        return kErrorCorruptNal;
    }
    if (keepsNalLengths(lengthSize)) {
        *buffer = out;
        return OK;
    }
    if (lengthSize == 4) {
        // A 4-byte prefix turns into a start code in place.
        mpeg4::ToAnnexB(raw, sample.size, lengthSize, raw);
        *buffer = out;
        return OK;
    }
    // Shorter prefixes grow the sample, which is rebuilt in a buffer of its own.
    MediaBuffer* grown = NewSampleBuffer(annexBSize, timeUs);
    if (grown == nullptr) {
        out->release();
        return NO_MEMORY;
    }
    mpeg4::ToAnnexB(raw, sample.size, lengthSize, static_cast<uint8_t*>(grown->data()));
    // raw points into out, so out is released only after the conversion has read from it.
    out->release();
    *buffer = grown;
    return OK;
}

}  // namespace android
