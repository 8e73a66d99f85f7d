// The descriptor sink with and without its write buffer: the same bytes land
// at the same places, and a failed write is still answered.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <media/stagefright/ByteSink.h>

#include "writers/WriterTestSupport.h"

namespace android {
namespace {

TEST(FdSinkTest, BufferedAppendsPatchesAndReadsMatchDirectOnes) {
    // Append sizes against a 16-byte buffer.
    const std::vector<std::vector<size_t>> kCases = {
        {1, 2, 3, 4, 5, 6, 7}, {16, 16, 16}, {3, 40, 5, 17, 1}, {10, 6, 1}, {}};
    for (const auto& appends : kCases) {
        SCOPED_TRACE(appends.size());
        for (size_t buffered = 0; buffered < 2; ++buffered) {
            writertest::ScratchFile file;
            ASSERT_EQ(5, write(file.fd, "head:", 5));  // the sink starts where the descriptor is
            sp<FdSink> sink = new FdSink(file.fd, buffered ? 16 : 0);
            std::string expected;
            for (size_t size : appends) {
                std::string bytes(size, '\0');
                for (size_t i = 0; i < size; ++i) bytes[i] = char(expected.size() * 7 + i * 31);
                ASSERT_EQ(OK, sink->write(bytes.data(), bytes.size()));
                expected += bytes;
                EXPECT_EQ(int64_t(expected.size()), sink->position());
            }
            if (expected.size() >= 4) {
                // Patch the last bytes, which a buffered sink may still hold.
                ASSERT_EQ(OK, sink->writeAt(int64_t(expected.size() - 4), "ABCD", 4));
                expected.replace(expected.size() - 4, 4, "ABCD");
                std::string back(expected.size(), '\0');
                ASSERT_EQ(OK, sink->readAt(0, &back[0], back.size()));
                EXPECT_EQ(expected, back);
                ASSERT_EQ(OK, sink->write("tail", 4));
                expected += "tail";
            }
            EXPECT_EQ(BAD_VALUE, sink->writeAt(int64_t(expected.size()), "x", 1));
            ASSERT_EQ(OK, sink->sync());
            const Bytes bytes = readFile(file.path());
            EXPECT_EQ("head:" + expected, std::string(bytes.begin(), bytes.end()));
        }
    }
}

TEST(FdSinkTest, ABufferedWriteThatFailsIsAnsweredByTheFlushAndEveryCallAfter) {
    const int fd = open("/dev/full", O_RDWR);
    ASSERT_GE(fd, 0);
    sp<FdSink> sink = new FdSink(fd, 64);
    EXPECT_EQ(OK, sink->write("held", 4));
    EXPECT_EQ(-ENOSPC, sink->flush());
    EXPECT_EQ(-ENOSPC, sink->write("more", 4));
    EXPECT_EQ(-ENOSPC, sink->sync());
    // An append larger than the buffer fails at once.
    sink = new FdSink(fd, 4);
    EXPECT_EQ(-ENOSPC, sink->write("larger", 6));
    close(fd);
}

}  // namespace
}  // namespace android
