// The split job through the engine: parts joined back are the source's
// samples and frames, none lost or repeated; all parts appear or
// none, and nothing already in the folder is replaced unasked.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "AudioFiles.h"
#include "WavData.h"
#include "engine/Join.h"
#include "engine/Split.h"

using namespace mediaeditor::engine;

namespace {

const std::string kMedia = ME_TEST_MEDIA_DIR;
// The byte counts below imply 6 s of 16-bit mono at 22050 Hz.
const std::string kWav = kMedia + "/../../samples/music.wav";

class SplitJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown empties the folder after each test, so listing() shows only what the current
        // test made.
        mDir = ::testing::TempDir() + "split_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0700);
    }
    void TearDown() override { runCommand("rm -rf '" + mDir + "'"); }
    std::string listing() const {
        std::string out;
        // -A leaves out . and .. but shows hidden files, so a leftover temporary part would appear
        // in the listing.
        runCommand("ls -A '" + mDir + "'", &out);
        return out;
    }
    // Only the input, folder, points and interval are set; baseName and force keep their defaults,
    // so parts are named after the input file and existing files block the split.
    SplitResult run(const std::string& in, std::vector<int64_t> at, int64_t every = 0) {
        SplitRequest request;
        request.inPath = in;
        request.outDir = mDir;
        request.atUs = std::move(at);
        request.everyUs = every;
        return split(request);
    }
    std::string mDir;
};

// The hashes of a file's decoded video frames, in order.
std::vector<std::string> videoFrames(const std::string& path) {
    std::string out;
    // framemd5 prints header lines starting with '#' and one line per frame whose last
    // comma-separated field is the hash; -map 0:v leaves the audio out.
    runCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 -", &out);
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// The parts put back together by the join job, read as `read` reads them.
template <class Read>
auto joined(const std::vector<std::string>& parts, Read read) {
    JoinRequest request;
    request.inPaths = parts;
    // The joined file goes in the first part's folder with its extension, e.g. ".../music-001.wav"
    // gives ".../joined.wav".
    request.outPath = parts.front().substr(0, parts.front().rfind('/')) + "/joined" +
                      parts.front().substr(parts.front().rfind('.'));
    const JoinResult result = join(request);
    EXPECT_FALSE(result.error.failed()) << result.error.cause;
    auto all = read(request.outPath);
    // Removed at once, so later listings and splits in the folder never see it.
    unlink(request.outPath.c_str());
    return all;
}

}  // namespace

TEST_F(SplitJobTest, PartsJoinedBackAreTheSourceExactly) {
    // WAV at points that fall between samples.
    SplitResult result = run(kWav, {1234567, 3000001});
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    ASSERT_EQ(result.parts, (std::vector<std::string>{mDir + "/music-001.wav", mDir + "/music-002.wav", mDir + "/music-003.wav"}));
    EXPECT_TRUE(joined(result.parts, [](const std::string& p) { return wavData(readFile(p)); }) == wavData(readFile(kWav)));
    // 1.234567 s at 22050 Hz is sample 27222.2, so the first part holds 27222 samples of 2 bytes
    // each.
    EXPECT_EQ(wavData(readFile(result.parts[0])).size(), 27222u * 2);

    // 40518 samples at 44.1 kHz last no whole number of microseconds: the
    // last part still ends with the last sample.
    const std::string odd = mDir + "/odd/odd.wav";
    mkdir((mDir + "/odd").c_str(), 0700);
    // 40518 / 44100 s is 918775.5 µs, so no microsecond end lands on the last sample.
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=44100 -af atrim=end_sample=40518 "
                         "-c:a pcm_s16le '" + odd + "'"), 0);
    result = run(odd, {500000});
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    EXPECT_TRUE(joined(result.parts, [](const std::string& p) { return wavData(readFile(p)); }) == wavData(readFile(odd)));
    // The parts were written to mDir, not the odd folder, so they are removed by name before the
    // next split.
    runCommand("rm -r '" + mDir + "/odd' '" + result.parts[0] + "' '" + result.parts[1] + "'");

    // AMR to the nearest frame.
    const std::string amr = kMedia + "/audio/nb.amr";
    result = run(amr, {333000, 700000});
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    // 333 ms is 16.65 AMR frames of 20 ms, so the first part rounds to 17 frames.
    EXPECT_EQ(joined(result.parts, [](const std::string& p) { return amrFrames(readFile(p)); }), amrFrames(readFile(amr)));
    EXPECT_EQ(amrFrames(readFile(result.parts[0])).size(), 17u);

    if (!haveTool("flac") || !haveTool("ffmpeg")) GTEST_SKIP() << "needs flac and ffmpeg";
    // FLAC in parts of 0.4 s, each a valid stream.
    const std::string flac = kMedia + "/cut/ff_4608.flac";
    result = run(flac, {}, 400000);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    ASSERT_EQ(result.parts.size(), 4u);
    // flac -t decodes each part on its own and fails when a part is not a valid stream.
    for (const std::string& part : result.parts) EXPECT_EQ(runCommand("flac -s -t '" + part + "' 2>&1"), 0) << part;
    EXPECT_TRUE(joined(result.parts, flacPcm) == flacPcm(flac));

    // MP4 with B-frames: every frame shown once.
    const std::string mp4 = kMedia + "/trim/ff_b2.mp4";
    result = run(mp4, {1030000, 2000000});
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    const std::vector<std::string> source = videoFrames(mp4);
    ASSERT_EQ(source.size(), 75u);
    // Comparing the hashes in order catches a frame dropped or shown twice where B-frame
    // reordering meets a cut.
    EXPECT_EQ(joined(result.parts, videoFrames), source);
}

TEST_F(SplitJobTest, ExistingPartsAreReplacedOnlyWhenForced) {
    const std::string mine = mDir + "/music-002.wav";
    writeFile(mine, Bytes{'m', 'i', 'n', 'e'});
    SplitResult result = run(kWav, {2000000});
    EXPECT_EQ(result.error.kind, ErrorKind::kUsage);
    // The whole split is refused, so not even music-001.wav, whose name is free, is written.
    EXPECT_NE(result.error.cause.find(mine + ": exists; --force replaces it"), std::string::npos) << result.error.cause;
    EXPECT_EQ(listing(), "music-002.wav\n");
    EXPECT_EQ(readFile(mine), (Bytes{'m', 'i', 'n', 'e'}));

    SplitRequest forced;
    forced.inPath = kWav;
    // A trailing slash and a given baseName still produce the same two names in the same folder.
    forced.outDir = mDir + "/";
    forced.atUs = {2000000};
    forced.baseName = "music";
    forced.force = true;
    result = split(forced);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    EXPECT_EQ(listing(), "music-001.wav\nmusic-002.wav\n");
    // The second part runs from 2 s to the 6 s end: 4 s at 22050 Hz is 88200 samples.
    EXPECT_EQ(wavData(readFile(mine)).size(), 88200u * 2);
}

TEST_F(SplitJobTest, AnInterruptedSplitLeavesNoPartBehind) {
    writeFile(mDir + "/keep.txt", Bytes{'k'});
    CancelToken cancel;
    SplitRequest request;
    request.inPath = kWav;
    request.outDir = mDir;
    request.everyUs = 1000000;
    // Stopped during the last part: five are complete by then.
    const SplitResult result =
        split(request, {[&cancel](double fraction, const char*) { if (fraction > 0.9) cancel.cancel(); }, &cancel});
    EXPECT_EQ(result.error.kind, ErrorKind::kCancelled);
    EXPECT_TRUE(result.parts.empty());
    // keep.txt shows that the cleanup removes only what the split itself wrote.
    EXPECT_EQ(listing(), "keep.txt\n");
}

TEST_F(SplitJobTest, BadPointsAreRefusedBeforeAnythingIsWritten) {
    // Points must strictly increase and end before the source does; giving both points and an
    // interval is a usage error.
    EXPECT_NE(run(kWav, {2000000, 1000000}).error.cause.find("split point 1.000 s does not come after 2.000 s"), std::string::npos);
    EXPECT_NE(run(kWav, {6000000}).error.cause.find("split point 6.000 s lies at or past the end (6.000 s)"), std::string::npos);
    EXPECT_EQ(run(kWav, {1000000}, 1000000).error.kind, ErrorKind::kUsage);
    // None of the refused splits left anything in the folder.
    EXPECT_EQ(listing(), "");
}
