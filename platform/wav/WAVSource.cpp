#define LOG_TAG "WAVSource"
#include "wav/WAVSource.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>


namespace android {

namespace {
constexpr uint32_t kSampleBytes = 4096;
}

uint32_t WAVSource::FramesPerSample(uint32_t frameSize) {
    return frameSize >= kSampleBytes ? 1 : kSampleBytes / frameSize;
}

WAVSource::WAVSource(const sp<DataSource>& source, const WAVInfo& info, const sp<MetaData>& format)
    : TrackSource(format),
      mSource(source),
      mDataOffset(info.dataOffset),
      mFrameCount(info.frameCount),
      mFrameSize(info.frameSize),
      mStorage(info.storage),
      mChannels(info.channels),
      mSampleRate(info.sampleRate),
      mFramesPerSample(FramesPerSample(info.outputFrameSize())),
      mNextFrame(0) {}

status_t WAVSource::start(MetaData* params) {
    int32_t asStored = 0;
    mKeepWidth = params != nullptr && params->findInt32(kKeyPcmAsStored, &asStored) && asStored;
    return TrackSource::start(params);
}

status_t WAVSource::seekTo(int64_t timeUs, SeekMode mode) {
    // Every frame is a sync point.
    mNextFrame = std::min(SeekUnitIndex(timeUs, mSampleRate, 1, mode), mFrameCount);
    return OK;
}

status_t WAVSource::readNext(MediaBufferBase** out) {
    if (mNextFrame >= mFrameCount) return ERROR_END_OF_STREAM;
    const uint64_t frames = std::min<uint64_t>(mFramesPerSample, mFrameCount - mNextFrame);
    const size_t bytes = static_cast<size_t>(frames * mFrameSize);
    const PcmStorage storage = mKeepWidth ? mStorage.keepingWidth() : mStorage;
    const uint32_t outFrameSize = mChannels * storage.outputBytes();
    const size_t outBytes = static_cast<size_t>(frames * outFrameSize);
    const off64_t at = mDataOffset + static_cast<off64_t>(mNextFrame * mFrameSize);
    if (outBytes == bytes) {
        // Samples that keep their size are converted where the source's
        // read-ahead holds them: no read call and no copy per sample. A
        // short read (the file shrank) goes the way below.
        status_t err = OK;
        if (MediaBuffer* shared = mSource->readBuffer(at, bytes, &err)) {
            shared->meta_data().setInt64(kKeyTime, TicksToUs(mNextFrame, mSampleRate));
            shared->meta_data().setInt32(kKeyIsSyncFrame, 1);
            ConvertStoredPcm(storage, static_cast<uint8_t*>(shared->data()), 0, static_cast<size_t>(frames) * mChannels);
            mNextFrame += frames;
            *out = shared;
            return OK;
        }
    }
    const size_t room = std::max(bytes, outBytes);
    MediaBuffer* buffer = NewSampleBuffer(room, TicksToUs(mNextFrame, mSampleRate));
    if (buffer == nullptr) return NO_MEMORY;
    *out = buffer;
    // Stored samples go to the end of the buffer, and those handed out fill
    // it from the start.
    uint8_t* const data = static_cast<uint8_t*>(buffer->data());
    const size_t storedOffset = room - bytes;
    uint8_t* const stored = data + storedOffset;
    const ssize_t got = mSource->readAt(at, stored, bytes);
    if (got < 0) {
        ALOGW("read failed (%zd)", got);
        return ERROR_IO;
    }
    // The file may have shrunk since it was opened: hand out whole frames only.
    const size_t wholeFrames = static_cast<size_t>(got) / mFrameSize;
    if (wholeFrames == 0) return ERROR_END_OF_STREAM;
    ConvertStoredPcm(storage, data, storedOffset, wholeFrames * mChannels);
    buffer->set_range(0, wholeFrames * outFrameSize);
    mNextFrame += wholeFrames;
    return OK;
}

}  // namespace android
