// MP4 and M4A writers: files written from real encoded streams and synthetic
// frames, checked with ffprobe and ffmpeg (skipped when they are missing) and
// by reading the boxes back; refusals, missing or empty input, readers that
// hold no buffers, a writer released without stop().

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/QNM4AWriter.h>

#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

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
    }

    // Writes `samples` to a new file through a new writer; returns its path.
    std::string write(const std::vector<sp<MetaData>>& formats, const std::vector<Pushed>& samples,
                      MetaData* params = nullptr, const std::function<void(MPEG4Writer*)>& setup = nullptr) {
        EXPECT_EQ(0, ftruncate(mOut.fd, 0));
        EXPECT_EQ(0, lseek(mOut.fd, 0, SEEK_SET));
        sp<MPEG4Writer> writer = new MPEG4Writer(mOut.fd);
        if (setup) setup(writer.get());
        EXPECT_EQ(OK, writeThroughAdapters(writer, formats, samples, params));
        // The whole file decodes without a word from the decoder.
        std::string errors;
        EXPECT_EQ(0, runCommand("ffmpeg -nostdin -v error -i '" + mOut.path() + "' -f null - 2>&1", &errors));
        EXPECT_EQ("", errors);
        return mOut.path();
    }

    // Every stored packet has the size, times and key flag that were pushed
    // (with `exactDts` unset, decoding times need only be ordered and lead).
    static void expectPackets(const std::string& path, const std::vector<Pushed>& pushed, bool exactDts) {
        std::map<int, std::vector<std::tuple<int64_t, bool, size_t>>> in, out;  // pts, key, size
        std::map<int, std::vector<int64_t>> inDts, outDts;
        for (const Pushed& p : pushed) {
            if (p.config) continue;
            in[int(p.track)].emplace_back(p.ptsUs, p.sync, p.bytes.size());
            inDts[int(p.track)].push_back(p.dtsUs);
        }
        for (const Packet& p : packets(path)) {
            out[p.stream].emplace_back(p.ptsUs, p.key, p.size);
            EXPECT_LE(p.dtsUs, p.ptsUs);
            if (!outDts[p.stream].empty()) EXPECT_LT(outDts[p.stream].back(), p.dtsUs);
            outDts[p.stream].push_back(p.dtsUs);
        }
        EXPECT_EQ(in, out);
        if (exactDts) EXPECT_EQ(inDts, outDts);
    }

    static std::string sDir;
    static bool sHaveSources;
    ScratchFile mOut{".mp4"};
};

std::string MPEG4WriterFileTest::sDir;
bool MPEG4WriterFileTest::sHaveSources = false;

// Sample sizes are compared as pushed, so Annex-B input is compared through
// its length-prefixed form: the same size (start codes are 4 bytes).
TEST_F(MPEG4WriterFileTest, EveryCodecStoresItsSamplesAndConfig) {
    struct Case {
        const char* src;  // whose packets and config are pushed; "" for `samples`
        std::vector<sp<MetaData>> formats;
        std::vector<std::string> codecTags;  // name:tag per stream
        int64_t shiftUs;                     // a late start, presented from there
    };
    const Case cases[] = {
        {"avc.mp4", avcAndAac(), {"h264:avc1", "aac:mp4a"}, 500000},
        {"hevc.mp4", {format(MEDIA_MIMETYPE_VIDEO_HEVC, 160, 120)}, {"hevc:hvc1"}, 0},
        {"", {format(MEDIA_MIMETYPE_AUDIO_AMR_NB)}, {"amr_nb:samr"}, 0},
    };
    // Every file also carries the device items.
    const Bytes sphere = {1, 2, 3, 0, 5}, wave = {0x12, 0x34, 0x00, 0x7F};
    // The uuid box: its marker, then `sphere`.
    const Bytes uuid = {'Q', 'N', 'E', 'D', '-', 'S', 'P', 'H', 'E', 'R', 'E', 'V', 'I', 'E', 'W', '1', 1, 2, 3, 0, 5};
    sp<MetaData> params = new MetaData;
    params->setInt32(kKeyRotation, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codecTags[0]);
        const std::string src = *c.src ? sDir + "/" + c.src : "";
        std::vector<Pushed> samples = *c.src ? samplesOf(src, /*annexB=*/true, /*configBuffers=*/true) : amrFrames(50);
        for (Pushed& s : samples) s.ptsUs += c.shiftUs, s.dtsUs += c.shiftUs;
        const std::string out = write(c.formats, samples, params.get(), [&](MPEG4Writer* w) {
            EXPECT_EQ(OK, w->setUuidData(sphere.data(), sphere.size()));
            EXPECT_EQ(OK, w->setQNVideoFourCC(String8("slow")));
            EXPECT_EQ(OK, w->setGeoData(-335000, 1512099));
            w->setWaveform(wave.data(), 2);
        });
        expectPackets(out, samples, /*exactDts=*/true);
        Flat f;
        ASSERT_TRUE(probe(out, "-show_streams -show_format", &f));
        EXPECT_EQ(c.shiftUs, parseSecondsToUs(f["streams.stream.0.start_time"]));
        EXPECT_EQ("-33.5000+151.2099/", f["format.tags.location"]);
        if (!src.empty()) EXPECT_EQ("-90", f["streams.stream.0.side_data_list.side_data.0.rotation"]);
        const Bytes file = readFile(out);
        const auto udta = childBoxes(file, "moov/udta");
        EXPECT_EQ(Bytes({'s', 'l', 'o', 'w'}), udta.at("qnrt"));
        EXPECT_EQ(wave, udta.at("wafm"));
        EXPECT_EQ(uuid, childBoxes(file, "").at("uuid"));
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

// A trim at 0.2 s that kept the frames from the sync sample at 0: those six
// frames are decoded but never shown.
TEST_F(MPEG4WriterFileTest, EditListHidesPreroll) {
    std::vector<Pushed> samples = samplesOf(sDir + "/avc.mp4", /*annexB=*/true, /*configBuffers=*/true);
    for (Pushed& s : samples) s.ptsUs -= 200000, s.dtsUs -= 200000;
    Flat f;
    ASSERT_TRUE(probe(write(avcAndAac(), samples), "-select_streams v -show_frames -show_entries frame=pts_time", &f));
    EXPECT_EQ(0, parseSecondsToUs(f["frames.frame.0.pts_time"]));
    EXPECT_EQ(0u, f.count("frames.frame.54.pts_time"));
    EXPECT_EQ(1u, f.count("frames.frame.53.pts_time"));
}

// The tracks of the file and the sample count in the first one's stsz.
std::pair<int, uint32_t> tracksAndSamples(const std::string& path) {
    const Bytes file = readFile(path);
    int tracks = 0;
    for (size_t pos = 0; pos + 4 <= file.size(); ++pos) tracks += !memcmp(&file[pos], "trak", 4);
    const auto stbl = childBoxes(file, "moov/trak/mdia/minf/stbl");
    const Bytes stsz = stbl.count("stsz") ? stbl.at("stsz") : Bytes(12);
    return {tracks, (stsz[8] << 24) | (stsz[9] << 16) | (stsz[10] << 8) | stsz[11]};
}

class MPEG4WriterLifecycle : public ::testing::Test {
protected:
    ScratchFile mFile{".mp4"};
};

TEST_F(MPEG4WriterLifecycle, RefusesWrongOrderAndBadArguments) {
    sp<MPEG4Writer> w = new MPEG4Writer(mFile.fd);
    EXPECT_EQ(INVALID_OPERATION, w->stop());
    EXPECT_EQ(ERROR_UNSUPPORTED, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_VORBIS))));
    // A sample entry to carry must be one whole box, or the boxes after it would shift.
    const uint8_t entry[] = {0, 0, 0, 12, 'a', 'c', '-', '3', 0, 0, 0, 1};
    for (size_t size : {sizeof(entry), sizeof(entry) - 1}) {
        sp<MetaData> carried = format("audio/x-fourcc-ac-3", 48000, 2);
        carried->setData(kKeySampleEntry, 0, entry, size);
        EXPECT_EQ(size == sizeof(entry) ? status_t(OK) : status_t(ERROR_UNSUPPORTED),
                  sp<MPEG4Writer>(new MPEG4Writer(mFile.fd))->addSource(new MediaAdapter(carried)));
    }
    EXPECT_EQ(BAD_VALUE, w->setGeoData(900001, 0));
    EXPECT_EQ(BAD_VALUE, w->setGeoData(0, -1800001));
    EXPECT_EQ(OK, w->start());
    EXPECT_EQ(INVALID_OPERATION, w->start());
    EXPECT_EQ(INVALID_OPERATION, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB))));
    EXPECT_EQ(INVALID_OPERATION, w->setGeoData(0, 0));
    EXPECT_EQ(OK, w->stop());
    EXPECT_EQ(OK, w->stop());
    // No track at all: still a complete file.
    const auto top = childBoxes(readFile(mFile.path()), "");
    EXPECT_TRUE(top.count("ftyp") && top.count("mdat") && top.count("moov"));
    EXPECT_EQ(BAD_VALUE, sp<MPEG4Writer>(new MPEG4Writer(-1))->start());
}

TEST_F(MPEG4WriterLifecycle, EmptyTracksSamplesAndMissingConfig) {
    const std::vector<sp<MetaData>> formats = {format(MEDIA_MIMETYPE_AUDIO_AMR_NB),
                                                format(MEDIA_MIMETYPE_VIDEO_AVC, 160, 120)};
    // A video track that never got a sample is left out; an empty sample is
    // not stored as media.
    std::vector<Pushed> samples = amrFrames(4);
    samples[1].bytes.clear();
    EXPECT_EQ(OK, writeThroughAdapters(new MPEG4Writer(mFile.fd), formats, samples));
    EXPECT_EQ(std::make_pair(1, 3u), tracksAndSamples(mFile.path()));

    // Video without parameter sets cannot be described: a clear status, and
    // the other track is still complete.
    ScratchFile second(".mp4");
    samples = amrFrames(2);
    samples.insert(samples.begin() + 1, {1, {0, 0, 0, 1, 0x65, 0x88, 0x84}, 0, 0, true, false});
    EXPECT_EQ(ERROR_MALFORMED, writeThroughAdapters(new MPEG4Writer(second.fd), formats, samples));
    EXPECT_EQ(std::make_pair(1, 2u), tracksAndSamples(second.path()));
    Flat f;
    if (haveTool("ffprobe") && probe(second.path(), "-show_streams", &f)) {
        EXPECT_EQ("amr_nb", f["streams.stream.0.codec_name"]);
    }

    // Parameter sets in band of a length-prefixed sample (as avc3 tracks
    // keep them) describe the track just as Annex-B ones do.
    ScratchFile third(".mp4");
    samples = amrFrames(2);
    samples.insert(samples.begin() + 1, {1, {0, 0, 0, 4, 0x67, 0x42, 0x00, 0x1E, 0, 0, 0, 2, 0x68, 0xCE,
                                             0, 0, 0, 3, 0x65, 0x88, 0x84}, 0, 0, true, false});
    EXPECT_EQ(OK, writeThroughAdapters(new MPEG4Writer(third.fd), formats, samples));
    EXPECT_EQ(std::make_pair(2, 2u), tracksAndSamples(third.path()));  // the first track's count
}

// Hands out `count` buffers, counting those not yet given back.
class CountingSource : public MediaSource, public MediaBufferObserver {
public:
    explicit CountingSource(size_t count) : mCount(count) {}
    status_t start(MetaData*) override { return OK; }
    status_t stop() override { return OK; }
    sp<MetaData> getFormat() override { return format(MEDIA_MIMETYPE_AUDIO_AMR_NB); }
    status_t read(MediaBufferBase** out, const ReadOptions*) override {
        *out = nullptr;
        if (mNext == mCount) return ERROR_END_OF_STREAM;
        MediaBuffer* b = new MediaBuffer(64 * 1024);
        memset(b->data(), 0x3C, b->size());
        b->meta_data().setInt64(kKeyTime, int64_t(mNext++) * 20000);
        b->setObserver(this);
        b->add_ref();
        mMaxOutstanding = std::max(mMaxOutstanding.load(), ++mOutstanding);
        *out = b;
        return OK;
    }
    void signalBufferReturned(MediaBufferBase* b) override {
        --mOutstanding;
        b->setObserver(nullptr);
        b->release();
    }
    std::atomic<int> mOutstanding{0}, mMaxOutstanding{0};
    std::atomic<size_t> mNext{0};

private:
    const size_t mCount;
};

TEST_F(MPEG4WriterLifecycle, ReadersAreIndependentKeepNoSampleBytesAndReleaseFinishesTheFile) {
    sp<CountingSource> counting = new CountingSource(300);
    {
        sp<MPEG4Writer> w = new MPEG4Writer(mFile.fd);
        ASSERT_EQ(OK, w->addSource(counting));
        ASSERT_EQ(OK, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB))));
        ASSERT_EQ(OK, w->start());
        // A reader waiting on the idle track must not hold the other one up.
        for (int i = 0; i < 3000 && counting->mNext < 300; ++i) usleep(10000);
        EXPECT_EQ(300u, counting->mNext.load());
    }  // released without stop(), the idle source still open: the file is finished all the same
    // Every buffer was given back before the next read: the writer holds no
    // sample bytes, however many it writes.
    EXPECT_LE(counting->mMaxOutstanding.load(), 1);
    EXPECT_EQ(0, counting->mOutstanding.load());
    EXPECT_EQ(std::make_pair(1, 300u), tracksAndSamples(mFile.path()));  // the idle track is left out
}

TEST_F(MPEG4WriterLifecycle, M4AStoresItemsUnderItsBrand) {
    sp<QNM4AWriter> w = new QNM4AWriter(mFile.fd);
    EXPECT_EQ(ERROR_UNSUPPORTED, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_VIDEO_AVC, 160, 120))));
    sp<MetaData> vp9 = format(MEDIA_MIMETYPE_VIDEO_VP9, 160, 120);
    const uint8_t entry[] = {0, 0, 0, 8, 'v', 'p', '0', '9'};
    vp9->setData(kKeySampleEntry, 0, entry, sizeof(entry));
    EXPECT_EQ(ERROR_UNSUPPORTED, w->addSource(new MediaAdapter(vp9)));
    sp<AMessage> params = new AMessage;
    params->setInt64("bookmark-size", INT64_C(0x123456789A));
    ASSERT_EQ(OK, w->setUserMessage(reinterpret_cast<const uint8_t*>("hello")));
    ASSERT_EQ(OK, w->setAudioRecodingMeta(0, String8("vr-mode")));
    ASSERT_EQ(OK, w->setRecodingParams(params));
    std::vector<Pushed> samples = {{0, {0x12, 0x08}, 0, 0, false, true}};
    for (int i = 0; i < 20; ++i) samples.push_back({0, Bytes(100, uint8_t(i)), i * 23220, i * 23220, true, false});
    const uint8_t wave[] = {0, 1, 0, 2, 0, 3};
    const sp<MetaData> aac = format(MEDIA_MIMETYPE_AUDIO_AAC, 44100, 1);
    const status_t stopped = writeThroughAdapters(w, {aac}, samples, nullptr, [&] {
        // Late items are refused; the waveform is taken until stop().
        EXPECT_EQ(INVALID_OPERATION, w->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
        EXPECT_EQ(INVALID_OPERATION, w->setRecodingParams(params));
        w->setWaveform(wave, 3);
    });
    ASSERT_EQ(OK, stopped);

    const Bytes file = readFile(mFile.path());
    const auto udta = childBoxes(file, "moov/udta");
    EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o'}), udta.at("umsg"));
    EXPECT_EQ(Bytes({'v', 'r', '-', 'm', 'o', 'd', 'e'}), udta.at("rmod"));
    EXPECT_EQ(Bytes({0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A}), udta.at("bksz"));
    EXPECT_EQ(Bytes(wave, wave + 6), udta.at("wafm"));
    Flat f;
    if (haveTool("ffprobe") && probe(mFile.path(), "-show_streams", &f)) {
        EXPECT_EQ("20", f["streams.stream.0.nb_frames"]);
    }
}

}  // namespace
