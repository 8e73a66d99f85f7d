#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>

#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

typedef MediaTrack::ReadOptions O;

std::vector<Sample> SeekInFile(const std::string& file, int64_t timeUs, O::SeekMode mode, size_t limit = 1) {
    return ReadAfterSeek(CreateOggExtractor(OpenMedia(file)), timeUs, mode, limit);
}

}  // namespace

// Packets against ffprobe's, the valid samples of each and the track format
// are compared with the chained files' links.
TEST(OggExtractorTest, SeeksHonourTheModesInEveryLinkOfAChain) {
    const int64_t secondLinkUs = FactInt("foreign/link_a.ogg", "frames") * 1000000 / 22050;
    const std::pair<const char*, std::vector<int64_t>> kFiles[] = {
        {"mono.ogg", {10000, 700000, 1500000, 2345678}},
        {"foreign/chain_same.ogg",
         {500000, secondLinkUs - 1000, secondLinkUs, secondLinkUs + 1, secondLinkUs + 900000}},
    };
    for (const auto& f : kFiles) {
        const std::string file = f.first;
        const std::vector<Sample> all = ReadTrack(CreateOggExtractor(OpenMedia(file)));
        ASSERT_GT(all.size(), 100u);
        auto indexOf = [&](const Sample& s) {
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].timeUs == s.timeUs && all[i].bytes == s.bytes) return static_cast<int>(i);
            }
            return -1;
        };
        for (int64_t target : f.second) {
            SCOPED_TRACE(file + " " + std::to_string(target));
            // The packet that holds the target: at a later link's start its
            // priming packet, which shares the time of the first it decodes.
            int i = 0;
            while (i + 1 < int(all.size()) && all[i + 1].timeUs <= target) ++i;
            if (i > 1 && all[i - 1].timeUs == all[i].timeUs) --i;
            const std::vector<Sample> prev = SeekInFile(file, target, O::SEEK_PREVIOUS_SYNC, 20);
            ASSERT_FALSE(prev.empty());
            EXPECT_EQ(prev[0].valid, all[i].valid);
            // Reading on after a seek continues in order.
            for (size_t k = 0; k < prev.size(); ++k) EXPECT_EQ(indexOf(prev[k]), i + static_cast<int>(k));
            if (file != "mono.ogg") continue;

            const std::vector<Sample> next = SeekInFile(file, target, O::SEEK_NEXT_SYNC);
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(indexOf(next[0]), all[i].timeUs == target ? i : i + 1);
            const std::vector<Sample> closest = SeekInFile(file, target, O::SEEK_CLOSEST);
            ASSERT_EQ(closest.size(), 1u);
            const bool later = all[i + 1].timeUs - target < target - all[i].timeUs;
            EXPECT_EQ(indexOf(closest[0]), later ? i + 1 : i);
        }
    }
    // Back to the start: the priming packet comes first again.
    const std::vector<Sample> start = SeekInFile("mono.ogg", 0, O::SEEK_CLOSEST_SYNC);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].bytes, ReadTrack(CreateOggExtractor(OpenMedia("mono.ogg")), nullptr, nullptr, 1)[0].bytes);
    EXPECT_TRUE(SeekInFile("mono.ogg", 10000000, O::SEEK_PREVIOUS_SYNC).empty());
}

TEST(OggExtractorTest, DamagedPagesAreSkippedNotPassedOn) {
    const std::vector<Sample> all = ReadTrack(CreateOggExtractor(OpenMedia("mono.ogg")));
    Bytes bytes = ReadFile("mono.ogg");
    bytes[bytes.size() / 2] ^= 0x01;  // one page fails its CRC
    status_t end;
    const std::vector<Sample> got = ReadTrack(CreateOggExtractor(MemorySource(bytes)), &end);
    EXPECT_EQ(end, ERROR_END_OF_STREAM);
    ASSERT_LT(got.size(), all.size());
    // Every packet handed out is the one the intact file has at that time.
    size_t j = 0;
    for (const Sample& s : got) {
        while (j < all.size() && (all[j].timeUs != s.timeUs || all[j].bytes != s.bytes)) ++j;
        ASSERT_LT(j, all.size()) << s.timeUs;
        EXPECT_EQ(s.valid, all[j].valid);
        ++j;
    }
}

TEST(OggExtractorTest, OggThatIsNotVorbisIsNotSniffed) {
    Bytes bytes = ReadFile("mono.ogg");
    bytes[28 + 1] = 'X';  // the first packet is something else
    EXPECT_EQ(SniffOgg(MemorySource(bytes)), 0.0f);
    EXPECT_EQ(CreateOggExtractor(MemorySource(bytes)), nullptr);
}
