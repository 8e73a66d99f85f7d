// Fragmented files built box by box in every layout the writers at hand do
// not all produce: each must read exactly as the same samples in a plain file.

#include <gtest/gtest.h>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "MPEG4TestFile.h"
#include "MPEG4TestRead.h"

using namespace android;
using namespace mp4test;

namespace {

// A video track with B-frame-like composition offsets (negative ones for a
// signed table) and an audio track with fewer, larger samples.
File TwoTracks(bool negativeOffsets, bool uniform) {
    // Each video sample is one three-byte unit plus `i` filler bytes unless uniform, so with the
    // 4-byte prefix the sizes run 7, 8, … 13; uniform keeps every sample at 7 bytes and 10 ticks
    // so 'trex' defaults can describe them.
    File f;
    Track video;
    video.sampleEntry = AvcEntry(4);
    video.cttsVersion = negativeOffsets ? 1 : 0;
    for (int i = 0; i < 7; ++i) {
        Sample s;
        s.bytes = NalSample({std::string("\x65\x88", 2) + char('a' + i) + std::string(uniform ? 0 : i, 'x')}, 4);
        s.sync = i % 2 == 0;
        s.duration = uniform ? 10 : 10 + i;
        // Only odd samples are offset: -10 ticks when the table is signed, +20 otherwise; uniform
        // tracks carry no offsets because a defaults-only run has no per-sample field to hold
        // them.
        s.ctsOffset = uniform ? 0 : (negativeOffsets ? -10 * (i % 2) : 20 * (i % 2));
        video.samples.push_back(s);
    }
    Track audio;
    audio.handler = "soun";
    audio.sampleEntry = AacEntry();
    audio.timescale = 44100;
    for (int i = 0; i < 5; ++i) {
        Sample s;
        // Audio sizes run 9 to 13 bytes, or stay at 9 when uniform.
        s.bytes = std::string(uniform ? 9 : 9 + i, char('A' + i));
        s.duration = 1024;
        audio.samples.push_back(s);
    }
    f.tracks = {video, audio};
    return f;
}

// Compares field by field; a count mismatch ends this helper before any sample is compared, and
// the caller's loop carries on.
void ExpectSameReads(const std::vector<Read>& want, const std::vector<Read>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].bytes, got[i].bytes);
        EXPECT_EQ(want[i].timeUs, got[i].timeUs);
        EXPECT_EQ(want[i].decodingUs, got[i].decodingUs);
        EXPECT_EQ(want[i].sync, got[i].sync);
    }
}

TEST(MPEG4FragmentTest, EveryOffsetBaseAndRunLayoutReadsAsThePlainFile) {
    // Samples per fragment, offset base, run version, defaults only.
    const Fragmenting kLayouts[] = {
        {2, Fragmenting::kFirstAtMoof, 0, false},       {3, Fragmenting::kExplicit, 0, false},
        {1, Fragmenting::kDefaultBaseIsMoof, 0, false}, {3, Fragmenting::kFirstAtMoof, 1, false},
        {7, Fragmenting::kDefaultBaseIsMoof, 1, false}, {2, Fragmenting::kExplicit, 0, true},
        {1, Fragmenting::kFirstAtMoof, 0, true},
    };
    for (const Fragmenting& how : kLayouts) {
        SCOPED_TRACE(testing::Message() << "base " << how.base << " trun v" << int(how.trunVersion) << " defaults "
                                        << how.defaultsOnly << " per fragment " << how.samplesPerFragment);
        // Negative offsets go only with run version 1, whose offsets are signed; the plain file
        // then gets a version 1 'ctts' from TwoTracks.
        File f = TwoTracks(how.trunVersion == 1, how.defaultsOnly);
        if (how.defaultsOnly) {
            // Only the first sample of each fragment is a sync sample.
            for (Track& t : f.tracks) {
                // With 3 samples a fragment, samples 0, 3 and 6 stay sync, matching the sync flags
                // given to each run's first sample while the 'tfhd' default marks the rest
                // non-sync.
                for (size_t i = 0; i < t.samples.size(); ++i) t.samples[i].sync = i % how.samplesPerFragment == 0;
            }
        }
        sp<IMediaExtractor> plain = OpenBytes(Build(f));
        sp<IMediaExtractor> fragmented = OpenBytes(BuildFragmented(f, how));
        ASSERT_NE(nullptr, plain);
        ASSERT_NE(nullptr, fragmented);
        ASSERT_EQ(2u, fragmented->countTracks());
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            ExpectSameReads(ReadTrack(plain, i), ReadTrack(fragmented, i));
            EXPECT_EQ(Int64Of(plain->getTrackMetaData(i), kKeyDuration),
                      Int64Of(fragmented->getTrackMetaData(i), kKeyDuration));
        }
    }
}

TEST(MPEG4FragmentTest, DecodeTimesOfFragmentsAreHonouredAcrossGaps) {
    const File f = TwoTracks(false, false);
    Fragmenting how;
    how.tfdtGap = 1000;  // each fragment starts 1000 ticks later than the last ended
    how.samplesPerFragment = 3;
    const std::vector<Read> plain = ReadTrack(OpenBytes(Build(f)), 0);
    const std::vector<Read> gapped = ReadTrack(OpenBytes(BuildFragmented(f, how)), 0);
    ASSERT_EQ(plain.size(), gapped.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        // Fragment k starts k × 1000 ticks late; sample 4 sits in fragment 1, so it reads 1 s
        // later than in the plain file.
        const int64_t gapUs = int64_t(i / 3) * 1000000;  // timescale 1000
        EXPECT_EQ(plain[i].timeUs + gapUs, gapped[i].timeUs) << i;
        EXPECT_EQ(plain[i].decodingUs + gapUs, gapped[i].decodingUs) << i;
    }
}

TEST(MPEG4FragmentTest, AFileCutShortKeepsTheSamplesItHolds) {
    const File f = TwoTracks(false, false);
    Fragmenting how;
    how.samplesPerFragment = 3;
    const std::string whole = BuildFragmented(f, how);
    // rfind finds the last 'mdat' type; stepping back 4 bytes reaches its size field.
    const size_t lastMdat = whole.rfind("mdat") - 4;
    const std::vector<Read> all = ReadTrack(OpenBytes(whole), 0);
    LogCapture quiet;
    // Inside the last fragment's media data, and inside its 'moof'.
    for (size_t cut : {whole.size() - 3, lastMdat - 10}) {
        SCOPED_TRACE(cut);
        sp<IMediaExtractor> extractor = OpenBytes(whole.substr(0, cut));
        ASSERT_NE(nullptr, extractor);
        const std::vector<Read> got = ReadTrack(extractor, 0);
        // With 3 samples a fragment, the first two fragments hold video samples 0 to 5 and the
        // last holds only sample 6 (13 bytes), so either cut keeps six samples and loses the
        // seventh.
        ASSERT_LT(got.size(), all.size());
        ASSERT_GE(got.size(), 6u);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(all[i].bytes, got[i].bytes);
    }
}

TEST(MPEG4FragmentTest, DamagedFragmentsRefuseTheFile) {
    const File f = TwoTracks(false, false);
    const std::string good = BuildFragmented(f, Fragmenting());
    // The first 'trun' belongs to the first fragment's video track; after size, type and
    // version/flags the count sits at +12, and the data offset at +16 because kFirstAtMoof gives
    // the first track fragment one.
    const size_t trun = FindBox(good, "trun");
    LogCapture logs;
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    } const kDamage[] = {
        {"sample count beyond the box", trun + 12, 0x40000000},
        {"data offset before the file", trun + 16, 0x80000000},
        {"run larger than its track fragment", trun, 0x7000},
    };
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        bad.replace(d.at, 4, BE32(d.value));
        // Cleared before each open so the reason peeked below comes from this file alone.
        clearRefusalReason();
        EXPECT_EQ(nullptr, OpenBytes(bad));
        // find returning 0 means the reason begins with this text.
        EXPECT_EQ(0u, peekRefusalReason().find("damaged MP4 fragment at byte ")) << peekRefusalReason();
    }
    // Samples wholly from defaults claim no bytes of the box: the file bounds them.
    Fragmenting defaults;
    defaults.defaultsOnly = true;
    File uniform = TwoTracks(false, true);
    std::string bad = BuildFragmented(uniform, defaults);
    // In a defaults-only run the count at +12 is followed only by the data offset and first-sample
    // flags.
    bad.replace(FindBox(bad, "trun") + 12, 4, BE32(0xFFFFFFF0));
    EXPECT_EQ(nullptr, OpenBytes(bad));
}

}  // namespace
