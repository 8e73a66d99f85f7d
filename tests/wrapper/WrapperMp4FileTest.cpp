/*
 * Checks MP4 and Matroska reading through the wrapper against probe facts and across read modes.
 * The parameterized test replays each file's recorded packets, merging streams by earliest time,
 * and compares track, time and size per sample. A second test reads with no, 2-byte and 4-byte NAL
 * lengths kept and compares the results. A third checks when the sample metadata object is reused.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "WrapperMedia.h"
#include "mpeg4/Mp4NalUnits.h"
#include "mpeg4/NalLengthConverter.h"

using namespace android;
using namespace wrappertest;

namespace {

std::string Mp4Path(const std::string& name) { return std::string(ME_TEST_MEDIA_DIR) + "/mp4/" + name; }

struct FactPacket {
    size_t stream;
    int64_t ptsUs;
    size_t size;
};

// The "packet STREAM PTS DTS SIZE KEY" lines of the file's facts, in file
// order, one list per stream.
std::vector<std::vector<FactPacket>> Mp4Packets(const std::string& name) {
    // The facts file sits next to the media; a missing file gives no streams, which the test
    // rejects.
    std::ifstream in(Mp4Path(name) + ".facts");
    std::vector<std::vector<FactPacket>> streams;
    std::string kind;
    while (in >> kind) {
        FactPacket p;
        int64_t dts;
        int key;
        // Only complete packet lines count; the stream index grows the list as needed, e.g. a
        // first packet of stream 1 makes two lists.
        if (kind == "packet" && in >> p.stream >> p.ptsUs >> dts >> p.size >> key) {
            streams.resize(std::max(streams.size(), p.stream + 1));
            streams[p.stream].push_back(p);
        }
        // Skips the rest of each line, whatever its kind, up to 64 KiB.
        in.ignore(1 << 16, '\n');
    }
    return streams;
}

class WrapperMp4FileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WrapperMp4FileTest, MergedSamplesMatchTheProbe) {
    const auto streams = Mp4Packets(GetParam());
    ASSERT_FALSE(streams.empty());
    sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(Mp4Path(GetParam()));
    ASSERT_NE(nullptr, wrapper);
    ASSERT_EQ(streams.size(), wrapper->countTracks());
    // Last track first, so that ties go against the extractor's order.
    for (size_t i = streams.size(); i-- > 0;) ASSERT_EQ(OK, wrapper->selectTrack(i));
    const std::vector<Delivered> delivered = ReadAll(wrapper);

    // Of the streams' next samples the earliest, the one selected first on equal times.
    std::vector<size_t> next(streams.size(), 0);
    for (size_t n = 0;; ++n) {
        const FactPacket* best = nullptr;
        // Scanning down with a strict comparison keeps the higher index on equal times, matching
        // the last-to-first selection order.
        for (size_t s = streams.size(); s-- > 0;) {
            if (next[s] < streams[s].size() && (best == nullptr || streams[s][next[s]].ptsUs < best->ptsUs)) {
                best = &streams[s][next[s]];
            }
        }
        if (best == nullptr) {
            // With no packets left, the wrapper must have delivered exactly as many samples.
            EXPECT_EQ(n, delivered.size());
            break;
        }
        ++next[best->stream];
        ASSERT_LT(n, delivered.size());
        ASSERT_EQ(best->stream, delivered[n].track) << "sample " << n;
        // Times may differ by at most 1 µs.
        EXPECT_NEAR(best->ptsUs, delivered[n].timeUs, 1) << "sample " << n;
        EXPECT_EQ(best->size, delivered[n].bytes.size()) << "sample " << n;
    }
    int64_t bitrate = 0;
    EXPECT_TRUE(wrapper->getTotalBitrate(&bitrate) && bitrate > 0);
}

TEST(WrapperNalLengthTest, KeptOnlyWhenTheStoredLengthSizeIsAsked) {
    // MP4 and Matroska, H.264 and HEVC: 4-byte lengths asked for give the
    // stored samples, which are the Annex-B ones behind lengths; any other
    // size asked for gives Annex-B, as does asking for none. Audio is alike.
    for (const std::string path : {Mp4Path("avc_aac.mp4"), Mp4Path("hevc.mp4"),
                                   std::string(ME_TEST_MEDIA_DIR) + "/matroska/mkvmerge_avc_aac.mkv",
                                   std::string(ME_TEST_MEDIA_DIR) + "/matroska/mkvmerge_hevc_vorbis.mkv"}) {
        SCOPED_TRACE(path);
        std::vector<Delivered> read[3];
        // 0 asks for no kept lengths, 2 for a size the files do not store, 4 for the stored size.
        const size_t asked[3] = {0, 2, 4};
        for (int k = 0; k < 3; ++k) {
            sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(path);
            ASSERT_NE(nullptr, wrapper);
            ASSERT_EQ(OK, wrapper->setKeepNalLengths(asked[k]));
            for (size_t i = 0; i < wrapper->countTracks(); ++i) ASSERT_EQ(OK, wrapper->selectTrack(i));
            read[k] = ReadAll(wrapper);
        }
        ASSERT_FALSE(read[0].empty());
        ASSERT_EQ(read[0].size(), read[1].size());
        ASSERT_EQ(read[0].size(), read[2].size());
        size_t video = 0;
        for (size_t n = 0; n < read[0].size(); ++n) {
            const std::vector<uint8_t>& annexB = read[0][n].bytes;
            const std::vector<uint8_t>& kept = read[2][n].bytes;
            EXPECT_EQ(annexB, read[1][n].bytes) << n;
            // Samples that are not length-prefixed when kept, or not Annex-B in the default read,
            // must be the same in every mode.
            if (!Mp4IsLengthPrefixed(kept.data(), kept.size(), 4) || annexB.size() < 4 ||
                annexB[0] != 0 || annexB[1] != 0 || annexB[2] != 0 || annexB[3] != 1) {
                EXPECT_EQ(annexB, kept) << n;
                continue;
            }
            ++video;
            std::vector<uint8_t> converted(kept.size());
            // Converting the kept lengths to start codes must reproduce the default read; both
            // take 4 bytes, so the size stays the same.
            mpeg4::ToAnnexB(kept.data(), kept.size(), 4, converted.data());
            EXPECT_EQ(annexB, converted) << n;
        }
        // More than 10 video samples must have been compared, so audio alone cannot pass the test.
        EXPECT_GT(video, 10u);
    }
}

TEST(WrapperSampleMetaTest, OnlyAnObjectNobodyElseHoldsIsReused) {
    sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(Mp4Path("avc_aac.mp4"));
    ASSERT_NE(nullptr, wrapper);
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    sp<MetaData> meta;
    int64_t firstUs = -1, us = -1;
    ASSERT_EQ(OK, wrapper->getSampleMeta(&meta));
    ASSERT_TRUE(meta->findInt64(kKeyTime, &firstUs));
    // Holding the first object forces the wrapper to hand out a new one next time, and the held
    // one keeps its first time.
    const sp<MetaData> held = meta;
    ASSERT_EQ(OK, wrapper->advance());
    ASSERT_EQ(OK, wrapper->getSampleMeta(&meta));
    EXPECT_NE(held.get(), meta.get());
    EXPECT_TRUE(held->findInt64(kKeyTime, &us) && us == firstUs);
    // Only meta refers to the second object, so the next call refills that same object with the
    // new time.
    const MetaData* alone = meta.get();
    ASSERT_EQ(OK, wrapper->advance());
    ASSERT_EQ(OK, wrapper->getSampleMeta(&meta));
    EXPECT_EQ(alone, meta.get());
    EXPECT_TRUE(meta->findInt64(kKeyTime, &us) && us != firstUs);
}

INSTANTIATE_TEST_SUITE_P(Files, WrapperMp4FileTest,
                         ::testing::Values("avc_aac.mp4", "avc_aac_faststart.mp4", "hevc.mp4", "aac.m4a",
                                           "amr_nb.3gp", "avc_rotated.mp4"));

}  // namespace
