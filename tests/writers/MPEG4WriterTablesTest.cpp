// The MP4 writer's table, trim and bitstream pieces that files made in the
// tests cannot reach: offsets past 4 GiB, trim ends, malformed input.

#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>

#include "mpeg4/Mp4BoxWriter.h"
#include "mpeg4/Mp4ConfigRecords.h"
#include "mpeg4/Mp4NalUnits.h"
#include "mpeg4/Mp4TrackTables.h"
#include "mpeg4/Mp4TrackTiming.h"

using namespace android;

namespace {

std::vector<uint32_t> words(const std::string& b) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 4 <= b.size(); i += 4) out.push_back(uint32_t(uint8_t(b[i])) << 24 | uint8_t(b[i + 1]) << 16 | uint8_t(b[i + 2]) << 8 | uint8_t(b[i + 3]));
    return out;
}

TEST(MPEG4WriterTiming, BoundsShowExactlyWhatATrimAskedFor) {
    // 25 fps at 90 kHz, in decoding order. A trim ending at 100 ms keeps the
    // P-frame at 120 ms that the B-frames at 40 and 80 ms refer to.
    const std::vector<int64_t> ipbb = {0, 120000, 40000, 80000};
    struct Case {
        const char* what;
        std::vector<int64_t> pts;
        Mp4TrackBounds bounds;
        int64_t startUs;
        int64_t mediaTime;    // ticks of the track's time scale
        uint64_t shownTicks;
    };
    const Case cases[] = {
        {"no bounds: everything shown", ipbb, {}, 0, 0, 14400},
        {"end hides the reference after it", ipbb, {100000, false}, 0, 0, 9000},
        {"end past every sample changes nothing", ipbb, {400000, false}, 0, 0, 14400},
        {"a sample stored after the last one shown before the end: not a trim, shown whole",
         {0, 120000, 40000, 80000, 160000}, {100000, false}, 0, 0, 18000},
        {"a frame shown from before 0 is hidden, an empty edit up to the next",
         {-10000, 30000, 70000}, {-1, true}, 30000, 3600, 7200},
        {"without the start on a frame the first frame shows from 0", {-10000, 30000, 70000}, {}, 0, 900, 9900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> dts(c.pts.size());
        for (size_t i = 0; i < dts.size(); ++i) dts[i] = c.pts.front() + int64_t(i) * 40000 - 40000;
        Mp4TrackTiming t;
        ASSERT_EQ(OK, t.compute(dts, c.pts, {90000}, 40000, c.bounds));
        EXPECT_EQ(c.startUs, t.startUs);
        EXPECT_EQ(c.mediaTime, t.mediaTime - 3600);  // less the one-frame decoding lead
        EXPECT_EQ(c.shownTicks, t.shownTicks);
        EXPECT_FALSE(t.rebuiltDecodingTimes);  // a decoding time may equal its presentation time
    }
}

TEST(MPEG4WriterTiming, EachPieceOfACutGetsItsEditAndMediaOfItsOwn) {
    // 25 fps, I P B B (the P-frame shown last) shown whole from 0, then a
    // piece from 160 ms whose I-frame at 120 ms is kept for decoding only.
    const std::vector<int64_t> pts = {0, 120000, 40000, 80000, 120000, 160000, 200000};
    const std::vector<int64_t> dts = {-40000, 0, 40000, 80000, 120000, 160000, 200000};
    Mp4TrackTiming t;
    ASSERT_EQ(OK, t.computeRuns(dts, pts, {{0, 0, -1}, {4, 160000, -1}}, {90000}, 40000, true));
    std::vector<int64_t> cts(1, 0);  // media composition times, from the stored decoding deltas and offsets
    for (const auto& r : t.stts) cts.insert(cts.end(), r.count, r.value);
    std::partial_sum(cts.begin(), cts.end(), cts.begin());
    cts.pop_back();
    size_t i = 0;
    for (const auto& r : t.ctts) for (uint32_t n = 0; n < r.count; ++n) cts[i++] += r.value;
    ASSERT_EQ(2u, t.shown.size());
    EXPECT_EQ(std::make_pair(int64_t(0), uint64_t(14400)), std::make_pair(t.shown[0].startTicks, t.shown[0].ticks));
    EXPECT_EQ(cts[0], t.shown[0].mediaTime);
    // The first edit ends before the second piece's media begins.
    EXPECT_LE(t.shown[0].mediaTime + int64_t(t.shown[0].ticks), *std::min_element(cts.begin() + 4, cts.end()));
    EXPECT_EQ(std::make_pair(int64_t(14400), cts[5]), std::make_pair(t.shown[1].startTicks, t.shown[1].mediaTime));
    EXPECT_EQ(7200u, t.shown[1].ticks);
}

TEST(MPEG4WriterTiming, PiecesThatFollowSeamlesslyShareOneEdit) {
    // Two closed groups of I P B B, the second shown from where the first
    // ends: one stretch of media, one edit, as the recording they came from.
    const std::vector<int64_t> pts = {0, 120000, 40000, 80000, 160000, 280000, 200000, 240000};
    const std::vector<int64_t> dts = pts;  // unusable: rebuilt
    Mp4TrackTiming t;
    ASSERT_EQ(OK, t.computeRuns(dts, pts, {{0, 0, 160000}, {4, 160000, 320000}}, {90000}, 40000, true));
    ASSERT_EQ(1u, t.shown.size());
    EXPECT_EQ(28800u, t.shown[0].ticks);
    // A first piece that hides its last frame keeps its own edit.
    ASSERT_EQ(OK, t.computeRuns(dts, pts, {{0, 0, 120000}, {4, 160000, 320000}}, {90000}, 40000, true));
    EXPECT_EQ(2u, t.shown.size());
}

TEST(MPEG4WriterTiming, ManyEditsEndWhereTheyLieWithoutDrift) {
    // Twenty back-to-back edits of 1501 ticks at 90 kHz (16.678 ms each):
    // each rounded alone to 17 ms they would end 6 ms late.
    Mp4TrackTiming t;
    t.timescale = 90000;
    t.needsEdit = true;
    for (int64_t k = 0; k < 20; ++k) t.shown.push_back({k * 1501, k * 3000, 1501});
    Mp4BoxWriter w;
    t.writeEdits(w, 1000);
    const std::vector<uint32_t> box = words(w.data());
    ASSERT_EQ(20u, box[5]);  // edts, elst: size and type each, version and flags, count
    uint64_t end = 0;
    for (size_t k = 0; k < 20; ++k) {
        end += box[6 + 3 * k];
        EXPECT_EQ(uint32_t(k * 3000), box[7 + 3 * k]);
        EXPECT_EQ(uint64_t(std::llround((k + 1) * 1501 / 90.0)), end) << "edit " << k;
    }
    EXPECT_EQ(end, t.presentedDuration(1000));
}

TEST(MPEG4WriterTiming, TimesRoundingToOneTickStayDistinct) {
    Mp4TrackTiming t;
    ASSERT_EQ(OK, t.compute({0, 1, 2}, {0, 1, 2}, {1000}, 1000));
    for (const auto& r : t.stts) EXPECT_GT(r.value, 0u);
}

TEST(MPEG4WriterTables, ChunksSizesSyncAndWideOffsets) {
    Mp4TrackTables t;
    // Two chunks of two samples, then a chunk of one at 4 GiB.
    t.addSample(100, 10, 0, 0, true, false);
    t.addSample(110, 10, 1000, 1000, false, true);
    t.addSample(500, 10, 2000, 2000, false, false);
    t.addSample(510, 10, 3000, 3000, true, true);
    t.addSample(UINT64_C(0x100000000), 7, 4000, 5000, false, false);
    Mp4BoxWriter w;
    t.writeChunks(w);
    EXPECT_EQ(std::vector<uint32_t>({40, 0x73747363, 0, 2, 1, 2, 1, 3, 1, 1,      // stsc
                                     40, 0x636f3634, 0, 3, 0, 100, 0, 500, 1, 0}),  // co64
              words(w.data()));
    Mp4BoxWriter s;
    t.writeSyncSamples(s);
    t.writeSampleSizes(s);
    EXPECT_EQ(std::vector<uint32_t>({24, 0x73747373, 0, 2, 1, 4,  // stss
                                     40, 0x7374737a, 0, 0, 5, 10, 10, 10, 10, 7}),
              words(s.data()));

    Mp4TrackTables allSync;
    allSync.addSample(0, 4, -5, -5, true, false);
    Mp4BoxWriter none;
    allSync.writeSyncSamples(none);
    EXPECT_EQ(0u, none.size());
}

// Uncompressed audio comes in groups of frames and is stored a sample per
// frame: clipped to its window by the frames its edges round to, one size,
// frames counted per chunk, a tick per frame with groups kept back to back.
TEST(MPEG4WriterTables, PcmGroupsAreStoredAFramePerSample) {
    sp<MetaData> format = new MetaData;
    format->setInt32(kKeyPcmEncoding, kAudioEncodingPcm16bit);
    format->setInt32(kKeyBitsPerSample, 16);
    format->setInt32(kKeyChannelCount, 2);
    EXPECT_EQ(0u, Mp4PcmFrameBytes(*format));  // not carried as stored
    format->setData(kKeySampleEntry, 0, "\0\0\0\x08sowt", 8);
    EXPECT_EQ(4u, Mp4PcmFrameBytes(*format));

    Mp4TrackTables t;
    t.packFrames(4);
    // 1 kHz: frames of 1000 us; a group of 10 frames at 10.4 ms, the window
    // [12.6, 16.4) ms: frames 2 to 5, 10 to 2 + 2.2 and 6 ms on, rounded.
    const uint8_t bytes[40] = {};
    const uint8_t* data = bytes;
    size_t size = sizeof(bytes);
    int64_t dts = 10400, pts = 10400;
    ASSERT_TRUE(t.clipFrames(1000, true, 12600, 16400, &data, &size, &dts, &pts));
    EXPECT_EQ(bytes + 8, data);
    EXPECT_EQ(16u, size);
    EXPECT_EQ(12400, pts);
    EXPECT_EQ(12400, dts);
    // The window holds for the groups after it; one wholly past it is dropped.
    data = bytes;
    size = sizeof(bytes);
    pts = dts = 16000;
    EXPECT_FALSE(t.clipFrames(1000, false, 0, 0, &data, &size, &dts, &pts));
    size = sizeof(bytes);
    pts = dts = 0;
    EXPECT_TRUE(t.clipFrames(1000, true, 0, -1, &data, &size, &dts, &pts));
    EXPECT_EQ(sizeof(bytes), size);

    // Groups of 3, 2 (ending a chunk) and 4 frames.
    t.setShowWindow(0, 1000);  // applied by clipping; not kept as runs
    t.addSample(100, 12, 0, 0, true, false);
    t.addSample(112, 8, 3000, 3000, true, true);
    t.addSample(500, 16, 5000, 5000, true, false);
    EXPECT_TRUE(t.showRuns().empty());
    EXPECT_EQ(std::vector<uint32_t>({3, 2, 4}), t.entryFrames());
    size = sizeof(bytes) + 3;  // a partial frame is not stored
    EXPECT_TRUE(t.clipFrames(1000, true, 0, -1, &data, &size, &dts, &pts));
    EXPECT_EQ(sizeof(bytes), size);
    Mp4BoxWriter w;
    t.writeSyncSamples(w);
    t.writeChunks(w);
    t.writeSampleSizes(w);
    EXPECT_EQ(std::vector<uint32_t>({40, 0x73747363, 0, 2, 1, 5, 1, 2, 4, 1,  // stsc
                                     24, 0x7374636f, 0, 2, 100, 500,          // stco
                                     20, 0x7374737a, 0, 4, 9}),               // stsz
              words(w.data()));

    struct Case {
        const char* what;
        std::vector<int64_t> times;
        std::vector<Mp4TrackTiming::Run> stts;
    } const cases[] = {
        {"back to back", {0, 3000, 5000}, {{9, 1}}},
        {"a tick off, as rounding leaves groups off the grid", {0, 4000, 5000}, {{9, 1}}},
        {"overlapping: moved on", {0, 2000, 5000}, {{9, 1}}},
        {"a gap: the last frame before it lasts to the next group", {0, 3000, 8000}, {{4, 1}, {1, 4}, {4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4TrackTiming timing;
        const std::vector<uint32_t> frames = t.entryFrames();
        ASSERT_EQ(OK, timing.compute(c.times, c.times, {1000}, 0, {}, &frames));
        EXPECT_EQ(c.stts.size(), timing.stts.size());
        for (size_t i = 0; i < std::min(c.stts.size(), timing.stts.size()); ++i) {
            EXPECT_EQ(c.stts[i].count, timing.stts[i].count) << i;
            EXPECT_EQ(c.stts[i].value, timing.stts[i].value) << i;
        }
        EXPECT_TRUE(timing.ctts.empty());
        EXPECT_FALSE(timing.needsEdit);
    }
    // A source whose samples are not frames is stored as it comes.
    Mp4TrackTables bytewise;
    bytewise.packFrames(4);
    data = bytes;
    size = 1;
    EXPECT_TRUE(bytewise.clipFrames(1000, true, 0, -1, &data, &size, &dts, &pts));
    EXPECT_EQ(1u, size);
    EXPECT_EQ(0u, bytewise.frameBytes());

    // More frames than a 32-bit sample count holds: refused, not wrapped.
    const std::vector<uint32_t> tooMany = {UINT32_MAX, 1};
    EXPECT_NE(OK, Mp4TrackTiming().compute({0, 1}, {0, 1}, {1000}, 0, {}, &tooMany));
}

TEST(MPEG4WriterTables, MdatHeaderSwitchesToLargeSize) {
    EXPECT_EQ(std::vector<uint32_t>({8, 0x66726565, 1008, 0x6d646174}), words(Mp4MdatHeader(1000)));
    const uint64_t big = UINT64_C(5000000000);
    EXPECT_EQ(std::vector<uint32_t>({1, 0x6d646174, uint32_t((big + 16) >> 32), uint32_t(big + 16)}),
              words(Mp4MdatHeader(big)));
}

TEST(MPEG4WriterNalUnits, AnnexBAndLengthPrefixedFraming) {
    const std::vector<uint8_t> annexB = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 1, 0x65, 0, 0, 3, 1};
    std::vector<NalSpan> nals;
    ASSERT_TRUE(Mp4SplitAnnexB(annexB.data(), annexB.size(), &nals));
    ASSERT_EQ(3u, nals.size());
    EXPECT_EQ(3u, nals[0].size);
    EXPECT_EQ(2u, nals[1].size);  // trailing zeros before the next start code dropped
    EXPECT_EQ(5u, nals[2].size);  // emulation prevention bytes kept
    std::vector<uint8_t> out;
    ASSERT_TRUE(Mp4AppendLengthPrefixed(nals, 4, &out));
    EXPECT_TRUE(Mp4IsLengthPrefixed(out.data(), out.size(), 4));
    EXPECT_FALSE(Mp4IsLengthPrefixed(annexB.data(), annexB.size(), 4));
    // A one-byte end-of-sequence unit looks like a start code but tiles.
    const std::vector<uint8_t> eos = {0, 0, 0, 1, 0x0A};
    EXPECT_TRUE(Mp4IsLengthPrefixed(eos.data(), eos.size(), 4));
    std::vector<uint8_t> small;
    const std::vector<uint8_t> big(300, 0x41);
    EXPECT_FALSE(Mp4AppendLengthPrefixed({{big.data(), big.size()}}, 1, &small));
    EXPECT_FALSE(Mp4SplitAnnexB(big.data(), big.size(), &nals));
}

TEST(MPEG4WriterConfig, AudioSpecificConfigAndParameterSetRecords) {
    uint32_t rate = 0, channels = 0;
    const std::vector<uint8_t> asc = {0x12, 0x10}, explicitRate = {0x17, 0x80, 0x5D, 0xC0, 0x08};
    ASSERT_TRUE(Mp4ParseAsc(asc.data(), asc.size(), &rate, &channels));
    EXPECT_EQ(std::make_pair(44100u, 2u), std::make_pair(rate, channels));
    EXPECT_FALSE(Mp4ParseAsc(asc.data(), 1, &rate, &channels));
    ASSERT_TRUE(Mp4ParseAsc(explicitRate.data(), explicitRate.size(), &rate, &channels));  // 24-bit rate
    EXPECT_EQ(std::make_pair(48000u, 1u), std::make_pair(rate, channels));
    EXPECT_EQ(asc, Mp4MakeAacLcConfig(44100, 2));
    EXPECT_TRUE(Mp4MakeAacLcConfig(44000, 2).empty());

    const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0x8C, 0x8D, 0x40}, pps = {0x68, 0xCE, 0x3C, 0x80};
    EXPECT_TRUE(Mp4BuildAvcC({{sps.data(), sps.size()}}, {}).empty());
    EXPECT_TRUE(Mp4BuildHvcC({}, {{sps.data(), sps.size()}}, {{pps.data(), pps.size()}}).empty());
    const std::vector<uint8_t> avcc = Mp4BuildAvcC({{sps.data(), sps.size()}}, {{pps.data(), pps.size()}});
    EXPECT_EQ(4u, Mp4AvcCLengthSize(avcc.data(), avcc.size()));
    EXPECT_EQ(0u, Mp4AvcCLengthSize(avcc.data(), avcc.size() - 1));
}

}  // namespace
