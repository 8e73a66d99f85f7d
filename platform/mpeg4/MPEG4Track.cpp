// Parses one 'trak' box into a Track and later completes it once the movie is known. ParseTrack
// reads the track and media headers, handler, sample description, sample tables and optional edit
// list, records the track ID, timescale, language and rotation, and works out the PCM frame size
// for uncompressed audio. FinishTrack runs after it with the movie timescale and file size: it
// lays out edit segments, settles the duration, counts samples and sync samples in play order,
// marks where a cut-short file ends, and derives the PCM group size, maximum input size and
// bitrate. SignedTicksToUs turns media ticks into clamped microseconds for both.
#define LOG_TAG "MPEG4Track"
#include "mpeg4/MPEG4Track.h"

#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "mpeg4/MPEG4Box.h"
#include "mpeg4/MPEG4SampleEntry.h"

namespace android {
namespace mpeg4 {

namespace {

// Clamping microsecond times to a quarter of the int64 range lets up to four of them be added
// without overflow.
constexpr int64_t kMaxTime = INT64_MAX / 4;
// FinishTrack refuses a track whose largest sample exceeds this, which also bounds
// kKeyMaxInputSize before grouping and NAL growth scale it.
constexpr uint32_t kMaxSampleSize = 64 * 1024 * 1024;

status_t Malformed(const char* what) {
    ALOGW("malformed track: %s", what);
    return ERROR_MALFORMED;
}

struct TrackHeader {
    uint32_t trackId = 0;
    int32_t rotation = 0;
};

// Degrees clockwise from the matrix {a b u; c d v; x y w} (ISO/IEC 14496-12,
// 8.3.2); anything but a quarter-turn multiple counts as no rotation.
int32_t RotationOf(int32_t a, int32_t b, int32_t c, int32_t d) {
    // The entries are 16.16 fixed point, but only their signs matter: a 90 degree turn has a = d =
    // 0, b = 1.0 and c = -1.0, so b > 0 and c < 0.
    if (a == 0 && d == 0) {
        if (b > 0 && c < 0) return 90;
        if (b < 0 && c > 0) return 270;
    } else if (b == 0 && c == 0 && a < 0 && d < 0) {
        return 180;
    }
    return 0;
}

bool ReadTrackHeader(ByteReader r, TrackHeader* h) {
    uint8_t version;
    uint32_t flags;
    if (!ReadFullBoxHeader(&r, &version, &flags)) return false;
    // Skips creation and modification times (64-bit in version 1), reads the track ID, then skips
    // a reserved word, the duration and the 16 bytes of reserved, layer, alternate group and
    // volume fields to reach the matrix.
    if (!r.skip(version == 1 ? 16 : 8) || !r.be32(&h->trackId) || !r.skip(4) ||
        !r.skip(version == 1 ? 8 : 4) || !r.skip(16)) {
        return false;
    }
    uint32_t m[9];
    for (uint32_t& v : m) {
        if (!r.be32(&v)) return false;
    }
    // m[0], m[1], m[3] and m[4] are a, b, c and d; the translation and projection entries play no
    // part.
    h->rotation = RotationOf(int32_t(m[0]), int32_t(m[1]), int32_t(m[3]), int32_t(m[4]));
    return true;
}

struct MediaHeader {
    uint32_t timescale = 0;
    uint64_t duration = 0;  // 0 when unknown
    char language[4] = "und";
};

bool ReadMediaHeader(ByteReader r, MediaHeader* h) {
    uint8_t version;
    uint32_t flags;
    uint16_t language;
    if (!ReadFullBoxHeader(&r, &version, &flags) || !r.skip(version == 1 ? 16 : 8) || !r.be32(&h->timescale)) {
        return false;
    }
    if (version == 1) {
        if (!r.be64(&h->duration)) return false;
        // An all-ones duration means unknown in either version and is stored as 0.
        if (h->duration == UINT64_MAX) h->duration = 0;
    } else {
        uint32_t duration;
        if (!r.be32(&duration)) return false;
        h->duration = duration == UINT32_MAX ? 0 : duration;
    }
    if (!r.be16(&language)) return false;
    // ISO 639-2/T code, three 5-bit letters offset by 0x60.
    char code[4] = {char(((language >> 10) & 0x1F) + 0x60), char(((language >> 5) & 0x1F) + 0x60),
                    char((language & 0x1F) + 0x60), 0};
    // A code that does not come out as three lowercase letters leaves the default "und".
    if (code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z' && code[2] >= 'a' && code[2] <= 'z') {
        memcpy(h->language, code, sizeof(code));
    }
    return true;
}

status_t ReadSampleTables(const ByteReader& stbl, SampleTable* table) {
    // These four are read first, in this order; a missing one is not an error here, as finish()
    // decides what the table cannot do without.
    struct {
        uint32_t type;
        status_t (SampleTable::*set)(ByteReader);
    } const kTables[] = {
        {FourCC('s', 't', 's', 'c'), &SampleTable::setSampleToChunk},
        {FourCC('s', 't', 't', 's'), &SampleTable::setTimeToSample},
        {FourCC('c', 't', 't', 's'), &SampleTable::setCompositionOffsets},
        {FourCC('s', 't', 's', 's'), &SampleTable::setSyncSamples},
    };
    ByteReader box(nullptr, 0);
    status_t err = OK;
    for (const auto& t : kTables) {
        if (FindChild(stbl, t.type, &box) && (err = (table->*t.set)(box)) != OK) return err;
    }
    // stsz is taken before stz2, and stco before co64; only the first form found is read.
    for (uint32_t type : {FourCC('s', 't', 's', 'z'), FourCC('s', 't', 'z', '2')}) {
        if (FindChild(stbl, type, &box)) {
            if ((err = table->setSampleSizes(type, box)) != OK) return err;
            break;
        }
    }
    for (uint32_t type : {FourCC('s', 't', 'c', 'o'), FourCC('c', 'o', '6', '4')}) {
        if (FindChild(stbl, type, &box)) {
            if ((err = table->setChunkOffsets(type, box)) != OK) return err;
            break;
        }
    }
    return table->finish();
}

int32_t ClampToInt32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// Counts what the source will hand out, in play order, and finds the first
// sample whose bytes lie past the end of the file: from the index alone, so
// that a probe need not read the media data.
void SetIndexFacts(uint64_t fileSize, Track* track) {
    const SampleTable& table = track->table;
    int64_t samples = 0, syncs = 0;
    SampleCursor cursor(table);
    bool truncated = false;
    for (const Segment& seg : track->segments) {
        // Samples are counted per segment, so a sample that two edits play counts twice.
        samples += seg.end - seg.begin;
        syncs += table.syncPositionFrom(seg.end) - table.syncPositionFrom(seg.begin);
        // Only the first cut-short sample is recorded, but counting goes on through every segment.
        if (truncated) continue;
        // A run of equal samples back to back is judged by its last one.
        for (cursor.seek(seg.begin); cursor.valid() && cursor.index() < seg.end;) {
            const uint32_t run = std::min(cursor.uniformRun(), seg.end - cursor.index());
            SampleInfo s = cursor.info();
            const uint64_t runEnd = s.offset + uint64_t(run) * s.size;
            // Example: 50 samples of 100 bytes from offset 1000 end at 6000; in a 3050-byte file
            // the run does not fit, whole is 20, and the 21st sample, starting at 3000, is the
            // first cut short.
            if (s.offset <= fileSize && runEnd <= fileSize) {
                cursor.advanceBy(run);
                continue;
            }
            // The first of the run that does not fit.
            const uint64_t whole = s.offset > fileSize || s.size == 0 ? 0 : (fileSize - s.offset) / s.size;
            // The samples of a uniform run share one delta, so whole deltas past the run's first
            // time give the cut sample's decoding time.
            s.dts += static_cast<int64_t>(whole * cursor.delta());
            track->meta->setInt64(kKeyTruncatedAtUs, std::max<int64_t>(0, track->decodingUs(s, seg)));
            truncated = true;
            break;
        }
    }
    track->meta->setInt64(kKeySampleCount, samples);
    track->meta->setInt64(kKeySyncSampleCount, syncs);
}

}  // namespace

int64_t SignedTicksToUs(int64_t ticks, uint32_t timescale) {
    // A zero timescale gives 0 rather than dividing by zero. Example: 45000 ticks at a 90000
    // timescale round to 500000 us.
    if (timescale == 0) return 0;
    const int64_t us = Rescale(ticks, 1000000, timescale, Rounding::kNearest);
    if (us > kMaxTime) return kMaxTime;
    if (us < -kMaxTime) return -kMaxTime;
    return static_cast<int64_t>(us);
}

status_t ParseTrack(const ByteReader& trak, Track* track) {
    ByteReader box(nullptr, 0), mdia(nullptr, 0), minf(nullptr, 0), stbl(nullptr, 0);
    TrackHeader tkhd;
    if (!FindChild(trak, FourCC('t', 'k', 'h', 'd'), &box) || !ReadTrackHeader(box, &tkhd)) {
        return Malformed("no usable tkhd");
    }
    if (!FindChild(trak, FourCC('m', 'd', 'i', 'a'), &mdia)) return Malformed("no mdia");
    uint8_t version;
    uint32_t flags, predefined, handler;
    // The handler type follows the full-box header and a 32-bit pre_defined field, and is passed
    // on to ParseSampleDescription.
    if (!FindChild(mdia, FourCC('h', 'd', 'l', 'r'), &box) || !ReadFullBoxHeader(&box, &version, &flags) ||
        !box.be32(&predefined) || !box.be32(&handler)) {
        return Malformed("no usable hdlr");
    }

    MediaHeader mdhd;
    // A zero timescale is refused, as tick-to-time conversions divide by it.
    if (!FindChild(mdia, FourCC('m', 'd', 'h', 'd'), &box) || !ReadMediaHeader(box, &mdhd) || mdhd.timescale == 0) {
        return Malformed("no usable mdhd");
    }
    if (!FindChild(mdia, FourCC('m', 'i', 'n', 'f'), &minf) || !FindChild(minf, FourCC('s', 't', 'b', 'l'), &stbl) ||
        !FindChild(stbl, FourCC('s', 't', 's', 'd'), &box)) {
        return Malformed("no sample description");
    }
    MetaData* meta = track->meta.get();
    CodecInfo codec;
    status_t err = ParseSampleDescription(box, handler, meta, &codec);
    if (err != OK) return err;
    if ((err = ReadSampleTables(stbl, &track->table)) != OK) return err;

    ByteReader edts(nullptr, 0);
    // The edit list is optional: without edts or elst the track keeps an empty edit list.
    if (FindChild(trak, FourCC('e', 'd', 't', 's'), &edts) && FindChild(edts, FourCC('e', 'l', 's', 't'), &box) &&
        (err = ReadEditList(box, &track->edits)) != OK) {
        return err;
    }
    track->trackId = tkhd.trackId;
    track->timescale = mdhd.timescale;
    track->nalLengthSize = codec.nalLengthSize;
    int32_t encoding = 0, bits = 0, channels = 0;
    // Example: 16-bit stereo gives 4-byte frames; a depth that is not whole bytes, or more than 64
    // channels, leaves pcmFrameBytes 0 and samples go out one by one.
    if (codec.isAudio && meta->findInt32(kKeyPcmEncoding, &encoding) && meta->findInt32(kKeyBitsPerSample, &bits) &&
        meta->findInt32(kKeyChannelCount, &channels) && bits > 0 && bits % 8 == 0 && channels > 0 && channels <= 64) {
        track->pcmFrameBytes = static_cast<uint32_t>(bits / 8 * channels);
    }
    track->isAudio = codec.isAudio;
    // A duration beyond kMaxTime is treated as unknown.
    track->mediaDuration = mdhd.duration <= uint64_t(kMaxTime) ? mdhd.duration : 0;
    track->avgBitrate = codec.avgBitrate;
    meta->setInt32(kKeyTrackID, static_cast<int32_t>(tkhd.trackId));
    // The timescale is clamped so it fits the signed 32-bit metadata value.
    meta->setInt32(kKeyTimeScale, static_cast<int32_t>(std::min<uint32_t>(mdhd.timescale, INT32_MAX)));
    meta->setCString(kKeyMediaLanguage, mdhd.language);
    if (codec.isVideo && tkhd.rotation != 0) meta->setInt32(kKeyRotation, tkhd.rotation);
    return OK;
}

status_t FinishTrack(uint32_t movieTimescale, uint64_t fileSize, Track* track) {
    const SampleTable& table = track->table;
    if (table.maxSampleSize() > kMaxSampleSize) return Malformed("sample larger than 64 MB");
    EditLayout layout;
    const status_t err =
        LayOutEdits(track->edits, movieTimescale, track->timescale, table, track->isAudio, &layout);
    if (err != OK) return err;
    track->segments = std::move(layout.segments);
    // Swapping with an empty vector frees the edits' storage, which clear() would keep.
    std::vector<Edit>().swap(track->edits);

    int64_t durationUs = layout.durationUs;
    // A negative layout duration means the edit list gave none, so the media header or the table's
    // end decides.
    if (durationUs < 0) {
        // The media header of a fragmented file covers the movie box's samples only.
        const int64_t ticks = track->mediaDuration > 0 && !track->fragmented
                                  ? static_cast<int64_t>(track->mediaDuration)
                                  : std::max(static_cast<int64_t>(track->mediaDuration), table.endDts());
        durationUs = SignedTicksToUs(ticks, track->timescale);
    }
    MetaData* meta = track->meta.get();
    meta->setInt64(kKeyDuration, durationUs);
    SetIndexFacts(fileSize, track);

    // A start code is 4 bytes, so shorter length prefixes grow the sample.
    // Frames go out in groups only when the table stores them one by one:
    // a few thousand, at most 64 KiB and about 100 ms, so that a read still
    // says how far the track reached.
    if (track->pcmFrameBytes != 0 && table.fixedSampleSize() != track->pcmFrameBytes) track->pcmFrameBytes = 0;
    int32_t rate = 0;
    if (track->pcmFrameBytes != 0 && meta->findInt32(kKeySampleRate, &rate)) {
        const uint32_t tenth = static_cast<uint32_t>(std::max(rate, 0) / 10);
        // Example: 48 kHz 16-bit stereo has 4-byte frames and takes min(4096, 16384, 4800) = 4096;
        // 8 kHz 24-bit with 8 channels has 24-byte frames and takes min(4096, 2730, 800) = 800.
        track->pcmGroupFrames = std::max<uint32_t>(1, std::min({4096u, 65536u / track->pcmFrameBytes, tenth}));
    }
    // The largest buffer is the largest sample times the frames a group may hold.
    uint64_t maxInput = uint64_t(table.maxSampleSize()) * track->pcmGroupFrames;
    const uint32_t lengthSize = track->nalLengthSize;
    // Each lengthSize-byte prefix may become a 4-byte start code, so the worst case grows by
    // 4/lengthSize, rounded up: 1000 bytes with 2-byte prefixes give 2000.
    if (lengthSize > 0) maxInput = (maxInput * 4 + lengthSize - 1) / lengthSize;
    meta->setInt32(kKeyMaxInputSize, ClampToInt32(maxInput));

    const int64_t mediaUs = SignedTicksToUs(table.endDts(), track->timescale);
    if (track->avgBitrate > 0) {
        meta->setInt32(kKeyBitRate, ClampToInt32(track->avgBitrate));
    } else if (mediaUs > 0) {
        // Example: 1000000 bytes over 8000000 us give 1000000 bits per second; the byte total is
        // capped so it converts to int64.
        const int64_t bits = Rescale(static_cast<int64_t>(std::min<uint64_t>(table.totalBytes(), INT64_MAX)), 8000000,
                                     mediaUs, Rounding::kTowardZero);
        meta->setInt32(kKeyBitRate, bits > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bits));
    }
    return OK;
}

}  // namespace mpeg4
}  // namespace android
