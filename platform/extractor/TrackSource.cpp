// Implements the common track source. start and stop toggle a started flag around the subclass
// hooks. read clamps a negative seek time to zero, seeks, then reads the next sample.
// NewSampleBuffer builds buffers stamped with a time and a sync mark, and a failed read never
// hands out a buffer, even one that readNext filled.
#define LOG_TAG "TrackSource"
#include "extractor/TrackSource.h"

#include <new>

#include <log/log.h>

namespace android {

TrackSource::TrackSource(const sp<MetaData>& format) : mFormat(format), mStarted(false) {}

status_t TrackSource::start(MetaData* params) {
    // A second start is a no-op, so the NAL length taken at the first start stays.
    if (mStarted) return OK;
    int32_t kept = 0;
    // Only a positive kKeyKeepNalLengths counts; null params, a missing key or a value of zero or
    // below give 0, which keepsNalLengths never matches.
    mKeptNalLengths = params != nullptr && params->findInt32(kKeyKeepNalLengths, &kept) && kept > 0 ? kept : 0;
    const status_t err = onStart();
    // A failed onStart leaves the source stopped, so a retry runs onStart again.
    if (err == OK) mStarted = true;
    return err;
}

status_t TrackSource::stop() {
    if (mStarted) onStop();
    mStarted = false;
    return OK;
}

sp<MetaData> TrackSource::getFormat() { return new MetaData(*mFormat); }

status_t TrackSource::read(MediaBufferBase** buffer, const ReadOptions* options) {
    if (buffer == nullptr) return BAD_VALUE;
    *buffer = nullptr;
    // The out-pointer is already cleared here, so callers see null on every error.
    if (!mStarted) return INVALID_OPERATION;
    int64_t seekTimeUs;
    SeekMode mode;
    if (options != nullptr && options->getSeekTo(&seekTimeUs, &mode)) {
        const status_t err = seekTo(seekTimeUs < 0 ? 0 : seekTimeUs, mode);
        if (err != OK) return err;
    }
    const status_t err = readNext(buffer);
    if (err != OK && *buffer != nullptr) {
        (*buffer)->release();
        *buffer = nullptr;
    }
    return err;
}

MediaBuffer* TrackSource::NewSampleBuffer(size_t size, int64_t timeUs) {
    MediaBuffer* buffer = new (std::nothrow) MediaBuffer(size);
    if (buffer == nullptr) return nullptr;
    if (size > 0 && buffer->data() == nullptr) {
        ALOGE("cannot allocate a sample of %zu bytes", size);
        buffer->release();
        return nullptr;
    }
    buffer->add_ref();
    buffer->meta_data().setInt64(kKeyTime, timeUs);
    buffer->meta_data().setInt32(kKeyIsSyncFrame, 1);
    return buffer;
}

}  // namespace android
