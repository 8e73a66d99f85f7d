// Edit lists of several segments: what each hands out, at what times, and
// how seeking finds its way across them.

#include <gtest/gtest.h>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "MPEG4TestFile.h"
#include "MPEG4TestRead.h"

using namespace android;
using namespace mp4test;

namespace {

// A media time of -1 marks an empty edit, which only adds time before or after the media.
typedef std::vector<std::pair<uint32_t, int32_t>> Edits;  // duration, media time (ms)

// Ten 10 ms samples (timescale 1000); video has a sync sample every third.
File TenSamples(const std::string& handler, const Edits& edits) {
    // Each sample's last byte is the digit '0' + i, which lets a read be matched to its sample.
    // Video samples 0, 3, 6 and 9 are sync samples, and every audio sample is one.
    File f;
    Track t;
    t.handler = handler;
    t.sampleEntry = handler == "vide" ? AvcEntry(4) : AacEntry();
    for (int i = 0; i < 10; ++i) {
        Sample s;
        s.bytes = handler == "vide" ? NalSample({std::string("\x65", 1) + char('0' + i)}, 4) : std::string(4, char('0' + i));
        s.sync = handler != "vide" || i % 3 == 0;
        t.samples.push_back(s);
    }
    // With no edits the track gets no edts box and plays its media as stored.
    if (!edits.empty()) t.edts = EditList(edits);
    f.tracks.push_back(t);
    return f;
}

// The digit TenSamples wrote last, for example '7' for the eighth sample.
char SampleNumber(const Read& r) { return r.bytes.back(); }

// Trace of the first case: 20 ms of wait, then 30 ms from media time 40. Sample 4 starts there,
// but the sync sample before it is 3 at media time 30, so 3 is handed out at 20 + (30 - 40) = 10
// ms. The last edit starts at 50 ms from media time 10 and begins at sync sample 0, at 50 + (0 -
// 10) = 40 ms. In the audio case the edit starts at media time 25, inside sample 2, so sample 1
// comes out at 0 + (10 - 25) = -15 ms.
TEST(MPEG4EditListTest, SegmentsPlayOneAfterAnother) {
    struct Case {
        const char* what;
        const char* handler;
        Edits edits;
        std::vector<std::pair<char, int64_t>> want;  // sample, time in ms
        int64_t durationMs;
    } const kCases[] = {
        {"two segments after a wait; each starts at its sync sample", "vide", {{20, -1}, {30, 40}, {20, 10}},
         {{'3', 10}, {'4', 20}, {'5', 30}, {'6', 40}, {'0', 40}, {'1', 50}, {'2', 60}}, 70},
        {"a trimmed start begins at the sync sample before it", "vide", {{50, 40}},
         {{'3', -10}, {'4', 0}, {'5', 10}, {'6', 20}, {'7', 30}, {'8', 40}}, 50},
        {"an open-ended last edit runs to the end", "vide", {{10, -1}, {0, 60}},
         {{'6', 10}, {'7', 20}, {'8', 30}, {'9', 40}}, 50},
        {"an edit past the media plays nothing", "vide", {{30, 200}}, {}, 30},
        {"audio keeps one sample before the one the edit starts in", "soun", {{30, 25}},
         {{'1', -15}, {'2', -5}, {'3', 5}, {'4', 15}, {'5', 25}}, 30},
        {"an empty edit after the media only adds time", "soun", {{20, 0}, {40, -1}}, {{'0', 0}, {'1', 10}}, 60},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        File f = TenSamples(c.handler, c.edits);
        sp<IMediaExtractor> extractor = OpenBytes(Build(f));
        ASSERT_NE(nullptr, extractor);
        // The track lasts as long as its edits add up to. An open-ended last edit counts the media
        // left after its start: 10 + (100 - 60) = 50 ms.
        EXPECT_EQ(c.durationMs * 1000, Int64Of(extractor->getTrackMetaData(0), kKeyDuration));
        const std::vector<Read> got = ReadTrack(extractor, 0);
        ASSERT_EQ(c.want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].first, SampleNumber(got[i])) << i;
            EXPECT_EQ(c.want[i].second * 1000, got[i].timeUs) << i;
            // Every read is expected to carry the same decoding and presentation time.
            EXPECT_EQ(got[i].timeUs, got[i].decodingUs) << i;
        }
    }
}

// A single started source serves every seek. Each seek's first read comes from the segment that
// plays the time, and the plain read after it checks that reading goes on in segment order.
TEST(MPEG4EditListTest, SeeksLandInTheSegmentThatPlaysTheTime) {
    File f = TenSamples("vide", {{20, -1}, {30, 40}, {20, 10}});
    sp<IMediaSource> source = OpenBytes(Build(f))->getTrack(0);
    ASSERT_EQ(OK, source->start());
    struct {
        int64_t ms;
        MediaTrack::ReadOptions::SeekMode mode;
        char first, second;
    } const kSeeks[] = {
        {25, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, '3', '4'},
        // Both segments have a sync sample at 40 ms; the second's shows only
        // from 50 ms, when its segment starts.
        {45, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, '6', '0'},
        {65, MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC, '0', '1'},
        {15, MediaTrack::ReadOptions::SEEK_NEXT_SYNC, '3', '4'},  // presented at 10 ms, shown from 20 ms
    };
    for (const auto& s : kSeeks) {
        SCOPED_TRACE(s.ms);
        MediaTrack::ReadOptions options;
        options.setSeekTo(s.ms * 1000, s.mode);
        Read r;
        ASSERT_EQ(OK, ReadOne(source, &r, &options));
        EXPECT_EQ(s.first, SampleNumber(r));
        ASSERT_EQ(OK, ReadOne(source, &r));
        EXPECT_EQ(s.second, SampleNumber(r));
    }
}

TEST(MPEG4EditListTest, EditsAtAnotherRateAreRefused) {
    File f = TenSamples("vide", {});
    LogCapture logs;
    // Half speed; a dwell (rate 0) is refused the same way.
    for (uint32_t rate : {0x8000u, 0u}) {
        // elst version 0 holds a 32-bit count, then per entry a duration, a media time, and a
        // 16.16 rate. So 0x8000 means 0.5, 0 means a dwell, and 0x10000 means 1.
        f.tracks[0].edts = Box("edts", FullBox("elst", 0, 0, BE32(1) + BE32(100) + BE32(0) + BE32(rate)));
        // The reason is cleared before each open so that the peeked reason comes from this open
        // alone.
        clearRefusalReason();
        EXPECT_EQ(nullptr, OpenBytes(Build(f)));
        EXPECT_EQ("MP4 edit list with a media rate other than 1 is not supported", peekRefusalReason());
    }
    // An empty edit's rate is not looked at.
    f.tracks[0].edts = Box("edts", FullBox("elst", 0, 0, BE32(2) + BE32(10) + BE32(0xFFFFFFFF) + BE32(0) + BE32(100) +
                                                         BE32(0) + BE32(0x10000)));
    EXPECT_NE(nullptr, OpenBytes(Build(f)));
}

}  // namespace
