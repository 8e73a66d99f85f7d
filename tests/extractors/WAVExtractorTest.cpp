// The WAVE extractor against what ffmpeg decodes from the same files.
#include <gtest/gtest.h>

#include <cstring>

#include <media/stagefright/MediaDefs.h>

#include "extractor/DeviceKeys.h"
#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;

size_t DataOffset(const Bytes& bytes) {
    for (size_t i = 12; i + 8 <= bytes.size(); ++i) {
        if (memcmp(&bytes[i], "data", 4) == 0) return i + 8;
    }
    return 0;
}

}  // namespace

TEST(WAVExtractorTest, DeliversThePcmOfFfmpegInWholeFrames) {
    // RF64 and BW64 take their sizes from ds64; the pipe-written file has
    // 0xFFFFFFFF sizes; G.711 comes out as 16-bit PCM from the table.
    const struct {
        const char* file;
        int32_t bits, encoding;
    } kCases[] = {
        {"u8_mono.wav", 8, 3},          {"s16_stereo.wav", 16, 2},       {"s24_mono.wav", 24, 100},
        {"s32_stereo.wav", 32, 101},    {"f32_mono.wav", 32, 4},         {"s24_ext_6ch.wav", 24, 100},
        {"foreign/rf64.wav", 16, 2},    {"foreign/bw64.wav", 16, 2},     {"foreign/pipe.wav", 16, 2},
        {"foreign/alaw.wav", 16, 2},    {"foreign/mulaw.wav", 16, 2},    {"foreign/alaw_sox.wav", 16, 2},
        {"foreign/mulaw_sox.wav", 16, 2}, {"foreign/mulaw_ext.wav", 16, 2},
        // A chunk after RF64's data is not audio; sizes left at 0 mean "to the end".
        {"wav/rf64_axml.wav", 16, 2},   {"wav/zero_sizes.wav", 16, 2},   {"wav/f32_loud.wav", 32, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_GT(SniffWAV(OpenMedia(c.file)), 0.0f);
        sp<IMediaExtractor> extractor = CreateWAVExtractor(OpenMedia(c.file));
        ASSERT_NE(extractor, nullptr);
        ASSERT_EQ(extractor->countTracks(), 1u);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        const int32_t rate = IntOf(meta, kKeySampleRate), channels = IntOf(meta, kKeyChannelCount);
        const int64_t frames = FactInt(c.file, "frames");
        EXPECT_EQ(TextOf(meta, kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_RAW);
        EXPECT_EQ(IntOf(meta, kKeyBitsPerSample), c.bits);
        EXPECT_EQ(IntOf(meta, kKeyPcmEncoding), c.encoding);
        EXPECT_EQ(Int64Of(meta, kKeyDuration), frames * 1000000 / rate);
        const bool native = !Fact(c.file, "rate").empty();  // the foreign files' facts are of the PCM alone
        if (native) {
            EXPECT_EQ(rate, FactInt(c.file, "rate"));
            EXPECT_EQ(channels, FactInt(c.file, "channels"));
            EXPECT_EQ(IntOf(meta, kKeyDeviceBitsPerSample), c.bits);
            EXPECT_EQ(IntOf(meta, kKeyBitRate), rate * channels * c.bits);
        }

        status_t end;
        const std::vector<Sample> samples = ReadTrack(extractor, &end);
        EXPECT_EQ(end, ERROR_END_OF_STREAM);
        const size_t frameSize = channels * c.bits / 8;
        int64_t frame = 0;
        for (const Sample& s : samples) {
            ASSERT_EQ(s.bytes.size() % frameSize, 0u);
            ASSERT_LE(s.bytes.size(), size_t(IntOf(meta, kKeyMaxInputSize)));
            ASSERT_EQ(s.timeUs, frame * 1000000 / rate);
            ASSERT_EQ(s.sync, 1);
            frame += s.bytes.size() / frameSize;
        }
        EXPECT_EQ(frame, frames);
        if (native) EXPECT_GE(samples[0].bytes.size(), std::min<size_t>(4096 - frameSize, frames * frameSize));
        EXPECT_EQ(Hex64(Fnv(Concat(samples))), Fact(c.file, "pcm_fnv"));
    }
}

TEST(WAVExtractorTest, SeekModesRoundToFrames) {
    const Bytes file = ReadFile("s16_stereo.wav");
    // 1000 us at 22050 Hz is frame 22.05: frame 22 starts at 997 us, 23 at 1043 us.
    const struct {
        int64_t t;
        O::SeekMode mode;
        int64_t frame;  // -1: none
    } kSeeks[] = {
        {1000, O::SEEK_PREVIOUS_SYNC, 22}, {1000, O::SEEK_NEXT_SYNC, 23}, {1000, O::SEEK_CLOSEST_SYNC, 22},
        {1040, O::SEEK_CLOSEST, 23},       {0, O::SEEK_NEXT_SYNC, 0},
        {250000, O::SEEK_PREVIOUS_SYNC, 5512},  // frame 5512.5 rounded down
        {10000000, O::SEEK_CLOSEST, -1},
    };
    for (const auto& s : kSeeks) {
        SCOPED_TRACE(s.t);
        const std::vector<Sample> got = ReadAfterSeek(CreateWAVExtractor(OpenMedia("s16_stereo.wav")), s.t, s.mode);
        ASSERT_EQ(got.size(), s.frame < 0 ? 0u : 1u);
        if (s.frame < 0) continue;
        EXPECT_EQ(got[0].timeUs, s.frame * 1000000 / 22050);
        // The bytes are the frames at that place of the data chunk.
        EXPECT_TRUE(std::equal(got[0].bytes.begin(), got[0].bytes.end(), file.begin() + DataOffset(file) + s.frame * 4));
    }
}

TEST(WAVExtractorTest, SizesBeyondTheFileAreClampedOrWalkedOver) {
    Bytes bytes = ReadFile("s16_stereo.wav");
    const size_t data = DataOffset(bytes);
    bytes.resize(data + 1001);  // 250 frames and one stray byte; the header still says more
    sp<IMediaExtractor> extractor = CreateWAVExtractor(MemorySource(bytes));
    ASSERT_NE(extractor, nullptr);
    EXPECT_EQ(Int64Of(extractor->getTrackMetaData(0, 0), kKeyDuration), 250LL * 1000000 / 22050);
    status_t end;
    EXPECT_EQ(Concat(ReadTrack(extractor, &end)), Bytes(bytes.begin() + data, bytes.begin() + data + 1000));
    EXPECT_EQ(end, ERROR_END_OF_STREAM);

    // The chunk walk stops on a chunk whose size runs past the file.
    bytes = ReadFile("items.wav");
    const size_t wafm = DataOffset(bytes) + 11025 * 4;
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(huge, huge + 4, bytes.begin() + wafm + 4);
    extractor = CreateWAVExtractor(MemorySource(bytes));
    ASSERT_NE(extractor, nullptr);
    EXPECT_FALSE(extractor->getMetaData()->hasData(kKeyDeviceWaveForm));
}

TEST(WAVExtractorTest, RefusesFormatsItCannotDeliver) {
    const Bytes good = ReadFile("s16_stereo.wav");
    const struct {
        size_t at;
        Bytes value;
        bool opens;
    } kPatches[] = {
        {0, {'R'}, true},          // unchanged
        {20, {0x02, 0x00}, false}, // ADPCM
        {34, {12, 0}, false},      // 12-bit samples
        {32, {3, 0}, false},       // block align that is not a frame
        {32, {8, 0}, false},
        {22, {0, 0}, false},       // no channels
        {36, {'x'}, false},        // no data chunk
        {8, {'A'}, false},         // not WAVE
    };
    for (const auto& p : kPatches) {
        Bytes copy = good;
        std::copy(p.value.begin(), p.value.end(), copy.begin() + p.at);
        EXPECT_EQ(CreateWAVExtractor(MemorySource(copy)) != nullptr, p.opens) << p.at;
    }
}
