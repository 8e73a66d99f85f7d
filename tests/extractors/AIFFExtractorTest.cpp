// AIFF, AIFF-C and 64-bit float WAVE from ffmpeg and sox against ffmpeg's
// decode of the same files (tests/media/gen/aiff.sh).
#include <gtest/gtest.h>

#include <cstring>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "aiff/AIFFHeader.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;

// The offset of a chunk's payload; 0 when there is none.
size_t ChunkAt(const Bytes& bytes, const char* id) {
    // Scans every byte offset from 12, past the FORM header, rather than hopping chunk by chunk,
    // so the first four matching bytes anywhere win; the i + 8 bound keeps both the id and the
    // size field inside the buffer.
    for (size_t i = 12; i + 8 <= bytes.size(); ++i) {
        if (memcmp(&bytes[i], id, 4) == 0) return i + 8;
    }
    return 0;
}

// Writes the low `width` bytes of v most significant first: width 2 with 40 writes 0x00 0x28 at
// `at`.
void PutBe(Bytes* bytes, size_t at, uint32_t v, int width = 4) {
    for (int i = 0; i < width; ++i) (*bytes)[at + i] = uint8_t(v >> (8 * (width - 1 - i)));
}

}  // namespace

// The 64-bit float files expect the same bits and encoding as the 32-bit float ones, so their PCM
// comes out narrowed to that form, whether the container is AIFF-C or WAVE.
TEST(AIFFExtractorTest, DeliversThePcmOfFfmpegAsWaveDoes) {
    const struct {
        const char* file;
        int32_t bits, encoding;
    } kCases[] = {
        {"aiff/ff_s8.aiff", 8, 3},        {"aiff/sox_s8.aiff", 8, 3},        {"aiff/ff_s16.aiff", 16, 2},
        {"aiff/crafted.aiff", 16, 2},     {"aiff/ff_sowt.aifc", 16, 2},      {"aiff/ff_alaw.aifc", 16, 2},
        {"aiff/ff_ulaw.aifc", 16, 2},     {"aiff/ff_s24.aiff", 24, 100},     {"aiff/sox_s24.aifc", 24, 100},
        {"aiff/ff_s32.aiff", 32, 101},    {"aiff/ff_f32.aifc", 32, 4},       {"aiff/sox_f32.aifc", 32, 4},
        {"aiff/ff_f64.aifc", 32, 4},      {"aiff/sox_f64.aifc", 32, 4},      {"aiff/ff_f64.wav", 32, 4},
        {"aiff/ff_f64_ext.wav", 32, 4},   {"aiff/sox_f64.wav", 32, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(OpenMedia(c.file));
        ASSERT_NE(extractor, nullptr);
        // The WAVE cases are picked out by name and must report the WAV container instead of AIFF.
        const bool wave = strstr(c.file, ".wav") != nullptr;
        EXPECT_EQ(TextOf(extractor->getMetaData(), kKeyMIMEType),
                  wave ? MEDIA_MIMETYPE_CONTAINER_WAV : MEDIA_MIMETYPE_CONTAINER_AIFF);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        const int32_t rate = IntOf(meta, kKeySampleRate), channels = IntOf(meta, kKeyChannelCount);
        const int64_t frames = FactInt(c.file, "frames");
        EXPECT_EQ(rate, FactInt(c.file, "rate"));
        EXPECT_EQ(channels, FactInt(c.file, "channels"));
        EXPECT_EQ(IntOf(meta, kKeyBitsPerSample), c.bits);
        EXPECT_EQ(IntOf(meta, kKeyPcmEncoding), c.encoding);
        // Duration truncates to whole microseconds: 100 frames at 11025 Hz give 9070.
        EXPECT_EQ(Int64Of(meta, kKeyDuration), frames * 1000000 / rate);
        status_t end;
        const std::vector<Sample> samples = ReadTrack(extractor, &end);
        EXPECT_EQ(end, ERROR_END_OF_STREAM);
        const Bytes pcm = Concat(samples);
        // Bytes per frame of delivered PCM, for example 2 channels of 16 bits give 4.
        const size_t frameSize = channels * c.bits / 8;
        EXPECT_EQ(pcm.size(), size_t(frames) * frameSize);
        // No buffer may exceed the advertised largest input size.
        for (const Sample& s : samples) ASSERT_LE(s.bytes.size(), size_t(IntOf(meta, kKeyMaxInputSize)));
        // The FNV-1a hash of all the PCM must equal the one recorded from ffmpeg's decode.
        EXPECT_EQ(Hex64(Fnv(pcm)), Fact(c.file, "pcm_fnv"));

        // A seek lands on the frame, converted as from the start.
        const int64_t frame = frames / 3;
        // frame * 1000000 / rate truncates, so the time can fall just before the frame's start;
        // the added microsecond keeps a previous-sync seek on that frame rather than the one
        // before.
        const std::vector<Sample> after =
            ReadAfterSeek(MediaExtractorFactory::Create(OpenMedia(c.file)), frame * 1000000 / rate + 1,
                          O::SEEK_PREVIOUS_SYNC);
        ASSERT_EQ(after.size(), 1u);
        // The first buffer after the seek must match the full read from that frame's byte offset
        // onward.
        EXPECT_TRUE(std::equal(after[0].bytes.begin(), after[0].bytes.end(), pcm.begin() + frame * frameSize));
    }
}

// Each 10-byte 80-bit extended value must convert to the listed integer rate, rounded to the
// nearest (8012.8 gives 8013); 0 marks a value that is refused.
TEST(AIFFExtractorTest, ExtendedRatesAreRoundedOrRefused) {
    const struct {
        uint8_t bytes[10];
        uint32_t rate;
    } kRates[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
        {{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, 8000},
        {{0x40, 0x0B, 0xFA, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}, 8013},  // 8012.8 Hz
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},  // negative
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // infinity
        {{0x40, 0x3E, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // 2^63: too large
        {{0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // 0.25
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& r : kRates) EXPECT_EQ(ExtendedToRate(r.bytes), r.rate) << r.rate;
}

TEST(AIFFExtractorTest, HostileSizesAreClampedOrRefused) {
    const Bytes good = ReadFile("aiff/ff_s16.aiff");
    // Both offsets point at payloads, so ssnd - 4 is the SSND size, ssnd - 8 its id and comm + 2
    // the frame count after the 2-byte channel count.
    const size_t ssnd = ChunkAt(good, "SSND"), comm = ChunkAt(good, "COMM");
    ASSERT_GT(ssnd, 0u);
    ASSERT_GT(comm, 0u);
    const Bytes pcm = Concat(ReadTrack(MediaExtractorFactory::Create(MemorySource(good))));

    // Cut short, with COMM and SSND still counting the whole: whole frames only.
    Bytes cut(good.begin(), good.begin() + ssnd + 8 + 201);
    sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(MemorySource(cut));
    ASSERT_NE(extractor, nullptr);
    // The duration follows the frames actually present, not COMM's count: 100 * 1000000 / 11025 =
    // 9070 us.
    EXPECT_EQ(Int64Of(extractor->getTrackMetaData(0, 0), kKeyDuration), 100LL * 1000000 / 11025);
    EXPECT_EQ(Concat(ReadTrack(extractor)), Bytes(pcm.begin(), pcm.begin() + 200));

    // An SSND of 4 GiB and a COMM claiming 4 G frames read the file's frames.
    Bytes huge = good;
    // Both sizes far exceed the file, yet the read must stop at the real data and match the
    // unmodified PCM.
    PutBe(&huge, ssnd - 4, 0xFFFFFFF0);
    PutBe(&huge, comm + 2, 0xFFFFFFFF);
    EXPECT_EQ(Concat(ReadTrack(MediaExtractorFactory::Create(MemorySource(huge)))), pcm);

    // A COMM of 0 frames (a writer that could not go back) reads what SSND holds.
    Bytes unknown = good;
    PutBe(&unknown, comm + 2, 0);
    EXPECT_EQ(Concat(ReadTrack(MediaExtractorFactory::Create(MemorySource(unknown)))), pcm);

    // Each case overwrites `width` big-endian bytes at `at` with `value` and expects no extractor
    // and the given refusal reason.
    const struct {
        size_t at;
        uint32_t value;
        int width;
        const char* reason;  // "" when only malformed
    } kBad[] = {
        {ssnd, 0x7FFFFFFF, 4, ""},      // SSND offset past the chunk
        {comm - 4, 4, 4, ""},           // COMM too short
        {comm, 0, 2, "AIFF with 0 channels of 16 bits at 11025 Hz is not supported"},
        {comm + 6, 40, 2, "AIFF samples of 40 bits are not supported"},
        {ssnd - 8, 0x4A554E4B, 4, ""},  // no SSND ("JUNK")
    };
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.at);
        Bytes bad = good;
        PutBe(&bad, b.at, b.value, b.width);
        // Cleared first, so that a case expecting no reason is not satisfied or failed by one left
        // from an earlier case.
        clearRefusalReason();
        EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(bad)), nullptr);
        EXPECT_EQ(takeRefusalReason(), b.reason);
    }
    // A compression not read here is named.
    Bytes aifc = ReadFile("aiff/ff_f32.aifc");
    // The compression type follows COMM's 18 bytes of channels, frames, bits and extended rate.
    const size_t type = ChunkAt(aifc, "COMM") + 18;
    memcpy(&aifc[type], "ima4", 4);
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(aifc)), nullptr);
    EXPECT_EQ(takeRefusalReason(), "AIFF-C compression 'ima4' is not supported");
}
