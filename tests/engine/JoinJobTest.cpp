// The join job through the engine's interface: many chunks do not drift,
// progress and cancelling work as for every job, and the MD5 that joined
// FLAC streams carry is RFC 1321's, however the data is handed over.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include <media/stagefright/foundation/MD5.h>
#include "TestSupport.h"
#include "engine/Join.h"

using namespace mediaeditor::engine;

namespace {

// Every join input lives in this one folder under the test media directory, so a path is the
// folder plus a file name.
const std::string kJoin = std::string(ME_TEST_MEDIA_DIR) + "/join/";

class JoinJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs of the test binary apart; TearDown removes the folder after
        // each test and SetUp makes it again.
        mDir = ::testing::TempDir() + "joinjob_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0700);
    }
    // The path is put in single quotes for the shell, so it must not contain a quote itself.
    void TearDown() override { runCommand("rm -rf '" + mDir + "'"); }
    bool exists(const std::string& path) const {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    std::string mDir;
};

// Feeds the text to MD5 in slices of `piece` bytes, the last one shorter when the size is not a
// multiple (e.g. "abc" with piece 2 goes in as "ab" then "c"), then writes the 16-byte digest as
// 32 lowercase hex digits. An empty text makes no update call, so only finish produces its digest.
std::string md5Hex(const std::string& text, size_t piece) {
    android::MD5 md5;
    for (size_t at = 0; at < text.size(); at += piece) {
        md5.update(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
    }
    uint8_t digest[16];
    md5.finish(digest);
    char hex[33];
    // A size of 3 lets each call write two digits and a terminator, so the last call leaves hex
    // ending in a null at index 32.
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

}  // namespace

TEST_F(JoinJobTest, ThirtyChunksOfNtscTimingStayOnTheirFrames) {
    // 10 frames of 1001/30000 s: no chunk is a whole number of microseconds
    // long, so offsets added up in microseconds (or from the millisecond edit
    // lengths) would move later frames off their times.
    JoinRequest request;
    // 300 frames of 1001/30000 s add up to exactly 10.01 s, the duration checked below.
    request.inPaths.assign(30, kJoin + "ntsc.mp4");
    request.outPath = mDir + "/joined.mp4";
    const JoinResult result = join(request);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    EXPECT_EQ(result.durationUs, 10010000);
    // The join has already been checked at this point, so a missing ffprobe skips only the frame
    // times.
    if (!haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    std::istringstream times(probeEntries(request.outPath, "frame=pts_time", "-select_streams v"));
    std::string line;
    int n = 0;
    while (std::getline(times, line)) {
        // Each line reads "pts_time=<seconds>"; frame 299, for example, must sit at 299299/30000 =
        // 9.976633 s, within a microsecond.
        const double t = std::stod(line.substr(line.find('=') + 1));
        EXPECT_NEAR(t, n * 1001.0 / 30000, 1e-6) << "frame " << n;
        ++n;
    }
    // The count catches dropped or extra frames, which the per-frame times alone would miss.
    EXPECT_EQ(n, 300);
}

TEST_F(JoinJobTest, ProgressRisesToOneAndACancelLeavesNothing) {
    JoinRequest request;
    request.inPaths = {kJoin + "gst_chunk00.mp4", kJoin + "gst_chunk01.mp4"};
    request.outPath = mDir + "/joined.mp4";
    std::vector<double> seen;
    JobControl control;
    control.progress = [&](double fraction, const char*) { seen.push_back(fraction); };
    JoinResult result = join(request, control);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    // Three reports at least: 0 at the start, 1 at the end and one between.
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);

    CancelToken token;
    control.cancel = &token;
    control.progress = [&](double fraction, const char*) {
        if (fraction > 0.3) token.cancel();
    };
    // A new output path, so the first run's file can neither satisfy nor spoil the absence check.
    request.outPath = mDir + "/cancelled.mp4";
    result = join(request, control);
    EXPECT_EQ(result.error.kind, ErrorKind::kCancelled);
    EXPECT_FALSE(exists(request.outPath));
}

TEST_F(JoinJobTest, InputsThatCannotJoinAreRefusedBeforeWriting) {
    JoinRequest request;
    // The track count of each input is compared with the first input's, and the cause names both
    // files.
    request.inPaths = {kJoin + "gst_chunk00.mp4", kJoin + "fixed_a.flac"};
    request.outPath = mDir + "/joined.mp4";
    JoinResult result = join(request);
    EXPECT_EQ(result.error.kind, ErrorKind::kBadInput);
    EXPECT_NE(result.error.cause.find("fixed_a.flac: the track count is 1, gst_chunk00.mp4's is 2"), std::string::npos)
        << result.error.cause;
    // The two FLAC files match each other, but outPath is still an .mp4, so the refusal follows
    // from the output container; the absence check covers both refusals.
    request.inPaths = {kJoin + "fixed_a.flac", kJoin + "fixed_b.flac"};
    result = join(request);
    EXPECT_EQ(result.error.kind, ErrorKind::kBadInput) << "FLAC into MP4";
    EXPECT_FALSE(exists(request.outPath));
}

TEST(MD5Test, RfcVectorsInAnyPieces) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        // The sizes straddle MD5's 64-byte block: one byte, an odd size, one short of a block,
        // exactly a block, and more than the longest 80-byte vector.
        for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(200)}) {
            EXPECT_EQ(md5Hex(v.first, piece), v.second) << '"' << v.first << "\" in pieces of " << piece;
        }
    }
}
