// Audio as other producers write it (tests/media/gen/foreign_audio.sh): RF64,
// ID3-tagged FLAC, chained Ogg Vorbis and real recordings, compared with what
// ffmpeg, flac and ffprobe make of them; and refusals that say why. Their
// plain WAVE files are read with the others in the WAVE extractor's test.
#include <gtest/gtest.h>

#include <cstring>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

int64_t Duration(const sp<IMediaExtractor>& extractor) {
    return Int64Of(extractor->getTrackMetaData(0, 0), kKeyDuration);
}

// A copy of b4096.flac behind an ID3v2.4 tag with a footer.
Bytes TaggedFlac(uint32_t tagBody) {
    Bytes bytes = {'I', 'D', '3', 4, 0, 0x10,
                                  uint8_t((tagBody >> 21) & 0x7F), uint8_t((tagBody >> 14) & 0x7F),
                                  uint8_t((tagBody >> 7) & 0x7F), uint8_t(tagBody & 0x7F)};
    bytes.resize(bytes.size() + tagBody, 0);
    const uint8_t footer[10] = {'3', 'D', 'I', 4, 0, 0x10, bytes[6], bytes[7], bytes[8], bytes[9]};
    bytes.insert(bytes.end(), footer, footer + 10);
    const Bytes flac = ReadFile("b4096.flac");
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    return bytes;
}

}  // namespace

TEST(ForeignAudioTest, Rf64WithoutItsDs64FirstIsRefused) {
    // Sizes beyond the file are clamped as in any WAVE, but an RF64 whose
    // ds64 chunk is not first is not a file to guess at.
    Bytes rf64 = ReadFile("foreign/rf64.wav");
    ASSERT_EQ(memcmp(&rf64[12], "ds64", 4), 0);
    memcpy(&rf64[12], "JUNK", 4);
    EXPECT_EQ(CreateWAVExtractor(MemorySource(rf64)), nullptr);
}

TEST(ForeignAudioTest, FlacBehindAnId3TagReadsAsWithout) {
    const std::string file = "foreign/id3.flac";
    EXPECT_GT(SniffFLAC(OpenMedia(file)), 0.0f);
    sp<IMediaExtractor> extractor = CreateFLACExtractor(OpenMedia(file));
    ASSERT_NE(extractor, nullptr);
    EXPECT_EQ(Duration(extractor), FactInt(file, "frames") * 1000000 / 44100);
    status_t end;
    EXPECT_EQ(Hex64(Fnv(Concat(ReadTrack(extractor, &end)))), Fact(file, "pcm_fnv"));
    EXPECT_EQ(end, ERROR_END_OF_STREAM);

    // An ID3v2.4 tag with a footer; the decoded PCM is that of the untagged file.
    const Bytes untagged = Concat(ReadTrack(CreateFLACExtractor(OpenMedia("b4096.flac"))));
    const Bytes tagged = TaggedFlac(300);
    EXPECT_GT(SniffFLAC(MemorySource(tagged)), 0.0f);
    EXPECT_EQ(Concat(ReadTrack(CreateFLACExtractor(MemorySource(tagged)))), untagged);
    // A tag whose size runs past the data leaves nothing to read.
    Bytes runaway = tagged;
    runaway[6] = 0x7F;
    EXPECT_EQ(SniffFLAC(MemorySource(runaway)), 0.0f);
    EXPECT_EQ(CreateFLACExtractor(MemorySource(runaway)), nullptr);
}

TEST(ForeignAudioTest, ChainedOggLinksFollowOnOneTimeLine) {
    struct Case {
        const char* file;
        std::vector<const char*> links;  // those that are read
        status_t end;
        const char* unread = nullptr;  // the link the track cannot carry
    };
    const Case cases[] = {
        {"foreign/chain_same.ogg", {"foreign/link_a.ogg", "foreign/link_b.ogg"}, ERROR_END_OF_STREAM},
        // One file twice: the second link repeats the serial number.
        {"foreign/chain_twice.ogg", {"foreign/link_a.ogg", "foreign/link_a.ogg"}, ERROR_END_OF_STREAM},
        // Three links, the second with a set-up of its own; two real recordings.
        {"foreign/chain_three.ogg", {"foreign/link_a.ogg", "foreign/link_d.ogg", "foreign/link_b.ogg"}, ERROR_END_OF_STREAM},
        {"foreign/phone_chain.oga", {"foreign/phone-outgoing-busy.oga", "foreign/phone-outgoing-calling.oga"},
         ERROR_END_OF_STREAM},
        // The rate or the channels change: the track ends with the first
        // link, not quietly.
        {"foreign/chain_rate.ogg", {"foreign/link_a.ogg"}, ERROR_UNSUPPORTED, "foreign/link_c.ogg"},
        {"foreign/chain_layout.ogg", {"foreign/link_a.ogg"}, ERROR_UNSUPPORTED, "foreign/link_e.ogg"},
        // Single links: real recordings, and files of the encoder at hand.
        {"stereo.ogg", {"stereo.ogg"}, ERROR_END_OF_STREAM},
        {"mono.ogg", {"mono.ogg"}, ERROR_END_OF_STREAM},
        {"foreign/bell.oga", {"foreign/bell.oga"}, ERROR_END_OF_STREAM},
        {"foreign/dialog-information.oga", {"foreign/dialog-information.oga"}, ERROR_END_OF_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sp<IMediaExtractor> extractor = CreateOggExtractor(OpenMedia(c.file));
        ASSERT_NE(extractor, nullptr);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        const int32_t rate = IntOf(meta, kKeySampleRate);
        ASSERT_GT(rate, 0);
        EXPECT_EQ(TextOf(meta, kKeyMIMEType), MEDIA_MIMETYPE_AUDIO_VORBIS);
        EXPECT_GT(IntOf(meta, kKeyBitRate), 0);
        status_t end;
        const std::vector<Sample> samples = ReadTrack(extractor, &end);
        EXPECT_EQ(end, c.end);
        // Each link's packets as ffprobe lists them for the link alone, its
        // times moved on by the samples of the links before it.
        size_t i = 0;
        int64_t base = 0, kept = 0;
        for (const char* link : c.links) {
            const std::vector<Packet> packets = Packets(link);
            ASSERT_LE(i + packets.size(), samples.size());
            for (size_t k = 0; k < packets.size(); ++k, ++i) {
                ASSERT_EQ(samples[i].bytes.size(), packets[k].size) << i;
                // ffprobe estimates a packet's time where block sizes change
                // and its list does not add up; those are not compared.
                const bool listed = k < 2 || packets[k - 1].pts + packets[k - 1].duration == packets[k].pts;
                const int64_t start = k == 0 ? 0 : packets[k].pts - packets[1].pts;
                if (listed) ASSERT_EQ(samples[i].timeUs, (base + start) * 1000000 / rate) << i;
                if (i > 0) ASSERT_GE(samples[i].timeUs, samples[i - 1].timeUs) << i;
                ASSERT_EQ(samples[i].sync, 1);
                kept += samples[i].valid;
            }
            base += FactInt(link, "frames");
        }
        EXPECT_EQ(i, samples.size());
        EXPECT_EQ(kept, base);
        // A link the track cannot carry still counts in the file's duration,
        // so a reader stopping before it can tell that something is missing.
        const int64_t unreadUs = c.unread ? Duration(CreateOggExtractor(OpenMedia(c.unread))) : 0;
        EXPECT_NEAR(Duration(extractor), base * 1000000 / rate + unreadUs, 1000);
    }
}

TEST(ForeignAudioTest, RefusalsSayWhy) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"refused/ima_adpcm.wav", "WAVE encoding 17 (IMA ADPCM) is not supported"},
        {"refused/flac_in.ogg", "Ogg stream holds FLAC, which is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MediaExtractorFactory::Create(OpenMedia(c.file)), nullptr);
        EXPECT_EQ(takeRefusalReason(), c.reason);
        EXPECT_EQ(takeRefusalReason(), "");  // taken once
    }
    // A reason left from a refusal does not outlive a file that opens.
    EXPECT_EQ(MediaExtractorFactory::Create(OpenMedia("refused/ima_adpcm.wav")), nullptr);
    EXPECT_NE(MediaExtractorFactory::Create(OpenMedia("foreign/mulaw.wav")), nullptr);
    EXPECT_EQ(takeRefusalReason(), "");
    // Formats nobody reads are named from their first bytes.
    const struct {
        Bytes head;
        const char* reason;
    } named[] = {
        {{'A', 'D', 'I', 'F', 0, 0, 0, 0}, "AAC in ADIF is not supported"},
        {{0xFF, 0xFB, 0x00, 0xC4, 0, 0, 0, 0}, "MP3 without whole frames (free format or damaged) is not supported"},
        {{'c', 'a', 'f', 'f', 0, 1, 0, 0}, "CAF is not supported"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "AVI is not supported"},
    };
    for (const auto& n : named) {
        EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(n.head)), nullptr);
        EXPECT_EQ(takeRefusalReason(), n.reason);
    }
}
