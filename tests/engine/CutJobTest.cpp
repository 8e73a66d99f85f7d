// The cut job through the engine's interface: kept and removed ranges of a
// WAV are the source's samples exactly, an MP4's stored waveform is cut with
// its ranges, and bad ranges write nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "QNMediaExtractorWrapper.h"
#include "QNMediaMuxer.h"
#include "TestSupport.h"
#include "WavData.h"
#include "engine/Cut.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace mediaeditor::engine;

namespace {

const std::string kWav = std::string(ME_TEST_MEDIA_DIR) + "/../../samples/music.wav";

// music.wav is 16-bit mono at 22050 Hz: a sample frame is 2 bytes.
Bytes frames(const Bytes& data, int64_t first, int64_t last) {
    return Bytes(data.begin() + first * 2, data.begin() + last * 2);
}

// The stored waveform of a file, or nothing.
Bytes storedWaveform(const std::string& path) {
    sp<QNMediaExtractorWrapper> w = new QNMediaExtractorWrapper();
    const int fd = open(path.c_str(), O_RDONLY);
    sp<AMessage> format;
    sp<ABuffer> values;
    // If the open, the data source or the file format fails, `values` stays null and an empty
    // result is returned.
    if (fd >= 0 && w->setDataSource(fd, 0, lseek(fd, 0, SEEK_END)) == OK && w->getFileFormat(&format) == OK) {
        format->findBuffer("AM-waveform1", &values);
    }
    // The wrapper is released before the descriptor it reads from is closed.
    w.clear();
    if (fd >= 0) close(fd);
    return values != nullptr ? bytesOf(values) : Bytes();
}

// `in` copied into an MP4 `out` with `waveform` stored beside its tracks.
void copyWithWaveform(const std::string& in, const std::string& out, const Bytes& waveform) {
    sp<QNMediaExtractorWrapper> w = new QNMediaExtractorWrapper();
    const int fd = open(in.c_str(), O_RDONLY), outFd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(OK, w->setDataSource(fd, 0, lseek(fd, 0, SEEK_END)));
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(outFd, OUTPUT_FILE_FORMAT_MPEG_4);
    // Tracks are added in extractor order, so each muxer index equals the extractor's index
    // (asserted), and samples are written under the same index.
    for (size_t i = 0; i < w->countTracks(); ++i) {
        sp<AMessage> format;
        ASSERT_EQ(OK, w->getTrackFormat(i, &format));
        ASSERT_EQ(ssize_t(i), muxer->addTrack(format));
        w->selectTrack(i);
    }
    sp<ABuffer> values = bufferOf(waveform);
    // The waveform holds 16-bit values, so its count is half its byte length. It is handed over
    // before `start`.
    muxer->writeWaveFormData(values, int(waveform.size() / 2));
    ASSERT_EQ(OK, muxer->start());
    size_t track;
    while (w->getSampleTrackIndex(&track) == OK) {
        int64_t timeUs;
        sp<MetaData> meta;
        sp<ABuffer> sample;
        int32_t sync = 0;
        w->getSampleTime(&timeUs);
        w->getSampleMeta(&meta);
        meta->findInt32(kKeyIsSyncFrame, &sync);
        ASSERT_EQ(OK, w->readSampleData(&sample));
        ASSERT_EQ(OK, muxer->writeSampleData(0, sample, uint32_t(track), timeUs, sync ? 1 : 0));
        // Copying ends when the extractor cannot advance past the last sample.
        if (w->advance() != OK) break;
    }
    ASSERT_EQ(OK, muxer->stop());
    muxer.clear();
    w.clear();
    close(fd);
    close(outFd);
}

// Each run works in its own per-process directory, which is removed afterwards.
class CutJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = ::testing::TempDir() + "cutjob_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0700);
        mOut = mDir + "/out.wav";
    }
    void TearDown() override { runCommand("rm -rf '" + mDir + "'"); }
    // Used to prove that refused cuts leave nothing at the output path.
    bool outExists() const {
        struct stat st;
        return stat(mOut.c_str(), &st) == 0;
    }

    std::string mDir, mOut;
};

}  // namespace

TEST_F(CutJobTest, KeptAndRemovedRangesAreTheSourceSamplesBackToBack) {
    const Bytes source = wavData(readFile(kWav));
    CutRequest request{kWav, mOut, {{250000, 1000000}, {2000000, 2500000}, {5900000, 6000000}}};
    CutResult result = cut(request);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    // At 22050 Hz the ranges map to frames 5512–22050, 44100–55125 and 130095–132300. 0.25 s gives
    // 5512.5, which becomes 5512.
    Bytes want = frames(source, 5512, 22050);
    for (const Bytes& part : {frames(source, 44100, 55125), frames(source, 130095, 132300)}) {
        want.insert(want.end(), part.begin(), part.end());
    }
    EXPECT_EQ(wavData(readFile(mOut)), want);
    // `framesWritten` counts sample frames, 2 bytes each.
    EXPECT_EQ(result.framesWritten, int64_t(want.size() / 2));

    // Removing the same ranges keeps what lies between them, to the end.
    request.remove = true;
    result = cut(request);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    // Three pieces are kept: before the first range, between the first and second, and between the
    // second and third. Nothing follows the third range, since it ends at the file's 6 s end.
    ASSERT_EQ(result.kept.size(), 3u);
    want = frames(source, 0, 5512);
    for (const Bytes& part : {frames(source, 22050, 44100), frames(source, 55125, 130095)}) {
        want.insert(want.end(), part.begin(), part.end());
    }
    EXPECT_EQ(wavData(readFile(mOut)), want);
}

TEST_F(CutJobTest, BadRangesAndOtherFormatsAreRefusedNamingTheRangeAndWriteNothing) {
    const struct {
        std::vector<TimeRange> ranges;
        const char* named;
    } cases[] = {
        {{{1000000, 2000000}, {1500000, 3000000}}, "range 1.500 s-3.000 s overlaps 1.000 s-2.000 s"},
        {{{3000000, 4000000}, {1000000, 2000000}}, "range 1.000 s-2.000 s comes before 3.000 s-4.000 s"},
        {{{2000000, 2000000}}, "range 2.000 s-2.000 s is empty"},
        {{{5000000, 7000000}}, "range 5.000 s-7.000 s lies past the end (6.000 s)"},
    };
    // Each case is a usage error whose cause names the offending range in seconds.
    for (const auto& c : cases) {
        const CutResult result = cut({kWav, mOut, c.ranges});
        EXPECT_EQ(result.error.kind, ErrorKind::kUsage) << c.named;
        EXPECT_NE(result.error.cause.find(c.named), std::string::npos) << result.error.cause;
    }
    CutRequest all{kWav, mOut, {{0, 6000000}}};
    all.remove = true;
    // Removing the whole 6 s leaves nothing, which is also a usage error.
    EXPECT_EQ(cut(all).error.kind, ErrorKind::kUsage);
    const CutResult mp3 = cut({kWav, mDir + "/out.ogg", {{0, 1000000}}});
    EXPECT_EQ(mp3.error.kind, ErrorKind::kUsage);
    EXPECT_NE(mp3.error.cause.find("only WAV"), std::string::npos);
    const std::string m4a = std::string(ME_TEST_MEDIA_DIR) + "/../../samples/voice.m4a";
    // An m4a input is refused as bad input, not as a usage error.
    EXPECT_EQ(cut({m4a, mOut, {{0, 1000000}}}).error.kind, ErrorKind::kBadInput);
    // Only `mOut` is checked; the ogg attempt targets another name.
    EXPECT_FALSE(outExists());
}

// The 400 values cover 8 s at 20 ms each. Because each value equals its index, the cut output
// shows exactly which entries survived.
TEST_F(CutJobTest, Mp4KeepsTheStoredWaveformOfEachRangeJoined) {
    // One value per 20 ms over clip.mp4's 8 s, each its own index.
    std::vector<int> values(400);
    for (int i = 0; i < 400; ++i) values[i] = i;
    const std::string src = mDir + "/waved.mp4", out = mDir + "/cut.mp4";
    copyWithWaveform(std::string(ME_TEST_MEDIA_DIR) + "/../../samples/clip.mp4", src, le16(values));
    ASSERT_EQ(le16(values), storedWaveform(src));
    const CutResult result = cut({src, out, {{500000, 2000000}, {4250000, 6500000}}});
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    // 0.5 s to 2.0 s gives entries 25–100. 4.25 s to 6.5 s gives 212.5, taken as 212, up to 325.
    std::vector<int> want(values.begin() + 25, values.begin() + 100);
    want.insert(want.end(), values.begin() + 212, values.begin() + 325);
    EXPECT_EQ(le16(want), storedWaveform(out));
}
