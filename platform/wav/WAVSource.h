#ifndef PLATFORM_WAV_WAV_SOURCE_H_
#define PLATFORM_WAV_WAV_SOURCE_H_

#include <media/stagefright/DataSource.h>

#include "extractor/TrackSource.h"
#include "wav/WAVHeader.h"

namespace android {

// Reads the sample data of a PCM file in samples of whole frames (about
// 4 KiB each as handed out), converted as the file's storage needs.
class WAVSource : public TrackSource {
public:
    WAVSource(const sp<DataSource>& source, const WAVInfo& info, const sp<MetaData>& format);

    // Frames delivered per sample for a stream of this frame size.
    static uint32_t FramesPerSample(uint32_t frameSize);

    // kKeyPcmAsStored in params keeps 64-bit float samples 64-bit, in
    // samples of the same frame count (so twice the bytes).
    status_t start(MetaData* params = nullptr) override;

protected:
    status_t seekTo(int64_t timeUs, SeekMode mode) override;
    status_t readNext(MediaBufferBase** buffer) override;

private:
    const sp<DataSource> mSource;
    const off64_t mDataOffset;
    const uint64_t mFrameCount;
    const uint32_t mFrameSize;  // as stored
    const PcmStorage mStorage;
    const uint32_t mChannels;
    const uint32_t mSampleRate;
    const uint32_t mFramesPerSample;
    uint64_t mNextFrame;
    bool mKeepWidth = false;
};

}  // namespace android

#endif
