#ifndef PLATFORM_MP3_MP3_SOURCE_H_
#define PLATFORM_MP3_MP3_SOURCE_H_

#include <vector>

#include "extractor/TrackSource.h"
#include "mp3/MP3Extractor.h"

namespace android {

// One frame per sample, its time counted in frames from the first.
class MP3Source : public TrackSource {
public:
    MP3Source(const sp<DataSource>& source, const MP3Layout& layout, const sp<MetaData>& format);

protected:
    status_t onStart() override;
    status_t seekTo(int64_t timeUs, SeekMode mode) override;
    status_t readNext(MediaBufferBase** buffer) override;

private:
    // The header of the frame at mOffset, after a resync past damage.
    status_t nextHeader(MP3FrameHeader* header);
    // Reads through a window of the file: frames are small and read in
    // order, and one system call per frame would cost more than the copy.
    ssize_t readAt(off64_t offset, void* data, size_t size);

    const sp<DataSource> mSource;
    const MP3Layout mLayout;
    off64_t mOffset;
    uint64_t mFrame;
    std::vector<uint8_t> mWindow;
    off64_t mWindowAt = 0;
};

}  // namespace android

#endif
