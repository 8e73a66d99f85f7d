#include <gtest/gtest.h>

#include <fstream>

#include "WrapperMedia.h"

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
    std::ifstream in(Mp4Path(name) + ".facts");
    std::vector<std::vector<FactPacket>> streams;
    std::string kind;
    while (in >> kind) {
        FactPacket p;
        int64_t dts;
        int key;
        if (kind == "packet" && in >> p.stream >> p.ptsUs >> dts >> p.size >> key) {
            streams.resize(std::max(streams.size(), p.stream + 1));
            streams[p.stream].push_back(p);
        }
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
        for (size_t s = streams.size(); s-- > 0;) {
            if (next[s] < streams[s].size() && (best == nullptr || streams[s][next[s]].ptsUs < best->ptsUs)) {
                best = &streams[s][next[s]];
            }
        }
        if (best == nullptr) {
            EXPECT_EQ(n, delivered.size());
            break;
        }
        ++next[best->stream];
        ASSERT_LT(n, delivered.size());
        ASSERT_EQ(best->stream, delivered[n].track) << "sample " << n;
        EXPECT_NEAR(best->ptsUs, delivered[n].timeUs, 1) << "sample " << n;
        EXPECT_EQ(best->size, delivered[n].bytes.size()) << "sample " << n;
    }
    int64_t bitrate = 0;
    EXPECT_TRUE(wrapper->getTotalBitrate(&bitrate) && bitrate > 0);
}

INSTANTIATE_TEST_SUITE_P(Files, WrapperMp4FileTest,
                         ::testing::Values("avc_aac.mp4", "avc_aac_faststart.mp4", "hevc.mp4", "aac.m4a",
                                           "amr_nb.3gp", "avc_rotated.mp4"));

}  // namespace
