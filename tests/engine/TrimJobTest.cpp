// The trim job called through the engine's interface, as a second front end
// would call it: progress, cancelling from another thread, error values.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "WavData.h"
#include "engine/Trim.h"

using namespace mediaeditor::engine;

namespace {

const std::string kSamples = std::string(ME_TEST_MEDIA_DIR) + "/../../samples/";

class TrimJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name gives each test its own folder, so files() lists only that test's outputs.
        mDir = ::testing::TempDir() + "trimjob_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(mDir.c_str(), 0700);
    }
    void TearDown() override { runCommand("rm -rf '" + mDir + "'"); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // When the folder cannot be opened the list is empty.
        if (DIR* d = opendir(mDir.c_str())) {
            while (dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            }
            closedir(d);
        }
        return names;
    }

    std::string mDir;
};

}  // namespace

TEST_F(TrimJobTest, WavTrimIsSampleExactAndProgressReachesOne) {
    TrimRequest request;
    request.inPath = kSamples + "music.wav";
    request.outPath = mDir + "/cut.wav";
    request.startUs = 250000;
    request.endUs = 1000000;
    std::vector<double> seen;
    JobControl control;
    // Every report must name a stage as well as a fraction.
    control.progress = [&](double fraction, const char* stage) {
        EXPECT_NE(stage, nullptr);
        seen.push_back(fraction);
    };
    const TrimResult result = trim(request, control);
    ASSERT_FALSE(result.error.failed()) << result.error.cause;
    EXPECT_TRUE(result.warning.empty());
    ASSERT_GE(seen.size(), 2u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);

    // 16-bit mono at 22050 Hz: 0.25 s is sample 5512.5, kept from 5512.
    const Bytes source = wavData(readFile(request.inPath));
    const Bytes out = wavData(readFile(request.outPath));
    // The end at 1 s is sample 22050 exactly, so bytes 11024 up to 44100 of the source are
    // expected.
    const size_t first = 5512 * 2, last = 22050 * 2;
    ASSERT_GE(source.size(), last);
    EXPECT_EQ(out, Bytes(source.begin() + first, source.begin() + last));
}

TEST_F(TrimJobTest, CancelFromAnotherThreadLeavesNothing) {
    TrimRequest request;
    request.inPath = kSamples + "clip.mp4";
    request.outPath = mDir + "/cut.mp4";
    request.startUs = 0;
    CancelToken token;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    JobControl control;
    control.cancel = &token;
    // The job waits at its first report until the other thread has cancelled.
    control.progress = [&](double, const char*) {
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        // The wait releases the lock so the canceller can run; the job's thread stays here until
        // the token is cancelled, so the cancel lands at a known point.
        changed.wait(hold, [&] { return token.cancelled(); });
    };
    std::thread canceller([&] {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers a notify that came before this wait began, and it stops the token
        // from being cancelled before the job starts.
        changed.wait(hold, [&] { return started; });
        token.cancel();
        changed.notify_all();
    });
    // The trim runs on this thread while the canceller waits for its first report.
    const TrimResult result = trim(request, control);
    canceller.join();
    EXPECT_EQ(result.error.kind, ErrorKind::kCancelled);
    EXPECT_TRUE(files().empty());
    // After the job ends, the token no longer records a temporary file.
    EXPECT_EQ(token.temporaryPath(), nullptr);
}

TEST_F(TrimJobTest, RefusalsAreErrorValuesAndWriteNothing) {
    const std::string junk = mDir + "/junk.mp4";
    // 4096 copies of one byte value, so the input is not a recognisable media file.
    writeFile(junk, Bytes(4096, 0x5a));
    TrimRequest request;
    request.inPath = junk;
    request.outPath = mDir + "/out.mp4";
    TrimResult result = trim(request);
    EXPECT_EQ(result.error.kind, ErrorKind::kBadInput);
    // rfind from position 0 checks that the cause begins with the input path and ": ".
    EXPECT_EQ(result.error.cause.rfind(junk + ": ", 0), 0u) << result.error.cause;

    request.inPath = kSamples + "clip.mp4";
    // Writing over the input is refused as a usage error before anything is opened for output.
    request.outPath = kSamples + "clip.mp4";
    result = trim(request);
    EXPECT_EQ(result.error.kind, ErrorKind::kUsage);
    EXPECT_NE(result.error.cause.find("same file as the input"), std::string::npos);

    request.outPath = mDir + "/out.mp4";
    request.startUs = 2000000;
    request.endUs = 1000000;
    EXPECT_EQ(trim(request).error.kind, ErrorKind::kUsage);
    // A start an hour in lies past the clip's end; this counts as bad input, while an end before
    // the start counts as misuse.
    request.startUs = 3600000000LL;
    request.endUs = -1;
    EXPECT_EQ(trim(request).error.kind, ErrorKind::kBadInput);
    // Only the junk input remains, so none of the refused trims wrote an output.
    EXPECT_EQ(files(), std::vector<std::string>{"junk.mp4"});
}
