// Opens a Matroska or WebM file. ReadSegment checks the EBML header, finds the Segment, reads the
// elements before the first cluster (SeekHead, Info, Tracks) and records where Cues, Tags,
// Attachments and Chapters lie. It then builds the sorted seek index from the Cues or, lacking
// them, from a scan of every cluster. That scan also counts frames and can derive a missing
// duration from the last cluster. FindGridAnchors records the first block time of each Opus and
// AAC track. All results go into the caller's Segment.
#define LOG_TAG "MatroskaSegment"
#include "matroska/MatroskaSegment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/ClusterWalker.h"
#include "matroska/Ebml.h"
#include "matroska/MatroskaBlock.h"
#include "matroska/MatroskaIds.h"

namespace android {
namespace matroska {

namespace {

// Headers are read into memory whole; real ones stay far below these.
constexpr uint64_t kMaxEbmlHeaderBytes = 4096;
// Byte caps for elements read whole: Info (also used for the SeekHead), Tracks and Cues, plus the
// largest final block read to learn its length.
constexpr uint64_t kMaxInfoBytes = 1 << 20;
constexpr uint64_t kMaxTracksBytes = 16 << 20;
constexpr uint64_t kMaxCuesBytes = 64 << 20;
constexpr uint64_t kMaxLastBlockBytes = 1 << 20;
constexpr size_t kMaxTracks = 64;
// Elements before the first cluster: a handful in real files.
constexpr int kMaxHeadElements = 1024;
// About a week of one-second clusters.
constexpr size_t kMaxClusters = 1u << 20;
// One second per tick at most. ReadInfo ignores a zero or larger TimestampScale and keeps the
// Segment's existing value.
constexpr uint64_t kMaxTimestampScaleNs = 1000000000;

// Fails when the size is unknown, exceeds limit, or runs past end. Otherwise out is resized to the
// payload and filled.
bool ReadWhole(const sp<DataSource>& source, off64_t offset, const ElementHeader& h, off64_t end, uint64_t limit,
               std::vector<uint8_t>* out) {
    const off64_t payload = offset + h.headerSize;
    if (h.unknownSize() || h.size > limit || h.size > uint64_t(end - payload)) {
        ALOGW("element 0x%x of %llu bytes at %lld is not read", h.id, (unsigned long long)h.size, (long long)offset);
        return false;
    }
    out->resize(size_t(h.size));
    return source->readExactly(payload, out->data(), out->size());
}

// The EBML header must start at offset 0 and fit in 4 KiB. The last DocType found decides, and
// only matroska and webm pass. On success, *next is the offset just past the header, where the
// Segment must begin.
status_t ReadEbmlHeader(const sp<DataSource>& source, off64_t fileSize, off64_t* next, bool* webm) {
    ElementHeader h;
    std::vector<uint8_t> bytes;
    if (!ReadElementHeaderAt(source, 0, &h) || h.id != kIdEbml ||
        !ReadWhole(source, 0, h, fileSize, kMaxEbmlHeaderBytes, &bytes)) {
        return ERROR_MALFORMED;
    }
    std::string docType;
    ElementIterator it(ByteReader(bytes.data(), bytes.size()));
    while (it.next()) {
        if (it.id() == kIdDocType) docType = ReadString(it.payload());
    }
    if (docType != "matroska" && docType != "webm") {
        ALOGW("EBML document of type '%s'", docType.c_str());
        setRefusalReason("EBML document of type '%.32s' is not supported", docType.c_str());
        return ERROR_UNSUPPORTED;
    }
    *webm = docType == "webm";
    *next = off64_t(h.headerSize + h.size);
    return OK;
}

// The duration is converted only after the loop, so TimestampScale and Duration may come in either
// order. For example, Duration 5000.0 at a scale of 1,000,000 ns gives 5,000,000 us. Without a
// Duration the value stays -1, so durationUs keeps its earlier value.
void ReadInfo(const ByteReader& info, Segment* segment) {
    double duration = -1;
    ElementIterator it(info);
    while (it.next()) {
        uint64_t scale;
        if (it.id() == kIdTimestampScale && ReadUnsigned(it.payload(), &scale) && scale > 0 &&
            scale <= kMaxTimestampScaleNs) {
            segment->timestampScaleNs = scale;
        } else if (it.id() == kIdDuration) {
            ReadFloat(it.payload(), &duration);
        }
    }
    // Duration counts ticks of the scale, as a float.
    const double us = duration * double(segment->timestampScaleNs) / 1000.0;
    if (std::isfinite(us) && us > 0 && us < 1e15) segment->durationUs = int64_t(std::llround(us));
}

// Entries that the parser reports as unsupported are skipped, and any other parse error fails the
// file. Each kept track also stores its raw entry bytes. A repeated track number is malformed even
// when the 64-track cap would have dropped that track, because that check comes first.
status_t ReadTracks(const ByteReader& tracks, Segment* segment) {
    ElementIterator it(tracks);
    while (it.next()) {
        if (it.id() != kIdTrackEntry) continue;
        auto track = std::make_shared<Track>();
        const status_t err = ParseTrackEntry(it.payload(), track.get());
        if (err == ERROR_UNSUPPORTED) continue;
        if (err != OK) return err;
        const ByteReader& payload = it.payload();
        track->entry.assign(payload.current(), payload.current() + payload.remaining());
        for (const auto& other : segment->tracks) {
            if (other->number == track->number) {
                ALOGW("two tracks numbered %llu", (unsigned long long)track->number);
                return ERROR_MALFORMED;
            }
        }
        if (segment->tracks.size() == kMaxTracks) break;
        segment->tracks.push_back(track);
    }
    if (it.malformed()) {
        ALOGW("malformed track list");
        return ERROR_MALFORMED;
    }
    return OK;
}

// Where a SeekHead lists the Cues, Tags, Attachments and Chapters; offsets in
// the file, those past the segment left out.
void ReadSeekHead(const ByteReader& seekHead, Segment* segment, off64_t* cues) {
    // SeekPosition counts from the segment's data start. For an ID listed twice, the first
    // position is kept. ReadSegment later overrides Tags, Attachments and Chapters with any such
    // element it meets directly, and it prefers a Cues found directly.
    ElementIterator it(seekHead);
    while (it.next()) {
        if (it.id() != kIdSeek) continue;
        ElementIterator seek(it.payload());
        uint64_t id = 0, pos = 0;
        bool havePos = false;
        while (seek.next()) {
            if (seek.id() == kIdSeekId) ReadUnsigned(seek.payload(), &id);
            if (seek.id() == kIdSeekPosition) havePos = ReadUnsigned(seek.payload(), &pos);
        }
        if (!havePos || pos >= uint64_t(segment->end - segment->dataStart)) continue;
        const off64_t at = segment->dataStart + off64_t(pos);
        switch (id) {
            case kIdCues: if (*cues < 0) *cues = at; break;
            case kIdTags: if (segment->tags < 0) segment->tags = at; break;
            case kIdAttachments: if (segment->attachments < 0) segment->attachments = at; break;
            case kIdChapters: if (segment->chapters < 0) segment->chapters = at; break;
            default: break;
        }
    }
}

// From each CuePoint, only CueTime and the first CueTrackPositions that holds a cluster position
// are used. Points missing either, with a time above INT64_MAX, or with an offset at or past the
// segment length are dropped. entriesFromCues is set only when at least one entry survives.
void ReadCues(const ByteReader& cues, Segment* segment) {
    ElementIterator it(cues);
    while (it.next()) {
        if (it.id() != kIdCuePoint) continue;
        ElementIterator point(it.payload());
        uint64_t time = 0, cluster = 0;
        bool haveTime = false, haveCluster = false;
        while (point.next()) {
            if (point.id() == kIdCueTime) haveTime = ReadUnsigned(point.payload(), &time);
            if (point.id() != kIdCueTrackPositions || haveCluster) continue;
            ElementIterator positions(point.payload());
            while (positions.next()) {
                if (positions.id() == kIdCueClusterPosition) haveCluster = ReadUnsigned(positions.payload(), &cluster);
            }
        }
        if (!haveTime || !haveCluster || time > uint64_t(INT64_MAX) ||
            cluster >= uint64_t(segment->end - segment->dataStart)) {
            continue;
        }
        segment->entries.push_back({segment->ticksToUs(int64_t(time)), segment->dataStart + off64_t(cluster)});
    }
    segment->entriesFromCues = !segment->entries.empty();
}

// The end of the last block, for a segment that does not state its duration.
int64_t LastBlockEndUs(const sp<DataSource>& source, const Segment& segment, off64_t lastCluster) {
    // Walks every block from the last cluster to the segment's end and keeps the latest end time.
    // Returns -1 when no block belongs to a known track.
    ClusterWalker walker(source, segment.end);
    walker.seek(lastCluster);
    BlockRef block;
    int64_t endUs = -1;
    std::vector<uint8_t> bytes;
    while (walker.next(0, &block) == OK) {
        const Track* track = nullptr;
        for (const auto& t : segment.tracks) {
            if (t->number == block.track) track = t.get();
        }
        if (track == nullptr) continue;
        int64_t durationNs = 0;
        BlockFrames frames;
        // A stated block duration wins. Otherwise a block of up to 1 MiB is read and its frames'
        // durations are summed; a larger or unreadable block counts as zero length.
        if (block.durationTicks >= 0) {
            durationNs = segment.ticksToUs(block.durationTicks) * 1000;
        } else if (block.size <= kMaxLastBlockBytes) {
            bytes.resize(size_t(block.size));
            if (source->readExactly(block.offset, bytes.data(), bytes.size()) &&
                ParseBlock(ByteReader(bytes.data(), bytes.size()), &frames)) {
                for (const auto& f : frames.frames) durationNs += FrameDurationNs(*track, &bytes[f.offset], f.size);
            }
        }
        // Block times include the codec's delay (Matroska, CodecDelay).
        endUs = std::max(endUs, segment.ticksToUs(block.timeTicks) + (durationNs - int64_t(track->codecDelayNs)) / 1000);
    }
    return endUs;
}

// Every block of the clusters, by their headers: the entry points when
// there are no cues, each track's count of frames and sync frames, and the
// last cluster for the duration.
void ScanClusters(const sp<DataSource>& source, Segment* segment) {
    ClusterWalker walker(source, segment->end);
    walker.seek(segment->firstCluster);
    std::vector<int64_t> frames(segment->tracks.size()), syncs(segment->tracks.size());
    off64_t cluster = -1;
    size_t clusters = 0;
    BlockRef block;
    ClusterWalker::Position at;
    while (walker.next(0, &block, &at) == OK) {
        // The first block of each new cluster adds that cluster's start time and offset as an
        // entry point, unless the cues already built the index.
        if (block.cluster != cluster) {
            if (clusters == kMaxClusters) break;
            ++clusters;
            cluster = block.cluster;
            if (!segment->entriesFromCues) segment->entries.push_back({segment->ticksToUs(at.clusterTime), cluster});
        }
        for (size_t i = 0; i < segment->tracks.size(); ++i) {
            if (segment->tracks[i]->number != block.track) continue;
            frames[i] += block.frames;
            // Every frame of a non-video track counts as a sync frame; video frames count only in
            // keyframe blocks.
            if (!segment->tracks[i]->isVideo || block.keyframe) syncs[i] += block.frames;
        }
    }
    // Counts stopped at the cap would be partial, so none are stored in that case.
    if (clusters == kMaxClusters) {
        ALOGW("more than %zu clusters: the rest are not indexed", kMaxClusters);
    } else {
        for (size_t i = 0; i < segment->tracks.size(); ++i) {
            segment->tracks[i]->meta->setInt64(kKeySampleCount, frames[i]);
            segment->tracks[i]->meta->setInt64(kKeySyncSampleCount, syncs[i]);
        }
    }
    if (segment->durationUs < 0 && cluster >= 0) segment->durationUs = LastBlockEndUs(source, *segment, cluster);
}

// The first block of every Opus and AAC track, from the first clusters.
void FindGridAnchors(const sp<DataSource>& source, const Segment& segment) {
    // Counts the tracks still lacking an anchor so the walk can stop once every one is found. The
    // walk also stops after 1024 blocks, leaving any unfound track at INT64_MIN. Tracks are
    // changed through their shared pointers even though the Segment is const.
    size_t missing = 0;
    for (const auto& t : segment.tracks) missing += t->opus || t->aac ? 1 : 0;
    ClusterWalker walker(source, segment.end);
    walker.seek(segment.firstCluster);
    BlockRef block;
    for (int n = 0; missing > 0 && n < kMaxHeadElements && walker.next(0, &block) == OK; ++n) {
        for (const auto& t : segment.tracks) {
            if (t->number != block.track || !(t->opus || t->aac) || t->gridAnchorUs != INT64_MIN) continue;
            t->gridAnchorUs = segment.ticksToUs(block.timeTicks);
            --missing;
        }
    }
}

}  // namespace

int64_t Segment::blockUs(const Track& track, int64_t ticks) const {
    // Within a tick either way, and at least a millisecond, as writers round.
    const int64_t tickUs = int64_t(timestampScaleNs / 1000);
    // Example: a 1,000,000 ns scale gives a 1000 us tolerance, 100,000 ns still gives 1000 us, and
    // 10,000,000 ns gives 10,000 us.
    return OnFrameGrid(track, ticksToUs(ticks), std::max<int64_t>(tickUs, 1000));
}

// Clamps ticks to ±INT64_MAX/scale so ticks × scale cannot overflow, then converts nanoseconds to
// microseconds. For example, 1500 ticks at 1,000,000 ns give 1,500,000 us. The scale must be
// nonzero.
int64_t Segment::ticksToUs(int64_t ticks) const {
    const int64_t scale = int64_t(timestampScaleNs);
    const int64_t limit = std::numeric_limits<int64_t>::max() / scale;
    ticks = std::max(-limit, std::min(limit, ticks));
    return ticks * scale / 1000;
}

// Reading cues and clusters needs end, dataStart, firstCluster and the tracks, so the head loop
// must finish first. Returns ERROR_UNSUPPORTED for an unknown size, a foreign DocType or no usable
// track, and ERROR_MALFORMED for damaged structure.
status_t ReadSegment(const sp<DataSource>& source, Segment* segment) {
    off64_t fileSize = 0, pos = 0;
    if (source->getSize(&fileSize) != OK || fileSize <= 0) return ERROR_UNSUPPORTED;
    status_t err = ReadEbmlHeader(source, fileSize, &pos, &segment->webm);
    if (err != OK) return err;
    ElementHeader h;
    if (!ReadElementHeaderAt(source, pos, &h) || h.id != kIdSegment) {
        ALOGW("no segment after the EBML header");
        return ERROR_MALFORMED;
    }
    segment->dataStart = pos + h.headerSize;
    segment->end = h.unknownSize() || h.size > uint64_t(fileSize - segment->dataStart)
                       ? fileSize
                       : segment->dataStart + off64_t(h.size);
    std::vector<uint8_t> bytes;
    bool haveTracks = false;
    off64_t cuesAt = -1, cuesListed = -1;
    pos = segment->dataStart;
    // Reads at most 1024 head elements and stops at the first Cluster. An unreadable header, or an
    // element that overruns the segment, ends the loop without an error.
    for (int n = 0; n < kMaxHeadElements && pos < segment->end; ++n) {
        if (!ReadElementHeaderAt(source, pos, &h)) break;
        if (h.id == kIdCluster) {
            segment->firstCluster = pos;
            break;
        }
        if (h.unknownSize()) {
            ALOGW("element 0x%x of unknown size before the clusters", h.id);
            return ERROR_MALFORMED;
        }
        if (h.size > uint64_t(segment->end - pos - h.headerSize)) break;
        switch (h.id) {
            case kIdSeekHead:
                // An unreadable SeekHead is ignored, but an unreadable Info or a second Tracks
                // element fails the file.
                if (ReadWhole(source, pos, h, segment->end, kMaxInfoBytes, &bytes)) {
                    ReadSeekHead(ByteReader(bytes.data(), bytes.size()), segment, &cuesListed);
                }
                break;
            case kIdInfo:
                if (!ReadWhole(source, pos, h, segment->end, kMaxInfoBytes, &bytes)) return ERROR_MALFORMED;
                ReadInfo(ByteReader(bytes.data(), bytes.size()), segment);
                break;
            case kIdTracks:
                if (haveTracks || !ReadWhole(source, pos, h, segment->end, kMaxTracksBytes, &bytes)) return ERROR_MALFORMED;
                if ((err = ReadTracks(ByteReader(bytes.data(), bytes.size()), segment)) != OK) return err;
                haveTracks = true;
                break;
            case kIdCues: cuesAt = pos; break;
            case kIdTags: segment->tags = pos; break;
            case kIdAttachments: segment->attachments = pos; break;
            case kIdChapters: segment->chapters = pos; break;
            default: break;
        }
        pos += h.headerSize + off64_t(h.size);
    }
    if (segment->tracks.empty()) {
        ALOGW("no track this extractor can hand out");
        return ERROR_UNSUPPORTED;
    }
    // The Cues header is read again to confirm its ID before the whole payload is loaded.
    if (cuesAt < 0) cuesAt = cuesListed;
    if (cuesAt >= 0 && ReadElementHeaderAt(source, cuesAt, &h) && h.id == kIdCues &&
        ReadWhole(source, cuesAt, h, segment->end, kMaxCuesBytes, &bytes)) {
        ReadCues(ByteReader(bytes.data(), bytes.size()), segment);
    }
    if (segment->firstCluster < 0) segment->firstCluster = pos;
    FindGridAnchors(source, *segment);
    // The full scan runs only to build an index without cues or to find a missing duration. Files
    // that have both skip it and so store no sample counts.
    if (!segment->entriesFromCues || segment->durationUs < 0) ScanClusters(source, segment);
    // The sort is stable, so entries with equal times keep their file order.
    std::stable_sort(segment->entries.begin(), segment->entries.end(),
                     [](const EntryPoint& a, const EntryPoint& b) { return a.timeUs < b.timeUs; });
    if (segment->durationUs < 0) segment->durationUs = 0;
    return OK;
}

}  // namespace matroska
}  // namespace android
