// Writes a Matroska or WebM file in one forward pass onto a sink, then goes back and patches three
// fixed-width spots in place. start() lays out the EBML header, a Segment with an 8-byte size
// placeholder, a SeekHead, Info, Tracks and the caller's copied elements, and records the offsets
// it must revisit. write() packs blocks into an in-memory cluster, flushes that cluster whenever a
// new one must begin, and notes cue points. finish() appends the Cues, then rewrites the segment
// size, the SeekHead and the Duration, so the calls must come in that order and the sink must
// accept writes at earlier positions.
#define LOG_TAG "MatroskaWriter"
#include "matroska/MatroskaWriter.h"

#include <algorithm>

#include <log/log.h>

#include "matroska/Ebml.h"
#include "matroska/MatroskaIds.h"

namespace android {
namespace matroska {

namespace {

// Written as both MuxingApp and WritingApp in Info.
constexpr const char* kAppName = "qnedit";
// A cluster's blocks sit within 16 bits of ticks from its timestamp; audio
// alone gets a cluster every few seconds, and none grows past a few MB.
constexpr int64_t kAudioClusterNs = 5000000000;
// 4 << 20 is 4,194,304 bytes; write() checks it before adding a block, so a cluster can end up one
// block past this.
constexpr size_t kMaxClusterBytes = 4 << 20;

}  // namespace

// Rounds to the nearest tick: with a 1,000,000 ns scale, 1,499,999 ns gives 1 and 1,500,000 ns
// gives 2; write() clamps to zero first, so the truncation of negative division never comes into
// play there.
int64_t MatroskaWriter::ticks(int64_t ns) const {
    const int64_t scale = int64_t(mHeader.timestampScaleNs);
    return (ns + scale / 2) / scale;
}

status_t MatroskaWriter::start(const Header& header) {
    mHeader = header;
    Bytes ebml;
    PutUnsigned(&ebml, kIdEbmlVersion, 1);
    PutUnsigned(&ebml, kIdEbmlReadVersion, 1);
    PutUnsigned(&ebml, kIdEbmlMaxIdLength, 4);
    PutUnsigned(&ebml, kIdEbmlMaxSizeLength, 8);
    PutString(&ebml, kIdDocType, header.webm ? "webm" : "matroska");
    // CodecDelay, SeekPreRoll and DiscardPadding came with version 4.
    PutUnsigned(&ebml, kIdDocTypeVersion, 4);
    PutUnsigned(&ebml, kIdDocTypeReadVersion, 2);
    Bytes head;
    PutMaster(&head, kIdEbml, ebml);
    PutId(&head, kIdSegment);
    // The size is written as 8 zero-valued bytes and overwritten by finish() once the segment's
    // length is known; the fixed width keeps every later offset stable.
    mSegmentSizeAt = int64_t(head.size());
    PutSize(&head, 0, 8);
    // Seek positions, cue cluster positions and the Info, Tracks and copied offsets are all
    // counted from here, the start of the segment's payload.
    mSegmentStart = int64_t(head.size());

    mSeekHeadAt = int64_t(head.size());
    // Each position is written in 8 bytes, so the SeekHead's size does not depend on the values
    // and sizing it with a Cues position of 0 reserves exactly what the final one fills; Info
    // starts right after it.
    mInfoPos = int64_t(seekHead(0).size());
    Bytes info;
    PutUnsigned(&info, kIdTimestampScale, header.timestampScaleNs);
    PutString(&info, kIdMuxingApp, kAppName);
    PutString(&info, kIdWritingApp, kAppName);
    const size_t durationInInfo = info.size();
    PutFloat(&info, kIdDuration, 0);
    Bytes rest;
    PutMaster(&rest, kIdInfo, info);
    // rest.size() - info.size() is the Info element's own header length and durationInInfo is
    // where Duration starts in Info's payload; the 3 steps over Duration's two-byte ID and
    // one-byte size, giving the absolute offset of the float that finish() overwrites.
    mDurationAt = mSegmentStart + mInfoPos + int64_t(rest.size() - info.size() + durationInInfo) + 3;
    // rest holds only Info at this point, so its size is Info's full length.
    mTracksPos = mInfoPos + int64_t(rest.size());
    Bytes tracks;
    for (const Bytes& entry : header.trackEntries) PutMaster(&tracks, kIdTrackEntry, entry);
    PutMaster(&rest, kIdTracks, tracks);
    mCopiedPos = mInfoPos + int64_t(rest.size());
    // The copied elements go out byte for byte; seekHead() walks them to list each one.
    rest.insert(rest.end(), header.copied.begin(), header.copied.end());
    const Bytes seek = seekHead(0);
    head.insert(head.end(), seek.begin(), seek.end());
    head.insert(head.end(), rest.begin(), rest.end());
    return mSink->write(head.data(), head.size());
}

Bytes MatroskaWriter::seekHead(int64_t cues) const {
    std::vector<std::pair<uint32_t, int64_t>> items = {{kIdInfo, mInfoPos}, {kIdTracks, mTracksPos}};
    if (!mHeader.copied.empty()) {
        // The copied elements are listed each by its own ID.
        ElementHeader h;
        int64_t at = 0;
        const Bytes& c = mHeader.copied;
        while (at < int64_t(c.size())) {
            ByteReader r(c.data() + at, c.size() - size_t(at));
            // A header that cannot be read or has unknown size ends the walk, since the next
            // element's offset cannot be found; elements before it stay listed.
            if (!ReadElementHeader(&r, &h) || h.unknownSize()) break;
            items.push_back({h.id, mCopiedPos + at});
            at += h.headerSize + int64_t(h.size);
        }
    }
    // Cues always gets an entry, pointing at 0 until finish() passes the real position.
    items.push_back({kIdCues, cues});
    Bytes payload;
    for (const auto& item : items) {
        Bytes seek, id;
        PutId(&id, item.first);
        PutBinary(&seek, kIdSeekId, id.data(), id.size());
        // Eight bytes, so that the Cues' place fits where the placeholder was.
        PutId(&seek, kIdSeekPosition);
        PutSize(&seek, 8);
        // Big-endian, most significant byte first: position 0x1234 becomes 00 00 00 00 00 00 12
        // 34.
        for (int i = 7; i >= 0; --i) seek.push_back(uint8_t(uint64_t(item.second) >> (8 * i)));
        PutMaster(&payload, kIdSeek, seek);
    }
    Bytes out;
    PutMaster(&out, kIdSeekHead, payload);
    return out;
}

status_t MatroskaWriter::write(const WriterBlock& b) {
    // Negative times are clamped to 0 before converting, so no block lands before the segment's
    // start.
    const int64_t t = ticks(std::max<int64_t>(0, b.timeNs));
    const bool cueHere = mHeader.cueTrack != 0 && b.track == mHeader.cueTrack && b.keyframe;
    const int64_t scale = int64_t(mHeader.timestampScaleNs);
    // A new cluster starts at each keyframe of the cue track, when the 16-bit signed block offset
    // would overflow, once the payload passes 4 MiB, or, with no cue track, 5 s after the
    // cluster's timestamp; with a 1 ms scale and a cluster at tick 0, a block at tick 32768 opens
    // a new one, and audio alone does so at tick 5000.
    const bool fresh = mCluster.empty() || cueHere || t - mClusterTicks > 32767 || t - mClusterTicks < -32768 ||
                       mCluster.size() > kMaxClusterBytes ||
                       (mHeader.cueTrack == 0 && (t - mClusterTicks) * scale >= kAudioClusterNs);
    if (fresh) {
        status_t err = closeCluster();
        if (err != OK) return err;
        mClusterTicks = t;
        // The cluster's Timestamp comes first in its payload, before any block.
        PutUnsigned(&mCluster, kIdTimestamp, uint64_t(t));
        if (cueHere || mHeader.cueTrack == 0) {
            // The previous cluster was just flushed, so the sink's position is where this one will
            // start; mCluster.size() is the offset just past the Timestamp, where this block goes.
            mCues.push_back({t, b.track, mSink->position() - mSegmentStart, int64_t(mCluster.size())});
        }
    }
    Bytes block;
    PutVint(&block, b.track);
    // Signed offset from the cluster timestamp in two's complement: -1 becomes 0xFFFF.
    const uint16_t relative = uint16_t(int16_t(t - mClusterTicks));
    block.push_back(uint8_t(relative >> 8));
    block.push_back(uint8_t(relative));
    // Lacing takes bits 1 and 2 of the flags byte; bit 7 marks a SimpleBlock keyframe.
    const uint8_t lacing = uint8_t((b.lacing & 3) << 1);
    if (b.discardPaddingNs == 0) {
        block.push_back(uint8_t((b.keyframe ? 0x80 : 0) | lacing));
        block.insert(block.end(), b.data, b.data + b.size);
        PutMaster(&mCluster, kIdSimpleBlock, block);
    } else {
        // Only a group carries the padding; a group without a reference is a keyframe.
        block.push_back(lacing);
        block.insert(block.end(), b.data, b.data + b.size);
        Bytes group;
        PutMaster(&group, kIdBlock, block);
        PutSigned(&group, kIdDiscardPadding, b.discardPaddingNs);
        PutMaster(&mCluster, kIdBlockGroup, group);
    }
    // Follows the latest end seen and never decreases, falling back to the start time when endNs
    // is unknown.
    mEndNs = std::max(mEndNs, b.endNs >= 0 ? b.endNs : b.timeNs);
    return OK;
}

status_t MatroskaWriter::closeCluster() {
    // An empty payload means no cluster is open, so nothing is written; finish() with no blocks
    // written gets this path.
    if (mCluster.empty()) return OK;
    Bytes cluster;
    PutMaster(&cluster, kIdCluster, mCluster);
    // Cleared so the next write() sees mCluster empty and opens a fresh cluster.
    mCluster.clear();
    return mSink->write(cluster.data(), cluster.size());
}

Bytes MatroskaWriter::cues() const {
    Bytes payload;
    // One CuePoint per recorded entry, each with a single CueTrackPositions.
    for (const CuePoint& c : mCues) {
        Bytes positions, point;
        PutUnsigned(&positions, kIdCueTrack, c.track);
        PutUnsigned(&positions, kIdCueClusterPosition, uint64_t(c.cluster));
        PutUnsigned(&positions, kIdCueRelativePosition, uint64_t(c.relative));
        PutUnsigned(&point, kIdCueTime, uint64_t(c.ticks));
        PutMaster(&point, kIdCueTrackPositions, positions);
        PutMaster(&payload, kIdCuePoint, point);
    }
    Bytes out;
    PutMaster(&out, kIdCues, payload);
    return out;
}

status_t MatroskaWriter::finish() {
    status_t err = closeCluster();
    if (err != OK) return err;
    // Taken after the last cluster is flushed, so it is where the Cues element begins.
    const int64_t cuesPos = mSink->position() - mSegmentStart;
    const Bytes c = cues();
    if ((err = mSink->write(c.data(), c.size())) != OK) return err;
    Bytes size;
    // Covers every byte written after the size field: the SeekHead, Info, Tracks, copied elements,
    // clusters and Cues.
    PutSize(&size, uint64_t(mSink->position() - mSegmentStart), 8);
    const Bytes seek = seekHead(cuesPos);
    uint8_t duration[8];
    // Duration is in ticks as a float: 10,500,000,000 ns at a 1,000,000 ns scale gives 10500.0.
    EncodeFloat(double(mEndNs) / double(mHeader.timestampScaleNs), duration);
    // Each patch overwrites exactly the bytes start() reserved: 8 for the size, the same SeekHead
    // length, and the Duration's float.
    if ((err = mSink->writeAt(mSegmentSizeAt, size.data(), size.size())) != OK ||
        (err = mSink->writeAt(mSeekHeadAt, seek.data(), seek.size())) != OK) {
        return err;
    }
    return mSink->writeAt(mDurationAt, duration, sizeof duration);
}

}  // namespace matroska
}  // namespace android
