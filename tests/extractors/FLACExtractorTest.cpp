// The FLAC extractor against what flac and ffprobe make of the same files,
// in both output forms: decoded PCM and the stored frames.
#include <gtest/gtest.h>

#include <media/stagefright/FLACFrames.h>
#include <media/stagefright/MediaDefs.h>

#include "extractor/DeviceKeys.h"
#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"
#include "flac/FLACExtractor.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;
constexpr uint32_t kRaw = FLACExtractor::kFlacRawOutput;
// vbs.flac has variable block sizes (sync code 0xFFF9, coded sample numbers).
const char* const kFlacFiles[] = {"b4096.flac", "b1152.flac", "s24.flac", "items.flac", "vbs.flac"};

sp<IMediaExtractor> Open(const sp<DataSource>& source, uint32_t flag = 0) {
    sp<IMediaExtractor> extractor = CreateFLACExtractor(source);
    if (extractor != nullptr && flag != 0) extractor->setOutputFormatFlag(flag);
    return extractor;
}

}  // namespace

TEST(FLACExtractorTest, BothFormsMatchTheReferenceDecoderAndTheStoredFrames) {
    for (const char* file : kFlacFiles) {
        SCOPED_TRACE(file);
        const int32_t rate = FactInt(file, "rate"), bits = FactInt(file, "bits");
        const Bytes bytes = ReadFile(file);
        const std::vector<Packet> packets = Packets(file);
        for (uint32_t flag : {0u, kRaw}) {
            SCOPED_TRACE(flag);
            sp<IMediaExtractor> extractor = Open(OpenMedia(file), flag);
            ASSERT_NE(extractor, nullptr);
            sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
            EXPECT_EQ(TextOf(meta, kKeyMIMEType), flag == kRaw ? MEDIA_MIMETYPE_AUDIO_FLAC : MEDIA_MIMETYPE_AUDIO_RAW);
            EXPECT_EQ(IntOf(meta, kKeySampleRate), rate);
            EXPECT_EQ(IntOf(meta, kKeyChannelCount), FactInt(file, "channels"));
            EXPECT_EQ(Int64Of(meta, kKeyDuration), FactInt(file, "frames") * 1000000 / rate);
            status_t end;
            const std::vector<Sample> samples = ReadTrack(extractor, &end);
            EXPECT_EQ(end, ERROR_END_OF_STREAM);
            ASSERT_EQ(samples.size(), packets.size());
            const size_t frameBytes = FactInt(file, "channels") * bits / 8;
            for (size_t i = 0; i < samples.size(); ++i) {
                ASSERT_EQ(samples[i].timeUs, packets[i].pts * 1000000 / rate) << i;
                ASSERT_EQ(samples[i].sync, 1);
                ASSERT_EQ(samples[i].bytes.size(), flag == kRaw ? packets[i].size : packets[i].duration * frameBytes)
                    << i;
                ASSERT_LE(samples[i].bytes.size(), size_t(IntOf(meta, kKeyMaxInputSize)));
            }
            if (flag == kRaw) {
                EXPECT_EQ(Concat(samples), Bytes(bytes.begin() + FactInt(file, "frame_offset"), bytes.end()));
                // The stored frames decoded one by one from memory give the same
                // samples, in order or not; a damaged or cut frame is refused
                // and leaves the next one unharmed.
                FLACFrameDecoder decoder;
                ASSERT_EQ(decoder.start(bytes.data() + 8, 34), OK);
                Bytes decoded;
                std::vector<size_t> at;
                const uint8_t* pcm = nullptr;
                uint32_t count = 0;
                for (const Sample& frame : samples) {
                    ASSERT_EQ(decoder.decode(frame.bytes.data(), frame.bytes.size(), &pcm, &count), OK);
                    at.push_back(decoded.size());
                    decoded.insert(decoded.end(), pcm, pcm + count * decoder.sampleBytes());
                }
                EXPECT_EQ(Hex64(Fnv(decoded)), Fact(file, "pcm_fnv"));
                ASSERT_GE(samples.size(), 4u);
                const auto same = [&](size_t i) {
                    ASSERT_EQ(decoder.decode(samples[i].bytes.data(), samples[i].bytes.size(), &pcm, &count), OK);
                    EXPECT_EQ(0, memcmp(pcm, decoded.data() + at[i], count * decoder.sampleBytes())) << i;
                };
                same(0);
                same(3);
                Bytes damaged = samples[1].bytes;
                damaged[damaged.size() / 2] ^= 0x10;
                EXPECT_EQ(decoder.decode(damaged.data(), damaged.size(), &pcm, &count), ERROR_MALFORMED);
                EXPECT_EQ(decoder.decode(damaged.data(), damaged.size() - 3, &pcm, &count), ERROR_MALFORMED);
                same(1);
                continue;
            }
            EXPECT_EQ(Hex64(Fnv(Concat(samples))), Fact(file, "pcm_fnv"));
            EXPECT_EQ(IntOf(meta, kKeyBitsPerSample), bits);
            EXPECT_EQ(IntOf(meta, kKeyDeviceBitsPerSample), bits);
            EXPECT_EQ(IntOf(meta, kKeyPcmEncoding), bits == 16 ? 2 : 100);
            EXPECT_GT(IntOf(meta, kKeyBitRate), 0);
            // STREAMINFO as stored, and as the only block behind "fLaC".
            EXPECT_EQ(DataOf(meta, kKeyFlacStreamInfoRaw), Bytes(bytes.begin() + 4, bytes.begin() + 42));
            Bytes header(bytes.begin(), bytes.begin() + 42);
            header[4] |= 0x80;
            EXPECT_EQ(DataOf(meta, kKeyFlacMetadata), header);
        }
    }
    // The flag counts for tracks obtained after it, not for those before.
    sp<IMediaExtractor> extractor = Open(OpenMedia("b1152.flac"));
    sp<IMediaSource> pcm = extractor->getTrack(0);
    extractor->setOutputFormatFlag(kRaw);
    EXPECT_EQ(TextOf(pcm->getFormat(), kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_RAW);
    EXPECT_EQ(TextOf(extractor->getTrack(0)->getFormat(), kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_FLAC);
}

TEST(FLACExtractorTest, SeekModesPickTheFrame) {
    const std::vector<Sample> frames = ReadTrack(Open(OpenMedia("b1152.flac"), kRaw));
    ASSERT_EQ(frames.size(), Packets("b1152.flac").size());
    // Frame 7 starts at sample 8064 (365714 us), frame 8 at 9216 (417959 us).
    const struct {
        int64_t t;
        O::SeekMode mode;
        int frame;  // -1: none
    } kSeeks[] = {
        {380000, O::SEEK_PREVIOUS_SYNC, 7}, {380000, O::SEEK_NEXT_SYNC, 8}, {380000, O::SEEK_CLOSEST_SYNC, 7},
        {400000, O::SEEK_CLOSEST, 8},       {365714, O::SEEK_NEXT_SYNC, 7}, {0, O::SEEK_NEXT_SYNC, 0},
        {frames.back().timeUs + 1, O::SEEK_PREVIOUS_SYNC, int(frames.size()) - 1},
        {5000000, O::SEEK_PREVIOUS_SYNC, -1},
    };
    for (const auto& s : kSeeks) {
        SCOPED_TRACE(s.t);
        const std::vector<Sample> got = ReadAfterSeek(Open(OpenMedia("b1152.flac"), kRaw), s.t, s.mode);
        ASSERT_EQ(got.size(), s.frame < 0 ? 0u : 1u);
        if (s.frame >= 0) EXPECT_EQ(got[0].bytes, frames[s.frame].bytes);
    }
}

TEST(FLACExtractorTest, VariableBlockSizesSeekBySampleNumber) {
    const std::vector<Packet> packets = Packets("vbs.flac");
    const std::vector<Sample> frames = ReadTrack(Open(OpenMedia("vbs.flac"), kRaw));
    ASSERT_EQ(frames.size(), packets.size());
    // Seeking to the middle of each frame: the raw form lands on that frame,
    // the PCM form on the very sample, with the bytes of a full decode.
    const Bytes pcm = Concat(ReadTrack(Open(OpenMedia("vbs.flac"))));
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const int64_t t = (packets[i].pts + packets[i].duration / 2) * 1000000 / 44100;
        const std::vector<Sample> raw = ReadAfterSeek(Open(OpenMedia("vbs.flac"), kRaw), t, O::SEEK_PREVIOUS_SYNC);
        ASSERT_EQ(raw.size(), 1u);
        EXPECT_EQ(raw[0].bytes, frames[i].bytes);
        EXPECT_EQ(raw[0].timeUs, frames[i].timeUs);

        const std::vector<Sample> decoded = ReadAfterSeek(Open(OpenMedia("vbs.flac")), t, O::SEEK_PREVIOUS_SYNC);
        ASSERT_EQ(decoded.size(), 1u);
        const int64_t sample = t * 44100 / 1000000;
        EXPECT_EQ(decoded[0].timeUs, sample * 1000000 / 44100);
        ASSERT_LE(sample * 4 + decoded[0].bytes.size(), pcm.size());
        EXPECT_TRUE(std::equal(decoded[0].bytes.begin(), decoded[0].bytes.end(), pcm.begin() + sample * 4));
    }
}

TEST(FLACExtractorTest, RawFramesSurviveTrailingTagsAndDamagedFrames) {
    const std::vector<Sample> frames = ReadTrack(Open(OpenMedia("b1152.flac"), kRaw));
    Bytes bytes = ReadFile("b1152.flac");
    // A tag after the last frame: the last frame still comes out whole.
    Bytes tagged = bytes;
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(tagged.size() + 125, ' ');
    std::vector<Sample> got = ReadTrack(Open(MemorySource(tagged), kRaw));
    ASSERT_EQ(got.size(), frames.size());
    EXPECT_EQ(got.back().bytes, frames.back().bytes);

    // A damaged frame is skipped, never handed out; the rest keep their times.
    size_t fifth = FactInt("b1152.flac", "frame_offset");
    for (int i = 0; i < 5; ++i) fifth += frames[i].bytes.size();
    bytes[fifth + 100] ^= 0x10;
    got = ReadTrack(Open(MemorySource(bytes), kRaw));
    ASSERT_EQ(got.size(), frames.size() - 1);
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t j = i < 5 ? i : i + 1;
        EXPECT_EQ(got[i].bytes, frames[j].bytes) << i;
        EXPECT_EQ(got[i].timeUs, frames[j].timeUs) << i;
    }
    // Decoding the same file reports the damage instead of passing it on.
    status_t end;
    EXPECT_EQ(ReadTrack(Open(MemorySource(bytes)), &end).size(), 5u);
    EXPECT_EQ(end, ERROR_MALFORMED);
}

TEST(FLACExtractorTest, RefusesUnusableStreamInfo) {
    const Bytes good = ReadFile("b1152.flac");
    const struct {
        size_t at;
        uint8_t value;
    } kDamage[] = {{4, 0x01},  // first block is not STREAMINFO
                   {7, 33},    // STREAMINFO of the wrong length
                   {10, 0}};   // largest block size 0
    for (const auto& d : kDamage) {
        Bytes copy = good;
        copy[d.at] = d.value;
        EXPECT_EQ(CreateFLACExtractor(MemorySource(copy)), nullptr) << d.at;
    }
    EXPECT_EQ(CreateFLACExtractor(MemorySource(Bytes(good.begin(), good.begin() + 20))), nullptr);
}

TEST(FLACExtractorTest, HeadersThatLeadNowhereCostBoundedWork) {
    // Metadata, then one frame header repeated over and over: every copy
    // parses, none is followed by a frame end. STREAMINFO claims the largest
    // blocks and no known frame size, so each candidate may be scanned far.
    Bytes bytes = ReadFile("b1152.flac");
    bytes[8 + 2] = bytes[8 + 3] = 0xFF;              // largest block size 65535
    bytes[8 + 7] = bytes[8 + 8] = bytes[8 + 9] = 0;  // largest frame size unknown
    bytes.resize(FactInt("b1152.flac", "frame_offset"));
    // Frame 0 of 65535 samples at 22050 Hz, mono, 16 bits, with its CRC-8.
    const uint8_t frameHeader[] = {0xFF, 0xF8, 0x76, 0x08, 0x00, 0xFF, 0xFE, 0x72};
    for (int i = 0; i < 50000; ++i) bytes.insert(bytes.end(), frameHeader, frameHeader + sizeof(frameHeader));
    sp<IMediaExtractor> extractor = Open(MemorySource(bytes), kRaw);
    ASSERT_NE(extractor, nullptr);
    status_t end;
    ReadTrack(extractor, &end, nullptr, 10);
    EXPECT_NE(end, OK);
}
