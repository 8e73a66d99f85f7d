/*
 * Checks the AMR extractor on a narrowband and a wideband file against ffprobe's packets: frame
 * sizes, times and sync flags, and the frame bytes themselves. It also seeks in every mode on one
 * started track across the sparse index, and checks that damage, a cut last frame and bad magic
 * end or refuse the stream as expected.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>

#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;

// Unlike the shared helper, this takes an already started track, so repeated seeks reuse one track
// and its index; at most n samples are read.
std::vector<Sample> ReadAfterSeek(const sp<IMediaSource>& track, int64_t timeUs, O::SeekMode mode, size_t n) {
    O options;
    options.setSeekTo(timeUs, mode);
    std::vector<Sample> samples;
    ReadSamples(track, &samples, n, &options);
    return samples;
}

}  // namespace

TEST(AMRExtractorTest, FramesMatchTheContainerFacts) {
    struct Case {
        const char* file;
        const char* mime;
        int32_t rate;
        // Length of the file's magic; the frames start right after it.
        size_t magic;
    };
    for (const Case& c : {Case{"nb.amr", MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 6},
                          Case{"wb.awb", MEDIA_MIMETYPE_AUDIO_AMR_WB, 16000, 9}}) {
        SCOPED_TRACE(c.file);
        sp<IMediaExtractor> extractor = CreateAMRExtractor(OpenMedia(c.file));
        ASSERT_NE(extractor, nullptr);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        EXPECT_EQ(TextOf(meta, kKeyMIMEType), c.mime);
        EXPECT_EQ(IntOf(meta, kKeySampleRate), c.rate);
        EXPECT_EQ(IntOf(meta, kKeyChannelCount), 1);

        const std::vector<Packet> packets = Packets(c.file);
        ASSERT_FALSE(packets.empty());
        // Every AMR frame lasts 20 ms, so the duration is 20000 us per packet.
        EXPECT_EQ(Int64Of(meta, kKeyDuration), static_cast<int64_t>(packets.size()) * 20000);

        status_t end;
        const std::vector<Sample> samples = ReadTrack(extractor, &end);
        EXPECT_EQ(end, ERROR_END_OF_STREAM);
        ASSERT_EQ(samples.size(), packets.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i].bytes.size(), packets[i].size) << i;
            ASSERT_EQ(samples[i].timeUs, packets[i].pts * 1000000 / c.rate) << i;
            ASSERT_EQ(samples[i].sync, 1);
        }
        const Bytes bytes = ReadFile(c.file);
        // The frames together must be the whole file after the magic, with nothing skipped or
        // added.
        EXPECT_EQ(Concat(samples), Bytes(bytes.begin() + c.magic, bytes.end()));
    }
}

TEST(AMRExtractorTest, SeeksByFrameAcrossTheIndexStride) {
    // 150 frames: the sparse index holds frames 0, 50 and 100.
    const Bytes nb = ReadFile("nb.amr");
    Bytes bytes = nb;
    // Appends two more copies of the frames, without the magic, to make the 150 frames that the
    // check below requires.
    for (int i = 0; i < 2; ++i) bytes.insert(bytes.end(), nb.begin() + 6, nb.end());
    sp<IMediaExtractor> extractor = CreateAMRExtractor(MemorySource(bytes));
    ASSERT_NE(extractor, nullptr);
    sp<IMediaSource> track = extractor->getTrack(0);
    ASSERT_EQ(track->start(), OK);
    std::vector<Sample> all;
    ReadSamples(track, &all);
    ASSERT_EQ(all.size(), 150u);

    // Gives the time of the first sample after the seek, or -1 when the seek yields none.
    auto firstTime = [&](int64_t t, O::SeekMode mode) {
        std::vector<Sample> s = ReadAfterSeek(track, t, mode, 1);
        return s.empty() ? -1 : s[0].timeUs;
    };
    // At 20 ms per frame, 2030000 lies midway between frames 101 (2020000) and 102 (2040000).
    EXPECT_EQ(firstTime(2030000, O::SEEK_PREVIOUS_SYNC), 2020000);
    EXPECT_EQ(firstTime(2030000, O::SEEK_NEXT_SYNC), 2040000);
    EXPECT_EQ(firstTime(2030000, O::SEEK_CLOSEST_SYNC), 2020000);  // a tie keeps the earlier
    // 2031000 is 9 ms from 2040000 and 11 ms from 2020000, so the closest frame is the later one.
    EXPECT_EQ(firstTime(2031000, O::SEEK_CLOSEST), 2040000);
    EXPECT_EQ(firstTime(1000000, O::SEEK_CLOSEST), 1000000);

    // 2450000 falls inside frame 122 (2440000), so reading to the end gives the 28 frames from 122
    // to 149; the limit of 200 is never reached.
    const std::vector<Sample> after = ReadAfterSeek(track, 2450000, O::SEEK_PREVIOUS_SYNC, 200);
    ASSERT_EQ(after.size(), 150u - 122u);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].bytes, all[122 + i].bytes) << i;
    // 3000000 would be frame 150, one past the last, so a next-sync seek finds nothing.
    EXPECT_TRUE(ReadAfterSeek(track, 3000000, O::SEEK_NEXT_SYNC, 1).empty());
}

TEST(AMRExtractorTest, DamageEndsTheTrackWhereItIs) {
    Bytes bytes = ReadFile("nb.amr");
    bytes[6 + 10 * 13] = 0x4C;  // frame type 9 for the tenth of these 13-byte frames
    status_t end;
    sp<IMediaExtractor> damaged = CreateAMRExtractor(MemorySource(bytes));
    ASSERT_NE(damaged, nullptr);
    // The 10 frames before the damaged one come out, then the read fails.
    EXPECT_EQ(ReadTrack(damaged, &end).size(), 10u);
    EXPECT_EQ(end, ERROR_MALFORMED);
    // The duration still counts the frames after the damage, so that the
    // reading's shortfall shows.
    EXPECT_EQ(Int64Of(damaged->getTrackMetaData(0, 0), kKeyDuration), 1000000);
    // A truncated last frame is left out; the file ends there.
    bytes = ReadFile("wb.awb");
    // Removing 30 bytes cuts into the last frame only, so exactly one frame is dropped and the end
    // still reads as a normal end of stream.
    bytes.resize(bytes.size() - 30);
    EXPECT_EQ(ReadTrack(CreateAMRExtractor(MemorySource(bytes)), &end).size(), Packets("wb.awb").size() - 1);
    EXPECT_EQ(end, ERROR_END_OF_STREAM);
    // Magic cut short, or of the multi-channel form.
    EXPECT_EQ(CreateAMRExtractor(MemorySource({'#', '!', 'A', 'M', 'R'})), nullptr);
    EXPECT_EQ(CreateAMRExtractor(MemorySource({'#', '!', 'A', 'M', 'R', '_', 'M', 'C', '1'})), nullptr);
}
