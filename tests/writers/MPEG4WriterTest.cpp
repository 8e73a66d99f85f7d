// MP4 writer: files written from real encoded streams and synthetic frames,
// checked with ffprobe and ffmpeg (skipped when they are missing) and by
// reading the boxes back.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "writers/MPEG4TestSupport.h"

using namespace android;
using namespace mp4test;

namespace {

sp<MetaData> format(const char* mime, int32_t widthOrRate, int32_t heightOrChannels) {
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    const bool video = strncmp(mime, "video/", 6) == 0;
    m->setInt32(video ? kKeyWidth : kKeySampleRate, widthOrRate);
    m->setInt32(video ? kKeyHeight : kKeyChannelCount, heightOrChannels);
    return m;
}

// Fresh formats for every writer: a writer may add to the one it is given.
std::vector<sp<MetaData>> avcAndAac() {
    return {format(MEDIA_MIMETYPE_VIDEO_AVC, 160, 120), format(MEDIA_MIMETYPE_AUDIO_AAC, 44100, 1)};
}

class MPEG4WriterFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!haveTool("ffmpeg") || !haveTool("ffprobe")) return;
        // One directory per process: ctest runs each test in its own process,
        // side by side, and a shared one would be rewritten under a reader.
        sDir = ::testing::TempDir() + "mp4w_sources_" + std::to_string(getpid());
        runCommand("mkdir -p '" + sDir + "'");
        const std::string common = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=30 ";
        sHaveSources =
            runCommand(common + "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -pix_fmt yuv420p "
                                "-c:v libx264 -bf 2 -x264-params b-adapt=0 -g 15 -c:a aac -b:a 64k '" + sDir + "/avc.mp4'") == 0 &&
            runCommand(common + "-t 1 -pix_fmt yuv420p -c:v libx265 -x265-params log-level=none:bframes=2:b-adapt=0 "
                                "-tag:v hvc1 '" + sDir + "/hevc.mp4'") == 0;
    }
    static void TearDownTestSuite() {
        if (!sDir.empty()) runCommand("rm -rf '" + sDir + "'");
    }
    void SetUp() override {
        if (!sHaveSources) GTEST_SKIP() << "ffmpeg/ffprobe or their encoders are missing";
        mOut = tempDir() + "/out.mp4";
    }

    // Writes `samples` to a new file through a new writer; returns its path.
    std::string write(const std::vector<sp<MetaData>>& formats, const std::vector<Pushed>& samples,
                      MetaData* params = nullptr, const std::function<void(MPEG4Writer*)>& setup = nullptr) {
        const int fd = open(mOut.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        EXPECT_GE(fd, 0);
        sp<MPEG4Writer> writer = new MPEG4Writer(fd);
        if (setup) setup(writer.get());
        const WriteResult r = writeThroughAdapters(writer, formats, samples, params);
        EXPECT_EQ(OK, r.addSource);
        EXPECT_EQ(OK, r.start);
        EXPECT_EQ(OK, r.stop);
        close(fd);
        std::string errors;
        EXPECT_TRUE(decodesCleanly(mOut, &errors)) << errors;
        return mOut;
    }

    // Every stored packet has the size, times and key flag that were pushed
    // (with `exactDts` unset, decoding times need only be ordered and lead).
    static void expectPackets(const std::string& path, const std::vector<Pushed>& pushed, bool exactDts) {
        std::map<int, std::vector<Pushed>> in;
        for (const Pushed& p : pushed) {
            if (!p.config) in[int(p.track)].push_back(p);
        }
        std::map<int, std::vector<Packet>> out;
        for (const Packet& p : packets(path)) out[p.stream].push_back(p);
        ASSERT_EQ(in.size(), out.size());
        for (auto& [track, list] : in) {
            ASSERT_EQ(list.size(), out[track].size()) << "track " << track;
            for (size_t i = 0; i < list.size(); ++i) {
                const Packet& p = out[track][i];
                SCOPED_TRACE("track " + std::to_string(track) + " sample " + std::to_string(i));
                EXPECT_EQ(list[i].ptsUs, p.ptsUs);
                EXPECT_EQ(list[i].sync, p.key);
                EXPECT_EQ(list[i].bytes.size(), p.size);
                EXPECT_LE(p.dtsUs, p.ptsUs);
                if (exactDts) EXPECT_EQ(list[i].dtsUs, p.dtsUs);
                if (i > 0) EXPECT_LT(out[track][i - 1].dtsUs, p.dtsUs);
            }
        }
    }

    static std::string sDir;
    static bool sHaveSources;
    std::string mOut;
};

std::string MPEG4WriterFileTest::sDir;
bool MPEG4WriterFileTest::sHaveSources = false;

// Sample sizes are compared as pushed, so Annex-B input is compared through
// its length-prefixed form: the same size (start codes are 4 bytes).
TEST_F(MPEG4WriterFileTest, EveryCodecStoresItsSamplesAndConfig) {
    std::vector<Pushed> amr;
    for (int i = 0; i < 50; ++i) {
        Bytes frame(32, uint8_t(i * 7));
        frame[0] = (7 << 3) | 0x04;  // 12.2 kbit/s: a header byte and 31 bytes of payload
        amr.push_back({0, frame, i * 20000, i * 20000, true, false});
    }
    struct Case {
        const char* src;  // whose packets and config are pushed; "" for `samples`
        std::vector<sp<MetaData>> formats;
        std::vector<std::string> codecTags;  // name:tag per stream
    };
    const Case cases[] = {
        {"avc.mp4", avcAndAac(), {"h264:avc1", "aac:mp4a"}},
        {"hevc.mp4", {format(MEDIA_MIMETYPE_VIDEO_HEVC, 160, 120)}, {"hevc:hvc1"}},
        {"", {format(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1)}, {"amr_nb:samr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codecTags[0]);
        const std::string src = *c.src ? sDir + "/" + c.src : "";
        const std::vector<Pushed> samples = *c.src ? samplesOf(src, /*annexB=*/true, /*configBuffers=*/true) : amr;
        const std::string out = write(c.formats, samples);
        expectPackets(out, samples, /*exactDts=*/true);
        Flat f;
        ASSERT_TRUE(probe(out, "-show_streams", &f));
        for (size_t s = 0; s < c.codecTags.size(); ++s) {
            const std::string key = "streams.stream." + std::to_string(s) + ".";
            EXPECT_EQ(c.codecTags[s], f[key + "codec_name"] + ":" + f[key + "codec_tag_string"]);
            // Configs built from Annex-B parameter sets equal the encoder's
            // (whose hvcC also carries an SEI, which is no parameter set).
            if (!src.empty() && c.codecTags[s] != "hevc:hvc1") EXPECT_EQ(extradata(src, int(s)), extradata(out, int(s)));
        }
        if (src.empty()) EXPECT_EQ("8000", f["streams.stream.0.sample_rate"]);
    }
}

TEST_F(MPEG4WriterFileTest, RecordFromFormatWithGeneratedDecodingTimes) {
    const std::string src = sDir + "/avc.mp4";
    sp<MetaData> avc = format(MEDIA_MIMETYPE_VIDEO_AVC, 160, 120);
    const Bytes avcc = extradata(src, 0);
    avc->setData(kKeyAVCC, kTypeAVCC, avcc.data(), avcc.size());
    std::vector<Pushed> samples;
    for (const Pushed& s : samplesOf(src, /*annexB=*/false, /*configBuffers=*/false)) {
        if (s.track == 0) samples.push_back(s);
    }
    // The muxer's generated decoding times: first time plus a fixed step per
    // sample, running ahead of the B-frames' presentation times.
    for (int64_t step : {33333, 3333333, 0}) {
        SCOPED_TRACE("step " + std::to_string(step));
        for (size_t i = 0; i < samples.size(); ++i) samples[i].dtsUs = samples[0].ptsUs + int64_t(i) * step;
        const std::string out = write({avc}, samples);
        expectPackets(out, samples, /*exactDts=*/false);
        Flat f;
        ASSERT_TRUE(probe(out, "-show_format", &f));
        EXPECT_EQ(2000000, parseSecondsToUs(f["format.duration"]));
    }
}

TEST_F(MPEG4WriterFileTest, EditListPresentsLateStartAndHidesPreroll) {
    const std::vector<Pushed> base = samplesOf(sDir + "/avc.mp4", /*annexB=*/true, /*configBuffers=*/true);
    for (const int64_t shift : {500000, -200000}) {
        SCOPED_TRACE(shift);
        std::vector<Pushed> shifted = base;
        for (Pushed& s : shifted) s.ptsUs += shift, s.dtsUs += shift;
        const std::string out = write(avcAndAac(), shifted);
        Flat f;
        ASSERT_TRUE(probe(out, "-select_streams v -show_streams -show_frames -show_entries frame=pts_time", &f));
        if (shift > 0) {
            // A track starting at 0.5 s is presented from 0.5 s.
            expectPackets(out, shifted, /*exactDts=*/true);
            EXPECT_EQ(shift, parseSecondsToUs(f["streams.stream.0.start_time"]));
        } else {
            // A trim at 0.2 s that kept the frames from the sync sample at 0:
            // those six frames are decoded but never shown.
            EXPECT_EQ(0, parseSecondsToUs(f["frames.frame.0.pts_time"]));
            EXPECT_EQ(0u, f.count("frames.frame.54.pts_time"));
            EXPECT_EQ(1u, f.count("frames.frame.53.pts_time"));
        }
    }
}

TEST_F(MPEG4WriterFileTest, DeviceItemsStored) {
    const std::vector<Pushed> samples = samplesOf(sDir + "/avc.mp4", /*annexB=*/true, /*configBuffers=*/true);
    const Bytes sphere = {1, 2, 3, 0, 5}, wave = {0x12, 0x34, 0x00, 0x7F};
    sp<MetaData> params = new MetaData;
    params->setInt32(kKeyRotation, 90);
    const std::string out = write(avcAndAac(), samples, params.get(), [&](MPEG4Writer* w) {
        EXPECT_EQ(OK, w->setUuidData(sphere.data(), sphere.size()));
        EXPECT_EQ(OK, w->setQNVideoFourCC(String8("slow")));
        EXPECT_EQ(OK, w->setGeoData(-335000, 1512099));
        w->setWaveform(wave.data(), 2);
    });
    Flat f;
    ASSERT_TRUE(probe(out, "-show_streams -show_format", &f));
    EXPECT_EQ("-90", f["streams.stream.0.side_data_list.side_data.0.rotation"]);
    EXPECT_EQ("-33.5000+151.2099/", f["format.tags.location"]);
    const Bytes file = readFile(out);
    const auto udta = childBoxes(file, "moov/udta");
    EXPECT_EQ(Bytes({'s', 'l', 'o', 'w'}), udta.at("qnrt"));
    EXPECT_EQ(wave, udta.at("wafm"));
    Bytes uuid = {'Q', 'N', 'E', 'D', '-', 'S', 'P', 'H', 'E', 'R', 'E', 'V', 'I', 'E', 'W', '1'};
    uuid.insert(uuid.end(), sphere.begin(), sphere.end());
    EXPECT_EQ(uuid, childBoxes(file, "").at("uuid"));
}

}  // namespace
