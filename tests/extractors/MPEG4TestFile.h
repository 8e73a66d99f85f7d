/*
 * Builds MP4 byte strings in memory: integers are written big-endian, and each box is its payload
 * behind a size that counts the 8-byte header. Tracks of samples go into a File, and Build writes
 * it plain, with one media box holding each track's samples back to back. BuildFragmented writes a
 * movie box with empty tables plus 'mvex', then a 'moof' and an 'mdat' per group of samples. Both
 * lay out a box once to learn its size and again with real offsets, which works because offsets
 * never change sizes. Tests then locate fields with FindBox and patch them.
 */
#ifndef TESTS_MPEG4_TEST_FILE_H
#define TESTS_MPEG4_TEST_FILE_H

// Builds small MP4 files in memory, box by box, so tests can shape every
// table (and break it) without binary fixtures.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace mp4test {

inline std::string BE(uint64_t v, int bytes) {
    std::string s(bytes, '\0');
    // Bytes are filled from the last one back and higher bits are dropped: BE(0x1234, 1) gives
    // 0x34.
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) s[i] = char(v & 0xFF);
    return s;
}
inline std::string BE16(uint32_t v) { return BE(v, 2); }
inline std::string BE32(uint32_t v) { return BE(v, 4); }
inline std::string BE64(uint64_t v) { return BE(v, 8); }

inline std::string Box(const std::string& type, const std::string& payload) {
    // The size counts the 8-byte header: an empty payload gives size 8.
    return BE32(uint32_t(8 + payload.size())) + type + payload;
}
inline std::string FullBox(const std::string& type, uint8_t version, uint32_t flags, const std::string& payload) {
    // The version takes the top byte, so flags must fit in 24 bits.
    return Box(type, BE32((uint32_t(version) << 24) | flags) + payload);
}

// Offset of the first box of this type (of its size field), or npos.
inline size_t FindBox(const std::string& file, const std::string& type) {
    const size_t at = file.find(type);
    // Steps back from the type's four characters to the size field in front of them.
    return at == std::string::npos ? at : at - 4;
}

struct Sample {
    std::string bytes;
    uint32_t duration = 10;
    int32_t ctsOffset = 0;
    bool sync = true;
};

struct Track {
    std::string handler = "vide";
    std::string sampleEntry;  // one complete sample entry box
    uint32_t timescale = 1000;
    std::vector<Sample> samples;
    uint32_t samplesPerChunk = 2;
    bool co64 = false;
    bool compactSizes = false;  // 'stz2' with 8-bit fields
    bool fixedSize = false;     // 'stsz' with the first sample's size for all
    uint8_t cttsVersion = 0;
    std::string edts;           // a complete 'edts' box, or none
    // Fixed point 16.16, so the default is the identity matrix.
    int32_t matrix[4] = {0x10000, 0, 0, 0x10000};  // a, b, c, d
};

struct File {
    std::vector<Track> tracks;
    std::string udta;       // payload of moov/udta, or none
    std::string trailing;   // top-level boxes after everything else
};

// A 64x48 AVC sample entry whose NAL units have `nalLengthSize`-byte prefixes.
inline std::string AvcEntry(uint8_t nalLengthSize) {
    // Width 64 and height 48 sit at fixed places in the visual entry; every other field here is
    // constant.
    const std::string fixed = std::string(6, '\0') + BE16(1) + std::string(16, '\0') + BE16(64) + BE16(48) +
                              BE32(0x480000) + BE32(0x480000) + BE32(0) + BE16(1) + std::string(32, '\0') +
                              BE16(0x18) + BE16(0xFFFF);
    // The length-size field holds nalLengthSize − 1 in its low two bits, so widths 1 to 4 fit; 4
    // gives 0xFF.
    const std::string avcc = std::string("\x01\x42\x00\x1e", 4) + char(0xFC | (nalLengthSize - 1)) +
                             "\xE1" + BE16(4) + std::string("\x67\x42\x00\x1e", 4) + char(1) + BE16(4) + "\x68\xce\x3c\x80";
    return Box("avc1", fixed + Box("avcC", avcc));
}

inline std::string AudioEntry(const std::string& format, uint16_t channels, uint32_t rate,
                              const std::string& children) {
    // Sample size is fixed at 16 bits, and the rate goes in as 16.16, so it must be below 65536 to
    // survive the shift.
    std::string fixed = std::string(6, '\0') + BE16(1) + std::string(8, '\0') + BE16(channels) + BE16(16) +
                        BE32(0) + BE32(rate << 16);
    return Box(format, fixed + children);
}

// AAC LC, 44.1 kHz stereo, with the bitrate the descriptor declares.
inline std::string AacEntry(uint32_t avgBitrate = 0) {
    const std::string asc("\x12\x10", 2);
    std::string dsi = std::string(1, '\x05') + char(asc.size()) + asc;
    // Descriptors are built innermost first so each one-byte length is taken from the finished
    // inner part; each part must stay under 256 bytes to fit that byte.
    std::string dcd = std::string(1, '\x40') + char(0x15) + BE(0, 3) + BE32(avgBitrate) + BE32(avgBitrate) + dsi;
    std::string es = BE16(1) + char(0) + char(0x04) + char(dcd.size()) + dcd;
    std::string esd = std::string(1, '\x03') + char(es.size()) + es;
    return AudioEntry("mp4a", 2, 44100, FullBox("esds", 0, 0, esd));
}

inline std::string EditList(const std::vector<std::pair<uint32_t, int32_t>>& edits) {
    std::string entries = BE32(uint32_t(edits.size()));
    // Each entry is a duration in the movie timescale, a media start time and rate 1.0 in 16.16.
    for (const auto& e : edits) entries += BE32(e.first) + BE32(uint32_t(e.second)) + BE32(0x10000);
    return Box("edts", FullBox("elst", 0, 0, entries));
}

inline std::string SampleTables(const Track& t, uint64_t mdatBase) {
    std::string stts, ctts, stss, sizes, stsc, offsets;
    uint32_t sttsCount = 0, sttsRun = 0, cttsCount = 0, cttsRun = 0, stssCount = 0;
    for (size_t i = 0; i < t.samples.size(); ++i) {
        const Sample& s = t.samples[i];
        // Equal values make one run, as writers store them.
        if (i > 0 && s.duration == t.samples[i - 1].duration) {
            // Equal values make one run: the count of the last 8-byte entry is rewritten, so
            // durations 10, 10, 11 give entries (2, 10) and (1, 11).
            stts.replace(stts.size() - 8, 4, BE32(++sttsRun));
        } else {
            stts += BE32(1) + BE32(s.duration);
            sttsRun = 1;
            ++sttsCount;
        }
        if (i > 0 && s.ctsOffset == t.samples[i - 1].ctsOffset) {
            ctts.replace(ctts.size() - 8, 4, BE32(++cttsRun));
        } else {
            // The table is written even when every offset is zero; the version bit alone decides
            // whether readers take the values as signed.
            ctts += BE32(1) + BE32(uint32_t(s.ctsOffset));
            cttsRun = 1;
            ++cttsCount;
        }
        if (s.sync) {
            // Sync sample numbers are 1-based.
            stss += BE32(uint32_t(i + 1));
            ++stssCount;
        }
        // Compact sizes take one byte each, so a sample over 255 bytes wraps.
        sizes += t.compactSizes ? std::string(1, char(s.bytes.size())) : BE32(uint32_t(s.bytes.size()));
    }
    // Rounded up: 7 samples at 3 a chunk make 3 chunks, the last holding one.
    const uint32_t chunks = uint32_t((t.samples.size() + t.samplesPerChunk - 1) / t.samplesPerChunk);
    uint64_t at = mdatBase;
    for (uint32_t c = 0; c < chunks; ++c) {
        // A chunk's offset is mdatBase plus the bytes of all earlier chunks of this track.
        offsets += t.co64 ? BE64(at) : BE32(uint32_t(at));
        for (size_t i = c * t.samplesPerChunk; i < std::min(t.samples.size(), size_t(c + 1) * t.samplesPerChunk); ++i) {
            at += t.samples[i].bytes.size();
        }
    }
    // One entry covers every chunk; a short last chunk is implied by the sample count.
    stsc = BE32(1) + BE32(1) + BE32(t.samplesPerChunk) + BE32(1);
    std::string stbl = FullBox("stsd", 0, 0, BE32(1) + t.sampleEntry) +
                       FullBox("stts", 0, 0, BE32(sttsCount) + stts) +
                       FullBox("ctts", t.cttsVersion, 0, BE32(cttsCount) + ctts) + FullBox("stsc", 0, 0, stsc);
    stbl += FullBox("stss", 0, 0, BE32(stssCount) + stss);
    const uint32_t count = uint32_t(t.samples.size());
    stbl += t.compactSizes ? FullBox("stz2", 0, 0, BE(8, 4) + BE32(count) + sizes)
            : t.fixedSize  ? FullBox("stsz", 0, 0, BE32(uint32_t(t.samples[0].bytes.size())) + BE32(count))
                           : FullBox("stsz", 0, 0, BE32(0) + BE32(count) + sizes);
    stbl += FullBox(t.co64 ? "co64" : "stco", 0, 0, BE32(chunks) + offsets);
    return Box("stbl", stbl);
}

inline std::string TrackBox(const Track& t, uint32_t id, uint64_t mdatBase) {
    uint64_t duration = 0;
    // Durations in media ticks are summed for both 'tkhd' and 'mdhd'.
    for (const Sample& s : t.samples) duration += s.duration;
    // Laid out as a, b, 0, c, d, 0, 0, 0, then 1.0 in 2.30 fixed point.
    std::string matrix = BE32(t.matrix[0]) + BE32(t.matrix[1]) + BE32(0) + BE32(t.matrix[2]) + BE32(t.matrix[3]) +
                         BE32(0) + BE32(0) + BE32(0) + BE32(0x40000000);
    std::string tkhd = FullBox("tkhd", 0, 7, BE32(0) + BE32(0) + BE32(id) + BE32(0) + BE32(uint32_t(duration)) +
                                                 std::string(16, '\0') + matrix + BE32(0) + BE32(0));
    std::string mdhd = FullBox("mdhd", 0, 0, BE32(0) + BE32(0) + BE32(t.timescale) + BE32(uint32_t(duration)) +
                                                 BE16(0x15C7) /* "eng" */ + BE16(0));
    std::string hdlr = FullBox("hdlr", 0, 0, BE32(0) + t.handler + std::string(12, '\0') + std::string(1, '\0'));
    std::string minf = Box("minf", SampleTables(t, mdatBase));
    return Box("trak", tkhd + t.edts + Box("mdia", mdhd + hdlr + minf));
}

inline std::string Movie(const File& f, const std::vector<uint64_t>& bases) {
    std::string traks;
    for (size_t i = 0; i < f.tracks.size(); ++i) traks += TrackBox(f.tracks[i], uint32_t(i + 1), bases[i]);
    std::string mvhd = FullBox("mvhd", 0, 0, BE32(0) + BE32(0) + BE32(1000) + BE32(0) + std::string(76, '\0') +
                                                 BE32(uint32_t(f.tracks.size() + 1)));
    return Box("moov", mvhd + traks + (f.udta.empty() ? "" : Box("udta", f.udta)));
}

// ftyp, moov and mdat, then the trailing boxes.
inline std::string Build(const File& f) {
    // 24 bytes: the header plus 16 of payload.
    const std::string ftyp = Box("ftyp", std::string("isom") + BE32(0x200) + "isomavc1");
    std::string media;
    std::vector<uint64_t> relative;
    for (const Track& t : f.tracks) {
        relative.push_back(media.size());
        for (const Sample& s : t.samples) media += s.bytes;
    }
    // Offsets do not change the movie box's size, so measure it first.
    const size_t moovSize = Movie(f, relative).size();
    // Media begins after ftyp, moov and the 8-byte header of 'mdat'.
    const uint64_t mediaStart = ftyp.size() + moovSize + 8;
    std::vector<uint64_t> bases;
    for (uint64_t r : relative) bases.push_back(mediaStart + r);
    // Rebuilt with absolute bases; its size matches the measured one because each offset field's
    // width depends only on co64.
    const std::string moov = Movie(f, bases);
    const std::string mdat = Box("mdat", media);
    return ftyp + moov + mdat + f.trailing;
}

// Fragmented layouts (ISO/IEC 14496-12, 8.8): an empty movie box with 'mvex',
// then a 'moof' and an 'mdat' per group of samples of every track.
struct Fragmenting {
    // Tracks are split at the same sample indexes, so a shorter track simply runs out in later
    // fragments.
    size_t samplesPerFragment = 2;
    // Where a track fragment's offsets count from.
    enum Base { kFirstAtMoof, kExplicit, kDefaultBaseIsMoof } base = kFirstAtMoof;
    uint8_t trunVersion = 0;  // and that of 'tfdt'
    // Durations and sizes from 'trex', flags from 'tfhd' with the first
    // sample's in the 'trun' (samples must then share their size and
    // duration, and only the first of each fragment be a sync sample).
    bool defaultsOnly = false;
    uint64_t tfdtGap = 0;  // ticks added to each later fragment's decode time
};

// The sample flag words written for sync and non-sync samples.
constexpr uint32_t kSyncFlags = 0x02000000, kNonSyncFlags = 0x01010000;

inline std::string TrackFragment(const Track& t, uint32_t id, size_t first, size_t end, uint64_t dts,
                                 const Fragmenting& how, uint64_t base, int32_t dataOffset) {
    // kExplicit carries a 64-bit base in 'tfhd' (flag 0x1); kDefaultBaseIsMoof sets 0x20000 and
    // carries none; kFirstAtMoof sets neither.
    uint32_t tfhdFlags = how.base == Fragmenting::kExplicit ? 0x1 : how.base == Fragmenting::kDefaultBaseIsMoof ? 0x20000 : 0;
    std::string tfhd = BE32(id);
    if (tfhdFlags & 0x1) tfhd += BE64(base);
    // INT32_MIN means no data offset; the run's data then follows the previous track fragment's.
    uint32_t trunFlags = dataOffset != INT32_MIN ? 0x1 : 0;
    std::string samples;
    if (how.defaultsOnly) {
        tfhdFlags |= 0x20;
        tfhd += BE32(kNonSyncFlags);
        // 0x20 puts the default non-sync flags in 'tfhd' and 0x4 puts sync flags on the run's
        // first sample, so only the first sample of each fragment is sync; duration and size come
        // from 'trex'.
        trunFlags |= 0x4;
    } else {
        // Duration, size, flags and composition offset per sample: 16 bytes each.
        trunFlags |= 0xF00;
        for (size_t i = first; i < end; ++i) {
            const Sample& s = t.samples[i];
            samples += BE32(s.duration) + BE32(uint32_t(s.bytes.size())) + BE32(s.sync ? kSyncFlags : kNonSyncFlags) +
                       BE32(uint32_t(s.ctsOffset));
        }
    }
    std::string trun = BE32(uint32_t(end - first));
    if (trunFlags & 0x1) trun += BE32(uint32_t(dataOffset));
    if (trunFlags & 0x4) trun += BE32(kSyncFlags);
    // 'tfdt' shares the run's version: 64-bit when it is 1.
    const std::string tfdt = how.trunVersion ? BE64(dts) : BE32(uint32_t(dts));
    return Box("traf", FullBox("tfhd", 0, tfhdFlags, tfhd) + FullBox("tfdt", how.trunVersion, 0, tfdt) +
                           FullBox("trun", how.trunVersion, trunFlags, trun + samples));
}

inline std::string BuildFragmented(const File& f, const Fragmenting& how) {
    const std::string ftyp = Box("ftyp", std::string("iso6") + BE32(0) + "iso6mp41");
    File empty = f;
    std::string mvex;
    for (size_t i = 0; i < f.tracks.size(); ++i) {
        // Tables are emptied so the movie box lists no samples; bases are then irrelevant and
        // passed as 0.
        empty.tracks[i].samples.clear();
        const Sample& s = f.tracks[i].samples.front();
        // trex is the only carrier of durations and sizes when defaultsOnly is set, so every
        // sample of a track must match its first.
        const uint32_t duration = how.defaultsOnly ? s.duration : 0, size = how.defaultsOnly ? uint32_t(s.bytes.size()) : 0;
        mvex += FullBox("trex", 0, 0, BE32(uint32_t(i + 1)) + BE32(1) + BE32(duration) + BE32(size) + BE32(0));
    }
    std::string moov = Movie(empty, std::vector<uint64_t>(f.tracks.size(), 0));
    // The 8-byte header is dropped so 'mvex' can join the movie box's payload under a new size.
    moov = Box("moov", moov.substr(8) + Box("mvex", mvex));
    std::string out = ftyp + moov;

    size_t fragments = 0;
    // Fragment count is the ceiling for the longest track: with 2 a fragment, 7 video samples make
    // 4.
    for (const Track& t : f.tracks) fragments = std::max(fragments, (t.samples.size() + how.samplesPerFragment - 1) / how.samplesPerFragment);
    std::vector<uint64_t> dts(f.tracks.size(), 0);
    for (size_t k = 0; k < fragments; ++k) {
        // Offsets do not change the sizes of the boxes, so lay out twice.
        std::string moof, media;
        for (int pass = 0; pass < 2; ++pass) {
            // In pass 0 the 'moof' is still empty, so the offsets are wrong but the sizes are
            // right; pass 1 uses pass 0's size.
            const uint64_t moofSize = moof.size(), mediaStart = out.size() + moofSize + 8;
            std::string trafs;
            media.clear();
            for (size_t i = 0; i < f.tracks.size(); ++i) {
                const Track& t = f.tracks[i];
                const size_t first = std::min(t.samples.size(), k * how.samplesPerFragment);
                const size_t end = std::min(t.samples.size(), first + how.samplesPerFragment);
                if (first == end) continue;
                const bool firstTraf = trafs.empty();
                int32_t dataOffset = INT32_MIN;  // none: the data follows the previous track fragment's
                // Counted from the start of 'moof': its size, the 8-byte 'mdat' header, then the
                // data of earlier tracks in this fragment.
                if (how.base == Fragmenting::kDefaultBaseIsMoof) dataOffset = int32_t(moofSize + 8 + media.size());
                // Only the first track fragment gets an offset; later ones chain after it.
                if (how.base == Fragmenting::kFirstAtMoof && firstTraf) dataOffset = int32_t(moofSize + 8);
                // Each fragment k adds k × tfdtGap ticks, so the gaps accumulate: with 1000,
                // fragment 2 starts 2000 ticks late.
                trafs += TrackFragment(t, uint32_t(i + 1), first, end, dts[i] + k * how.tfdtGap, how, mediaStart + media.size(),
                                       dataOffset);
                for (size_t j = first; j < end; ++j) media += t.samples[j].bytes;
                // Decode times advance in one pass only, so each sample's duration is counted
                // once.
                if (pass == 1) {
                    for (size_t j = first; j < end; ++j) dts[i] += t.samples[j].duration;
                }
            }
            moof = Box("moof", FullBox("mfhd", 0, 0, BE32(uint32_t(k + 1))) + trafs);
        }
        out += moof + Box("mdat", media);
    }
    return out;
}

// An AVC sample of NAL units with `lengthSize`-byte prefixes.
inline std::string NalSample(const std::vector<std::string>& nals, int lengthSize) {
    std::string s;
    // A unit longer than `lengthSize` bytes can count has its length wrapped by BE.
    for (const std::string& n : nals) s += BE(n.size(), lengthSize) + n;
    return s;
}

}  // namespace mp4test

#endif
