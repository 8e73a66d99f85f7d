// Multi-range cuts of FLAC and AMR through the engine: FLAC outputs decode
// (with the flac tool and ffmpeg) to exactly the source's samples in the
// ranges and carry a true STREAMINFO; AMR outputs are the source's frames.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AudioFiles.h"
#include "Md5.h"
#include "engine/Cut.h"

using namespace mediaeditor::engine;

namespace {

const std::string kMedia = ME_TEST_MEDIA_DIR;

class CutFlacAmrTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = ::testing::TempDir() + "cutflac_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0700);
    }
    void TearDown() override { runCommand("rm -rf '" + mDir + "'"); }
    std::string mDir;
};

std::string streamInfo(const std::string& path, const char* field) {
    std::string out;
    runCommand("metaflac --show-" + std::string(field) + " '" + path + "'", &out);
    return out.substr(0, out.find('\n'));
}

}  // namespace

TEST_F(CutFlacAmrTest, FlacRangesFromEveryProducerDecodeToTheSourceSamplesExactly) {
    if (!haveTool("flac") || !haveTool("ffmpeg") || !haveTool("metaflac")) GTEST_SKIP() << "needs flac and ffmpeg";
    const struct {
        std::string path;
        int block;
    } sources[] = {
        {kMedia + "/audio/b4096.flac", 4096},  // the flac tool
        {kMedia + "/cut/ff_4608.flac", 4608},  // ffmpeg
        {kMedia + "/cut/s24_b1024.flac", 1024},  // 24-bit
        {kMedia + "/cut/complete.flac", 4096}, // a real recording, through sox
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.path);
        const FlacFacts in = flacFacts(s.path);
        const Bytes pcm = flacPcm(s.path);
        const int64_t b = s.block;
        // Ranges inside one frame, two starting in the same frame, one ending
        // on a frame boundary, a piece of 5 samples between whole frames,
        // one to the end of the stream.
        const std::vector<std::pair<int64_t, int64_t>> ranges = {
            {100, 300}, {b + 7, b + 900}, {b + 1000, 4 * b}, {5 * b - 5, 7 * b}, {8 * b + 3, in.samples}};
        ASSERT_GT(in.samples, 8 * b + 3);
        std::vector<TimeRange> times;
        Bytes want;
        for (const auto& r : ranges) {
            times.push_back({usOfSample(r.first, in.rate), usOfSample(r.second, in.rate)});
            want.insert(want.end(), pcm.begin() + r.first * in.frameBytes, pcm.begin() + r.second * in.frameBytes);
        }
        const std::string out = mDir + "/out.flac";
        const CutResult result = cut({s.path, out, times});
        ASSERT_FALSE(result.error.failed()) << result.error.cause;
        EXPECT_EQ(result.framesWritten * in.frameBytes, int64_t(want.size()));
        EXPECT_EQ(runCommand("flac -s -t '" + out + "' 2>&1"), 0);
        const Bytes got = flacPcm(out);
        EXPECT_TRUE(got == want) << got.size() << " bytes decoded, " << want.size() << " wanted";
        EXPECT_TRUE(ffmpegPcm(out, in.bits) == want);
        EXPECT_EQ(streamInfo(out, "md5sum"), testmd5::Md5Hex(want.data(), want.size()));
        EXPECT_EQ(streamInfo(out, "total-samples"), std::to_string(want.size() / in.frameBytes));
        // Frames of several sizes are numbered by their first sample.
        const Bytes file = readFile(out);
        ASSERT_LT(flacFirstFrame(file) + 2, file.size());
        EXPECT_EQ(file[flacFirstFrame(file) + 1] & 1, 1);
        EXPECT_GE(std::stoi(streamInfo(out, "min-blocksize")), 16);
        EXPECT_LE(std::stoi(streamInfo(out, "max-blocksize")), s.block);
    }
}

TEST_F(CutFlacAmrTest, FlacCutOnFrameBoundariesKeepsFixedBlocksTagsAndPictures) {
    if (!haveTool("flac") || !haveTool("metaflac")) GTEST_SKIP() << "needs flac";
    const std::string source = kMedia + "/trim/flac_tagged.flac";  // 1024-sample blocks, 8000 samples
    const FlacFacts in = flacFacts(source);
    const Bytes pcm = flacPcm(source);
    // Removing whole frames leaves every frame as it was, numbered afresh.
    CutRequest request{source, mDir + "/out.flac", {{usOfSample(1024, in.rate), usOfSample(3072, in.rate)}}};
    request.remove = true;
    const CutResult result = cut(request);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    Bytes want(pcm.begin(), pcm.begin() + 1024 * in.frameBytes);
    want.insert(want.end(), pcm.begin() + 3072 * in.frameBytes, pcm.end());
    EXPECT_EQ(runCommand("flac -s -t '" + request.outPath + "' 2>&1"), 0);
    EXPECT_TRUE(flacPcm(request.outPath) == want);
    EXPECT_EQ(streamInfo(request.outPath, "min-blocksize"), "1024");
    EXPECT_EQ(streamInfo(request.outPath, "max-blocksize"), "1024");
    EXPECT_EQ(streamInfo(request.outPath, "md5sum"), testmd5::Md5Hex(want.data(), want.size()));
    const Bytes file = readFile(request.outPath);
    const size_t firstFrame = flacFirstFrame(file);
    ASSERT_LT(firstFrame + 2, file.size());
    EXPECT_EQ(file[firstFrame + 1] & 1, 0) << "numbered by frame";
    std::string tags;
    runCommand("metaflac --export-tags-to=- '" + request.outPath + "'", &tags);
    EXPECT_NE(tags.find("TITLE=Summer trip"), std::string::npos);
    EXPECT_EQ(runCommand("metaflac --list --block-type=PICTURE '" + request.outPath + "' | grep -q image/png"), 0);
    // A stream of several block sizes is refused, as the trim refuses it.
    const CutResult vbs = cut({kMedia + "/audio/vbs.flac", mDir + "/vbs.flac", {{0, 100000}}});
    EXPECT_NE(vbs.error.cause.find("variable block size"), std::string::npos) << vbs.error.cause;
}

TEST_F(CutFlacAmrTest, AmrRangesAreTheSourceFramesToTheNearestFrame) {
    for (const char* name : {"audio/nb.amr", "audio/wb.awb", "audio/dtx_nb.amr"}) {
        SCOPED_TRACE(name);
        const std::string source = kMedia + "/" + name;
        const std::vector<Bytes> frames = amrFrames(readFile(source));
        ASSERT_GT(frames.size(), 40u);
        const std::string ext = std::string(name).substr(std::string(name).rfind('.'));
        const std::string out = mDir + "/out" + ext;
        // 0.109 s is nearer frame 5, 0.211 s frame 11; the second range runs to the end.
        const int64_t endUs = int64_t(frames.size()) * 20000;
        const CutResult result = cut({source, out, {{109000, 211000}, {400000, endUs}}});
        ASSERT_FALSE(result.error.failed()) << result.error.cause;
        std::vector<Bytes> want(frames.begin() + 5, frames.begin() + 11);
        want.insert(want.end(), frames.begin() + 20, frames.end());
        EXPECT_EQ(amrFrames(readFile(out)), want);
        EXPECT_EQ(result.framesWritten, int64_t(want.size()));
        // A range shorter than half a frame on both sides holds none.
        const CutResult none = cut({source, mDir + "/none" + ext, {{111000, 119000}}});
        EXPECT_EQ(none.error.kind, ErrorKind::kUsage);
        EXPECT_NE(none.error.cause.find("range 0.111 s-0.119 s holds no whole 20 ms frame"), std::string::npos)
            << none.error.cause;
    }
}

TEST_F(CutFlacAmrTest, DamageInsideTheRangesIsReportedAndWritesNothing) {
    Bytes file = readFile(kMedia + "/audio/b4096.flac");
    for (size_t i = file.size() / 2; i < file.size() / 2 + 400; ++i) file[i] ^= 0x5a;
    const std::string damaged = mDir + "/damaged.flac";
    writeFile(damaged, file);
    const CutResult result = cut({damaged, mDir + "/out.flac", {{100000, 900000}}});
    EXPECT_EQ(result.error.kind, ErrorKind::kBadInput);
    EXPECT_NE(result.error.cause.find("damaged"), std::string::npos) << result.error.cause;
    std::string listing;
    runCommand("ls -A '" + mDir + "'", &listing);
    EXPECT_EQ(listing, "damaged.flac\n");
}
