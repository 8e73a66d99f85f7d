// Every sample file cut short at many lengths and with single bytes damaged,
// read through the extractor wrapper as the editor reads it: each case ends
// with a status, in bounded time, and the heap stays bounded.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "../../fuzz/ExtractorTarget.h"
#include "reliability/ResourceBounds.h"

using namespace android;
using namespace reliability;

namespace {

// Files up to kSmallFile bytes are cut and damaged at every offset; larger
// ones at every header byte (where most parsing happens) and then at a stride.
#if defined(TESTS_WITH_ASAN) || defined(TESTS_WITH_TSAN)
constexpr size_t kSmallFile = 2048, kHeaderBytes = 128, kStridedCases = 200;  // sanitized runs are slower
#else
constexpr size_t kSmallFile = 8192, kHeaderBytes = 512, kStridedCases = 1000;
#endif

std::vector<size_t> offsetsOf(size_t size) {
    std::vector<size_t> out;
    const size_t head = size <= kSmallFile ? size : kHeaderBytes;
    for (size_t i = 0; i < head; ++i) out.push_back(i);
    const size_t stride = std::max<size_t>(1, (size - head) / kStridedCases);
    for (size_t i = head; i < size; i += stride) out.push_back(i);
    return out;
}

TEST(WrapperSweepTest, CutAndDamagedFilesEndWithAStatusInBoundedTimeAndHeap) {
    const std::vector<SampleFile> files = sampleFiles();
    ASSERT_GE(files.size(), 15u);
    QuietLogs quiet;
    Watchdog watchdog(std::chrono::seconds(30));
    for (const SampleFile& f : files) {
        // A descriptor whose content the cases change in place.
        const int fd = memfd_create("sweep", MFD_CLOEXEC);
        ASSERT_EQ(ssize_t(f.bytes.size()), pwrite(fd, f.bytes.data(), f.bytes.size(), 0));
        auto run = [&](size_t length, const std::string& what) {
            watchdog.arm(f.name + " " + what);
            const fuzztargets::WrapperRun r = fuzztargets::exerciseWrapper(fd, int64_t(length), false, 3000);
            if (r.flac) fuzztargets::exerciseWrapper(fd, int64_t(length), true, 3000);
            watchdog.disarm();
            if (r.open != OK) EXPECT_LT(r.open, 0) << f.name << " " << what;
            return r;
        };
        // Whole, or the sweeps below would only exercise the refusal path.
        const fuzztargets::WrapperRun whole = run(f.bytes.size(), "whole");
        EXPECT_EQ(OK, whole.open) << f.name;
        EXPECT_GT(whole.samples, 0u) << f.name;
        EXPECT_EQ(f.flac, whole.flac) << f.name << ": the raw-frame pass depends on it";

        const std::vector<size_t> offsets = offsetsOf(f.bytes.size());
        for (size_t at : offsets) {
            // Alternate between inverting the byte and the two extremes.
            const uint8_t value = at % 3 == 0 ? uint8_t(~f.bytes[at]) : at % 3 == 1 ? 0xFF : 0x00;
            if (value == f.bytes[at]) continue;
            ASSERT_EQ(1, pwrite(fd, &value, 1, off_t(at)));
            run(f.bytes.size(), "byte " + std::to_string(at) + " = " + std::to_string(value));
            ASSERT_EQ(1, pwrite(fd, &f.bytes[at], 1, off_t(at)));
        }
        // Longest first, so each cut only shortens the file further.
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
            ASSERT_EQ(0, ftruncate(fd, off_t(*it)));
            EXPECT_LE(run(*it, "cut at " + std::to_string(*it)).samples, whole.samples)
                << f.name << " cut at " << *it << ": samples from nowhere";
        }
        close(fd);
        EXPECT_LE(watchdog.peakHeapGrowth(), size_t(256) << 20) << f.name;
    }
}

}  // namespace
