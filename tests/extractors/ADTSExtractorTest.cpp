// AAC in ADTS from ffmpeg and GStreamer (tests/media/gen/adts.sh) against
// ffprobe's packets and ffmpeg's decode of the same files.
#include <gtest/gtest.h>

#include <cstdlib>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "codec/CodecTestSupport.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;

// Offsets of the frames after the ID3v2 tag.
std::vector<size_t> FrameOffsets(const Bytes& bytes) {
    size_t pos = bytes[0] == 'I' ? 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]) : 0;
    std::vector<size_t> out;
    while (pos + 7 <= bytes.size()) {
        out.push_back(pos);
        pos += ((bytes[pos + 3] & 3) << 11) | (bytes[pos + 4] << 3) | (bytes[pos + 5] >> 5);
    }
    return out;
}

}  // namespace

TEST(ADTSExtractorTest, FramesAndDecodeMatchFfmpeg) {
    for (const char* name : {"stereo.aac", "mono.aac", "crc.aac", "gst_vo.aac", "gst_av.aac"}) {
        const std::string file = std::string("adts/") + name;
        SCOPED_TRACE(file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(OpenMedia(file));
        ASSERT_NE(extractor, nullptr);
        EXPECT_EQ(TextOf(extractor->getMetaData(), kKeyMIMEType), MEDIA_MIMETYPE_CONTAINER_AAC_ADTS);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        const int64_t rate = FactInt(file, "rate"), frames = FactInt(file, "frames");
        EXPECT_EQ(TextOf(meta, kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_AAC);
        EXPECT_EQ(IntOf(meta, kKeySampleRate), rate);
        EXPECT_EQ(IntOf(meta, kKeyChannelCount), FactInt(file, "channels"));
        EXPECT_EQ(Int64Of(meta, kKeyDuration), frames * 1024 * 1000000 / rate);

        // Each sample is a frame's raw data block: ffprobe's packet less the header.
        status_t end;
        const std::vector<Sample> samples = ReadTrack(extractor, &end);
        EXPECT_EQ(end, ERROR_END_OF_STREAM);
        const std::vector<Packet> packets = Packets(file);
        ASSERT_EQ(samples.size(), packets.size());
        const size_t header = std::string(name) == "crc.aac" ? 9 : 7;
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i].bytes.size() + header, packets[i].size) << i;
            ASSERT_EQ(samples[i].timeUs, int64_t(i) * 1024 * 1000000 / rate);
        }

        // Decoded as ffmpeg decodes it, within the rounding of its conversion to 16 bits.
        const codectest::Decoded decoded = codectest::DecodeAll(extractor->getTrack(0));
        EXPECT_EQ(decoded.status, ERROR_END_OF_STREAM);
        const Bytes reference = ReadFile(file + ".pcm");
        ASSERT_EQ(decoded.pcm.size() * 2, reference.size());
        for (size_t i = 0; i < decoded.pcm.size(); ++i) {
            const int16_t want = int16_t(reference[2 * i] | (reference[2 * i + 1] << 8));
            ASSERT_LE(std::abs(decoded.pcm[i] - want), 1) << i;
        }

        // Seeks land on frames.
        const std::vector<Sample> after =
            ReadAfterSeek(MediaExtractorFactory::Create(OpenMedia(file)), 3LL * 1024 * 1000000 / rate + 10,
                          O::SEEK_CLOSEST_SYNC);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].bytes, samples[3].bytes);
    }
}

TEST(ADTSExtractorTest, DamageIsSkippedAndUnreadableStreamsAreRefused) {
    const Bytes good = ReadFile("adts/mono.aac");
    const std::vector<size_t> at = FrameOffsets(good);
    ASSERT_EQ(at.size(), 8u);
    const std::vector<Sample> all = ReadTrack(MediaExtractorFactory::Create(MemorySource(good)));

    // A frame whose sync word is lost is skipped; the ones after it are read.
    Bytes damaged = good;
    damaged[at[4]] = 0;
    std::vector<Sample> got = ReadTrack(MediaExtractorFactory::Create(MemorySource(damaged)));
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4].bytes, all[5].bytes);
    // A last frame cut short, and an ID3v1 tag at the end, are not frames.
    Bytes cut(good.begin(), good.end() - 1);
    status_t end;
    EXPECT_EQ(ReadTrack(MediaExtractorFactory::Create(MemorySource(cut)), &end).size(), 7u);
    EXPECT_EQ(end, ERROR_END_OF_STREAM);
    Bytes tagged = good;
    tagged.resize(good.size() + 128, 0);
    std::copy_n("TAG", 3, tagged.end() - 128);
    EXPECT_EQ(ReadTrack(MediaExtractorFactory::Create(MemorySource(tagged))).size(), 8u);

    Bytes blocks = good;
    blocks[at[2] + 6] |= 1;
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(blocks)), nullptr);
    EXPECT_EQ(takeRefusalReason(), "AAC in ADTS with 2 raw data blocks per frame is not supported");
    Bytes noLayout = good;
    for (size_t frame : at) {
        noLayout[frame + 2] &= 0xFE;
        noLayout[frame + 3] &= 0x3F;
    }
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(noLayout)), nullptr);
    EXPECT_EQ(takeRefusalReason(), "AAC in ADTS without a channel configuration is not supported");
    // A first frame longer than the data, or a rate index that is reserved, is no stream.
    for (const auto& change : std::vector<std::pair<size_t, uint8_t>>{{at[0] + 4, 0xFF}, {at[0] + 2, 0x7C}}) {
        Bytes bad = good;
        bad[change.first] |= change.second;
        EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(bad)), nullptr);
    }
}
