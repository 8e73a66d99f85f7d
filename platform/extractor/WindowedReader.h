#ifndef PLATFORM_EXTRACTOR_WINDOWED_READER_H_
#define PLATFORM_EXTRACTOR_WINDOWED_READER_H_

#include <vector>

#include <media/stagefright/DataSource.h>

namespace android {

// Reads a source through a window of its bytes: frames of a few hundred
// bytes read in order would otherwise cost a system call each, more than
// their copy.
class WindowedReader {
public:
    explicit WindowedReader(const sp<DataSource>& source) : mSource(source) {}

    // As DataSource::readAt: fewer bytes at the end of the data.
    ssize_t readAt(off64_t offset, void* data, size_t size);

private:
    static constexpr size_t kWindowBytes = 64 * 1024;

    const sp<DataSource> mSource;
    std::vector<uint8_t> mWindow;
    off64_t mWindowAt = 0;
};

}  // namespace android

#endif
