// The MP3 extractor on files of two encoders with tags around them
// (tests/media/gen/mp3.sh), on damage, and seeking; decoded content is
// compared with ffmpeg's in the decoder test.
#include <gtest/gtest.h>

#include <algorithm>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "LogCapture.h"
#include "extractors/AudioMediaFacts.h"
#include "mp3/MP3Extractor.h"

using namespace android;
using namespace audiotest;

namespace {

TEST(MP3Extractor, ReadsEveryFrameOfEachProducer) {
    // Frames per file: what ffprobe counts, less the end tags it takes for
    // frames; duration where ffprobe reads it from the stream alone.
    const struct {
        const char* file;
        size_t frames;
        bool ffprobeDuration;
    } kCases[] = {
        {"mp3/vbr_tags.mp3", 40, false},    // Xing and LAME frame, ID3v2 and ID3v1
        {"mp3/cbr_mpeg2.mp3", 33, true},    // no info frame
        {"mp3/mpeg25_ape.mp3", 16, false},  // APE tag then ID3v1
        {"mp3/gst_cbr.mp3", 28, true},      // GStreamer's encoder and tagger
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(OpenMedia(c.file));
        ASSERT_NE(extractor, nullptr);
        ASSERT_EQ(extractor->countTracks(), 1u);
        sp<MetaData> meta = extractor->getTrackMetaData(0);
        EXPECT_EQ(TextOf(meta, kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_MPEG);
        const int32_t rate = IntOf(meta, kKeySampleRate);
        ASSERT_EQ(rate, FactInt(c.file, "rate"));
        EXPECT_EQ(IntOf(meta, kKeyChannelCount), FactInt(c.file, "channels"));
        const int64_t spf = rate >= 32000 ? 1152 : 576, frameUs = spf * 1000000 / rate;
        if (c.ffprobeDuration) EXPECT_NEAR(Int64Of(meta, kKeyDuration), FactInt(c.file, "duration_us"), frameUs);

        status_t end;
        const std::vector<Sample> frames = ReadTrack(extractor, &end);
        EXPECT_EQ(end, ERROR_END_OF_STREAM);
        ASSERT_EQ(frames.size(), c.frames);
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i].timeUs, int64_t(i) * spf * 1000000 / rate, 1) << i;
    }
}

TEST(MP3Extractor, DurationLeavesOutTheStatedDelayAndPadding) {
    // One second encoded; ffprobe counts every decoded sample (1.045 s).
    sp<MetaData> meta = MediaExtractorFactory::Create(OpenMedia("mp3/vbr_tags.mp3"))->getTrackMetaData(0);
    EXPECT_EQ(Int64Of(meta, kKeyDuration), 1000000);
    EXPECT_EQ(IntOf(meta, kKeyEncoderDelay), 576 + 529);
}

TEST(MP3Extractor, SeeksToTheFrameOfTheTime) {
    for (const auto& c : {std::make_pair(int64_t(500000), 19), std::make_pair(int64_t(0), 0),
                          std::make_pair(int64_t(10000000), 40)}) {
        const std::vector<Sample> frames = ReadAfterSeek(MediaExtractorFactory::Create(OpenMedia("mp3/vbr_tags.mp3")),
                                                         c.first, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, 1000);
        ASSERT_EQ(frames.size(), 40u - c.second) << c.first;
        if (!frames.empty()) EXPECT_NEAR(frames[0].timeUs, c.second * 1152 * 1000000LL / 44100, 1);
    }
}

TEST(MP3Extractor, DamageIsSkippedOrReported) {
    LogCapture quiet;
    const Bytes clean = ReadFile("mp3/cbr_mpeg2.mp3");
    // Garbage over the header of the 5th frame: the frames after it are found again.
    size_t fifth = 0;
    for (int k = 0; k < 4; ++k) {
        MP3FrameHeader h;
        ASSERT_TRUE(ParseMP3FrameHeader(&clean[fifth], &h));
        fifth += h.frameBytes;
    }
    Bytes garbled = clean;
    std::fill(garbled.begin() + fifth, garbled.begin() + fifth + 4, 0x11);
    const struct {
        const char* what;
        Bytes bytes;
        status_t end;
        size_t minFrames, maxFrames;
    } kCases[] = {
        {"garbled header", garbled, ERROR_END_OF_STREAM, 30, 32},
        {"cut inside a frame", Bytes(clean.begin(), clean.end() - 50), ERROR_MALFORMED, 31, 32},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        status_t end;
        const size_t frames = ReadTrack(MediaExtractorFactory::Create(MemorySource(c.bytes)), &end).size();
        EXPECT_EQ(end, c.end);
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
    }
    // Frames after the lost one keep their times: the gap shows the loss.
    const std::vector<Sample> intact = ReadTrack(MediaExtractorFactory::Create(MemorySource(clean)));
    const std::vector<Sample> kept = ReadTrack(MediaExtractorFactory::Create(MemorySource(garbled)));
    ASSERT_LT(kept.size(), intact.size());
    for (const Sample& k : kept) {
        EXPECT_TRUE(std::any_of(intact.begin(), intact.end(),
                                [&](const Sample& i) { return i.timeUs == k.timeUs && i.bytes == k.bytes; }))
            << k.timeUs;
    }
    // The wrapper's damage sweep leaves MP3 out: every prefix of a tagged
    // file, and copies with one byte changed, end with a status.
    const Bytes tagged = ReadFile("mp3/vbr_tags.mp3");
    for (size_t at = 0; at < tagged.size(); at += at < 256 ? 1 : 7) {
        Bytes changed = tagged;
        changed[at] ^= 0x5A;
        for (const Bytes& bytes : {Bytes(tagged.begin(), tagged.begin() + at), changed}) {
            sp<IMediaExtractor> extractor = MP3Extractor::Create(MemorySource(bytes));
            if (extractor == nullptr) continue;
            status_t end;
            ReadTrack(extractor, &end, nullptr, 100000);
            EXPECT_NE(end, OK) << at;
        }
    }
    // Not MP3: other MPEG audio layers, a lone sync word, tags with nothing after.
    for (const Bytes& bytes : {Bytes{0xFF, 0xFD, 0x90, 0x00, 0, 0, 0, 0}, Bytes(clean.begin(), clean.begin() + 60),
                               Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}}) {
        EXPECT_EQ(MP3Extractor::Create(MemorySource(bytes)), nullptr);
    }
}

}  // namespace
