// The MP4 extractor against files made by ffmpeg (facts recorded by ffprobe)
// and against files built here to reach the cases encoders do not write.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "MPEG4TestRead.h"

using namespace android;
using namespace mp4test;
using namespace mp4test::facts;

namespace {

typedef MediaTrack::ReadOptions::SeekMode SeekMode;

// Maps ffprobe codec names to MIME types. An unknown codec gives "?", so it fails the comparison
// instead of matching.
std::string MimeFor(const std::string& codec) {
    static const std::map<std::string, std::string> kMimes = {
        {"h264", MEDIA_MIMETYPE_VIDEO_AVC}, {"hevc", MEDIA_MIMETYPE_VIDEO_HEVC},
        {"aac", MEDIA_MIMETYPE_AUDIO_AAC}, {"amr_nb", MEDIA_MIMETYPE_AUDIO_AMR_NB}};
    auto it = kMimes.find(codec);
    return it == kMimes.end() ? "?" : it->second;
}

// Where ffprobe reads a file otherwise than ISO/IEC 14496-12 does.
struct Divergence {
    const char* file;
    size_t stream;
    bool ptsDelayed;   // negative composition offsets and no edit list: ffprobe
                       // delays presentation times by the first frame's offset
    int64_t streamUs;  // what the extractor says instead, or -1
};
// Entries are keyed by file and stream index, so one file may have several.
const Divergence kDivergences[] = {
    {"frag_hevc.mp4", 0, true, -1},
    {"frag_mediabunny.mp4", 0, true, -1},
    // An open-ended edit (duration 0, 8.6.6) from after the encoder delay:
    // ffprobe's duration counts the delay too.
    {"frag_mediabunny.mp4", 1, false, 2000000},
};

// Rewrites the probe's facts into what the extractor is expected to report, before any test
// compares. Stream indexes beyond the facts are skipped. The delay is the first packet's pts minus
// its dts, and it is subtracted from every pts: with a first pts of 66666 and a dts of 0, every
// pts moves down by 66666 and the first becomes 0.
void ApplyDivergences(const std::string& file, Facts* facts) {
    for (const Divergence& d : kDivergences) {
        if (file != d.file || d.stream >= facts->streams.size()) continue;
        Stream& st = facts->streams[d.stream];
        if (d.streamUs >= 0) st.durationUs = d.streamUs;
        if (!d.ptsDelayed || st.packets.empty()) continue;
        const int64_t delay = st.packets.front().pts - st.packets.front().dts;
        for (Packet& p : st.packets) p.pts -= delay;
    }
}

// Annex-B: start codes only at unit boundaries (emulation prevention keeps
// them out of the payload), and each unit has its forbidden bit clear.
void ExpectAnnexB(const std::string& s) {
    // A sample needs at least one start code and one header byte.
    ASSERT_GE(s.size(), 5u);
    ASSERT_EQ(std::string("\0\0\0\1", 4), s.substr(0, 4));
    // Each found 4-byte start code must be followed by a header byte whose top bit is clear. The
    // search resumes after the current start code.
    for (size_t at = 0; at != std::string::npos; at = s.find(std::string("\0\0\0\1", 4), at + 4)) {
        ASSERT_LT(at + 4, s.size());
        EXPECT_EQ(0, s[at + 4] & 0x80);
    }
}

// SetUp loads the probe's facts, applies the divergences, then opens the file by path through the
// factory. A failed assertion there stops the test before any comparison.
class MPEG4FileTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        mFacts = LoadFacts(GetParam());
        ApplyDivergences(GetParam(), &mFacts);
        ASSERT_FALSE(mFacts.streams.empty()) << "no facts for " << GetParam();
        mExtractor = MediaExtractorFactory::Create(new FileSource(MediaPath(GetParam()).c_str()), nullptr);
        ASSERT_NE(nullptr, mExtractor);
    }

    Facts mFacts;
    sp<IMediaExtractor> mExtractor;
};

TEST_P(MPEG4FileTest, FormatsMatchTheProbe) {
    sp<MetaData> file = mExtractor->getMetaData();
    EXPECT_EQ(MEDIA_MIMETYPE_CONTAINER_MPEG4, TextOf(file, kKeyMIMEType));
    // The file lasts as long as its longest track; ffprobe's format duration
    // also counts a video track whose first frame is presented late (B-frames
    // without an edit list).
    int64_t longestUs = 0;
    for (const Stream& st : mFacts.streams) longestUs = std::max(longestUs, st.durationUs);
    EXPECT_NEAR(longestUs, Int64Of(file, kKeyDuration), 1);
    // A location of "-" in the facts means the file has none, so the extractor must report empty
    // text.
    EXPECT_EQ(mFacts.location == "-" ? "" : mFacts.location, TextOf(file, kKeyLocation));

    ASSERT_EQ(mFacts.streams.size(), mExtractor->countTracks());
    for (size_t i = 0; i < mFacts.streams.size(); ++i) {
        SCOPED_TRACE(i);
        const Stream& st = mFacts.streams[i];
        sp<MetaData> meta = mExtractor->getTrackMetaData(i);
        EXPECT_EQ(MimeFor(st.codec), TextOf(meta, kKeyMIMEType));
        EXPECT_NEAR(st.durationUs, Int64Of(meta, kKeyDuration), 1);
        // Track IDs are expected to run from 1 in track order.
        EXPECT_EQ(int32_t(i + 1), IntOf(meta, kKeyTrackID));
        EXPECT_GT(IntOf(meta, kKeyBitRate), 0);
        uint32_t maxSize = 0;
        for (const Packet& p : st.packets) maxSize = std::max(maxSize, p.size);
        // The advertised maximum input size must hold the largest packet the probe lists.
        EXPECT_GE(IntOf(meta, kKeyMaxInputSize), int32_t(maxSize));
        EXPECT_NE("", TextOf(meta, kKeyMediaLanguage));
        if (st.width > 0) {
            EXPECT_EQ(st.width, IntOf(meta, kKeyWidth));
            EXPECT_EQ(st.height, IntOf(meta, kKeyHeight));
            int32_t rotation = 0;
            meta->findInt32(kKeyRotation, &rotation);
            // The facts give counterclockwise degrees, and the extractor reports the clockwise
            // equivalent: 90 becomes 270, and 0 stays 0.
            EXPECT_EQ((360 - st.rotationCcw) % 360, rotation);
            const audiotest::Bytes record = DataOf(meta, st.codec == "hevc" ? kKeyHVCC : kKeyAVCC);
            ASSERT_FALSE(record.empty());
            // The first byte of an AVC or HEVC decoder configuration record is its version, 1.
            EXPECT_EQ(1, record[0]);
        } else {
            EXPECT_EQ(st.rate, IntOf(meta, kKeySampleRate));
            EXPECT_EQ(st.channels, IntOf(meta, kKeyChannelCount));
            const audiotest::Bytes esds = DataOf(meta, kKeyESDS);
            // 0x03 is the ES_Descriptor tag that opens an MPEG-4 esds payload.
            if (st.codec == "aac") EXPECT_EQ(0x03, esds.at(0));
        }
    }
}

TEST_P(MPEG4FileTest, EverySampleMatchesTheProbe) {
    for (size_t i = 0; i < mFacts.streams.size(); ++i) {
        SCOPED_TRACE(i);
        const Stream& st = mFacts.streams[i];
        const std::vector<Read> samples = ReadTrack(mExtractor, i);
        ASSERT_EQ(st.packets.size(), samples.size());
        for (size_t k = 0; k < samples.size(); ++k) {
            SCOPED_TRACE(k);
            const Packet& p = st.packets[k];
            EXPECT_EQ(p.size, samples[k].bytes.size());
            EXPECT_NEAR(p.pts, samples[k].timeUs, 1);
            EXPECT_NEAR(p.dts, samples[k].decodingUs, 1);
            EXPECT_EQ(p.key, samples[k].sync != 0);
            // Video samples must come out in Annex-B form, not length-prefixed.
            if (st.width > 0) ExpectAnnexB(Text(samples[k].bytes));
        }
    }
}

// Expected landing sample of a seek, worked out from the probe's key frames.
size_t ExpectedSeek(const std::vector<Packet>& packets, int64_t t, SeekMode mode) {
    // Key frames are collected in file order, and keys.front() needs at least one key frame among
    // the packets.
    std::vector<size_t> keys;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].key) keys.push_back(i);
    }
    // When t lies before every key, before stays on the first key. After stays SIZE_MAX when no
    // key is at or after t.
    size_t before = keys.front(), after = SIZE_MAX;
    for (size_t k : keys) {
        // By the end, before is the last key at or before t, and after is the first key at or
        // after t.
        if (packets[k].pts <= t) before = k;
        if (packets[k].pts >= t && after == SIZE_MAX) after = k;
    }
    switch (mode) {
        case MediaTrack::ReadOptions::SEEK_NEXT_SYNC:
            return after;
        case MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC:
            // Ties go to the earlier key: with keys at 0 and 1000000 us, t = 500000 lands on 0.
            if (after == SIZE_MAX || packets[before].pts > t) return before;
            return packets[after].pts - t < t - packets[before].pts ? after : before;
        // SEEK_PREVIOUS_SYNC and SEEK_CLOSEST both land on the sync sample at or before t.
        default:
            return before;
    }
}

TEST_P(MPEG4FileTest, SeekModesLandOnTheRightSyncSample) {
    for (size_t i = 0; i < mFacts.streams.size(); ++i) {
        const std::vector<Packet>& packets = mFacts.streams[i].packets;
        sp<IMediaSource> source = mExtractor->getTrack(i);
        ASSERT_EQ(OK, source->start());
        // Targets are 0, one second past the last packet, and for each key frame its own time, 1
        // us before it, 30 ms after it and 600 ms after it. Negative targets are skipped.
        std::vector<int64_t> targets = {0, packets.back().pts + 1000000};
        for (const Packet& p : packets) {
            if (!p.key) continue;
            targets.push_back(p.pts);
            targets.push_back(p.pts - 1);
            targets.push_back(p.pts + 30000);
            targets.push_back(p.pts + 600000);
        }
        for (int64_t t : targets) {
            if (t < 0) continue;
            for (SeekMode mode : {MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, MediaTrack::ReadOptions::SEEK_NEXT_SYNC,
                                  MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC, MediaTrack::ReadOptions::SEEK_CLOSEST}) {
                SCOPED_TRACE(testing::Message() << "track " << i << " time " << t << " mode " << int(mode));
                MediaTrack::ReadOptions options;
                options.setSeekTo(t, mode);
                Read r;
                const size_t want = ExpectedSeek(packets, t, mode);
                // Only SEEK_NEXT_SYNC with no key at or after t gives SIZE_MAX, and the read must
                // then end the stream.
                if (want == SIZE_MAX) {
                    EXPECT_EQ(ERROR_END_OF_STREAM, ReadOne(source, &r, &options));
                    continue;
                }
                ASSERT_EQ(OK, ReadOne(source, &r, &options));
                EXPECT_NEAR(packets[want].pts, r.timeUs, 1);
                EXPECT_TRUE(r.sync);
                // Only SEEK_CLOSEST passes the requested time on as the target, and every other
                // mode reports -1.
                EXPECT_EQ(mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? t : -1, r.targetUs);
                // Reading goes on from there in file order.
                if (want + 1 == packets.size()) {
                    EXPECT_EQ(ERROR_END_OF_STREAM, ReadOne(source, &r));
                } else {
                    ASSERT_EQ(OK, ReadOne(source, &r));
                    EXPECT_NEAR(packets[want + 1].pts, r.timeUs, 1);
                }
            }
        }
    }
}

// Test names may hold only letters, digits and underscores, so dots become underscores:
// avc_aac.mp4 runs as avc_aac_mp4.
INSTANTIATE_TEST_SUITE_P(Files, MPEG4FileTest,
                         ::testing::Values("avc_aac.mp4", "avc_aac_faststart.mp4", "avc_aac_tagged.mp4", "avc_aac.mov", "hevc.mp4", "aac.m4a",
                                           "avc_rotated.mp4", "amr_nb.3gp", "frag_empty_moov.mp4",
                                           "frag_base_moof.mp4", "frag_dash.mp4", "frag_hevc.mp4", "frag_gst.mp4",
                                           "frag_mediabunny.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
