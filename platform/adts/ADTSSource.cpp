// Hands out the frames of a shared ADTSIndex as samples, reading from just past each frame's
// header so that buffers hold raw data blocks only. mNext is the only state: seekTo sets it and
// each successful readNext advances it.
#define LOG_TAG "ADTSSource"
#include "adts/ADTSSource.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

ADTSSource::ADTSSource(const sp<DataSource>& source, std::shared_ptr<const ADTSIndex> index,
                       const sp<MetaData>& format)
    : TrackSource(format), mReader(source), mIndex(std::move(index)), mNext(0) {}

status_t ADTSSource::seekTo(int64_t timeUs, SeekMode mode) {
    const uint64_t frame = SeekUnitIndex(timeUs, mIndex->header.sampleRate(), kFrameSamples, mode);
    // A seek past the last frame clamps to the count, so the next read returns end of stream.
    mNext = static_cast<size_t>(std::min<uint64_t>(frame, mIndex->count()));
    return OK;
}

status_t ADTSSource::readNext(MediaBufferBase** out) {
    if (mNext >= mIndex->count()) return ERROR_END_OF_STREAM;
    const size_t header = mIndex->header.headerBytes();
    // One header size serves every frame, because the scan kept only frames whose CRC flag matches
    // the first.
    const size_t size = mIndex->length(mNext) - header;
    // Frame 100 at 48 kHz starts at 102,400 / 48,000 s, about 2,133,333 µs.
    MediaBuffer* buffer = NewSampleBuffer(size, TicksToUs(uint64_t(mNext) * kFrameSamples, mIndex->header.sampleRate()));
    if (buffer == nullptr) return NO_MEMORY;
    *out = buffer;
    if (mReader.readAt(mIndex->offset(mNext) + header, buffer->data(), size) != ssize_t(size)) {
        ALOGW("frame %zu cannot be read", mNext);
        return ERROR_IO;
    }
    // A failed read leaves mNext unchanged.
    ++mNext;
    return OK;
}

}  // namespace android
