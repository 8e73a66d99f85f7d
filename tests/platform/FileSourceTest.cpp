// The file source: reads confined to its window of the file, descriptors it
// cannot read refused, and the read-ahead's buffers each the caller's own.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>

namespace android {
namespace {

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/filesourcetestXXXXXX";
        mFd = mkstemp(name);
        ASSERT_GE(mFd, 0);
        mPath = name;
        mBytes.resize(3 * FileSource::kReadAhead + 1000);
        for (size_t i = 0; i < mBytes.size(); ++i) mBytes[i] = uint8_t(i * 131 + (i >> 12));
        ASSERT_EQ(ssize_t(mBytes.size()), write(mFd, mBytes.data(), mBytes.size()));
    }
    void TearDown() override {
        close(mFd);
        unlink(mPath.c_str());
    }
    // The range, checked against the file and then overwritten as a reader may.
    void expectRange(FileSource* source, off64_t offset, size_t size, size_t windowStart = 0) {
        status_t err = OK;
        MediaBuffer* b = source->readBuffer(offset, size, &err);
        ASSERT_NE(nullptr, b) << offset << " " << size << " " << err;
        ASSERT_EQ(size, b->range_length());
        uint8_t* data = static_cast<uint8_t*>(b->data()) + b->range_offset();
        EXPECT_EQ(0, memcmp(mBytes.data() + windowStart + offset, data, size)) << offset << " " << size;
        memset(data, 0xEE, size);
        b->release();
    }

    int mFd = -1;
    std::string mPath;
    std::vector<uint8_t> mBytes;
};

TEST_F(FileSourceTest, ReadsOnlyInsideItsWindow) {
    const int fd = open(mPath.c_str(), O_RDONLY);
    sp<FileSource> source = new FileSource(fd, 100, 50);
    close(fd);  // the source keeps its own descriptor
    ASSERT_EQ(OK, source->initCheck());
    off64_t size;
    ASSERT_EQ(OK, source->getSize(&size));
    EXPECT_EQ(50, size);
    uint8_t buf[64];
    ASSERT_EQ(10, source->readAt(0, buf, 10));
    EXPECT_EQ(0, memcmp(buf, &mBytes[100], 10));
    ASSERT_EQ(5, source->readAt(45, buf, 10));  // cut at the window's end
    EXPECT_EQ(0, memcmp(buf, &mBytes[145], 5));
    EXPECT_EQ(0, source->readAt(50, buf, 10));
    EXPECT_LT(source->readAt(-1, buf, 10), 0);
    EXPECT_TRUE(source->readExactly(40, buf, 10));
    EXPECT_FALSE(source->readExactly(41, buf, 10));
    uint32_t word;
    ASSERT_TRUE(source->getUInt32(0, &word));
    EXPECT_EQ(uint32_t(mBytes[100] << 24 | mBytes[101] << 16 | mBytes[102] << 8 | mBytes[103]), word);
    // The read-ahead keeps to the window too.
    expectRange(source.get(), 0, 50, 100);
    status_t err = OK;
    EXPECT_EQ(nullptr, source->readBuffer(40, 20, &err));
    EXPECT_EQ(ERROR_IO, err);
    EXPECT_EQ(nullptr, source->readBuffer(50, 1, &err));
    EXPECT_EQ(nullptr, source->readBuffer(-1, 1, &err));

    // A window past the end ends with the file.
    for (int64_t length : {int64_t(-1), int64_t(mBytes.size())}) {
        sp<FileSource> tail = new FileSource(mFd, mBytes.size() - 100, length);
        ASSERT_EQ(OK, tail->getSize(&size));
        EXPECT_EQ(100, size) << length;
        EXPECT_EQ(100, tail->readAt(0, buf, 64) + tail->readAt(64, buf, 64));
    }
    // A buffer source reads its own copy.
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    sp<DataSource> memory = new BufferDataSource(bytes.data(), bytes.size());
    bytes[3] = 9;
    EXPECT_EQ(2, memory->readAt(3, buf, 8));
    EXPECT_EQ(4, buf[0]);
    EXPECT_EQ(0, memory->readAt(5, buf, 1));
}

TEST_F(FileSourceTest, DescriptorsItCannotReadAreRefused) {
    const int writeOnly = open(mPath.c_str(), O_WRONLY), closed = open(mPath.c_str(), O_RDONLY);
    close(closed);
    const int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
    for (const auto& fd : {std::make_pair(writeOnly, 0), std::make_pair(-1, 0), std::make_pair(closed, 0),
                           std::make_pair(dir, 0), std::make_pair(mFd, -5)}) {
        sp<FileSource> source = new FileSource(fd.first, fd.second, 10);
        EXPECT_NE(OK, source->initCheck()) << fd.first << " " << fd.second;
        uint8_t b;
        EXPECT_LT(source->readAt(0, &b, 1), 0);
    }
    close(writeOnly);
    close(dir);
    EXPECT_EQ(OK, sp<FileSource>(new FileSource(mPath.c_str()))->initCheck());
    EXPECT_NE(OK, sp<FileSource>(new FileSource("/nonexistent/file"))->initCheck());
}

TEST_F(FileSourceTest, ReadAheadRangesInAnyOrderAreTheFilesBytesEvenAfterEarlierOnesWereRewritten) {
    sp<FileSource> source = new FileSource(mFd, 0, -1);
    ASSERT_EQ(OK, source->initCheck());
    const size_t far = 2 * FileSource::kReadAhead;
    // Interleaved tracks, tracks stored far apart, a range asked twice, an
    // overlapping one, one too large to share a read, the last byte.
    const std::vector<std::pair<off64_t, size_t>> ranges = {
        {0, 100},    {100, 5000}, {5100, 7}, {far, 300}, {5107, 40000}, {far + 300, 300},
        {100, 5000}, {5000, 200}, {90, 20},  {far + 600, FileSource::kReadAhead / 2},
        {off64_t(mBytes.size() - 1), 1},     {FileSource::kReadAhead - 10, 20},
    };
    for (const auto& r : ranges) expectRange(source.get(), r.first, r.second);

    // Neighbours share one read, and outlive the source.
    source = new FileSource(mFd, 0, -1);
    status_t err = OK;
    MediaBuffer* a = source->readBuffer(10, 1000, &err);
    MediaBuffer* b = source->readBuffer(1010, 2000, &err);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(static_cast<uint8_t*>(a->data()) + 1000, static_cast<uint8_t*>(b->data()));
    source.clear();
    EXPECT_EQ(0, memcmp(mBytes.data() + 1010, b->data(), 2000));
    a->release();
    b->release();
}

}  // namespace
}  // namespace android
