/*
 * Provides two helpers built on the FLAC frame parser and PCM encoder. FLACFrameBlockSize returns
 * a frame's block size, or 0 when the header does not parse. EncodeFLACFrames encodes interleaved
 * signed 16-bit or packed 24-bit PCM, and FrameSink collects each encoder write as a separate byte
 * vector.
 */
#include <media/stagefright/FLACFrames.h>

#include <media/stagefright/MediaErrors.h>

#include "flac/FlacFrameHeader.h"
#include "flac/FlacPcmEncoder.h"

namespace android {

namespace {

// The encoder hands each frame to its sink in one write.
class FrameSink : public ByteSink {
public:
    explicit FrameSink(std::vector<std::vector<uint8_t>>* frames) : mFrames(frames) {}
    // Each write becomes one element of *frames. Position only counts the bytes passed through.
    status_t write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        mFrames->emplace_back(p, p + size);
        mPosition += static_cast<int64_t>(size);
        return OK;
    }
    // The frames are kept as separate vectors, so there is no continuous stream to patch in place.
    status_t writeAt(int64_t, const void*, size_t) override { return INVALID_OPERATION; }
    int64_t position() const override { return mPosition; }

private:
    std::vector<std::vector<uint8_t>>* mFrames;
    int64_t mPosition = 0;
};

}  // namespace

uint32_t FLACFrameBlockSize(const uint8_t* data, size_t size) {
    FlacFrameHeader header;
    return FlacFrameHeader::parse(data, size, &header) ? header.blockSize : 0;
}

status_t EncodeFLACFrames(const uint8_t* pcm, size_t sampleFrames, int channels, int sampleRate,
                          int bitsPerSample, uint32_t blockSize, std::vector<std::vector<uint8_t>>* frames) {
    PcmLayout layout;
    if (bitsPerSample == 16) {
        layout.sample = PcmLayout::Sample::kSigned16;
    } else if (bitsPerSample == 24) {
        layout.sample = PcmLayout::Sample::kSigned24Packed;
    } else {
        return ERROR_UNSUPPORTED;
    }
    layout.bitsPerSample = bitsPerSample;
    layout.channels = channels;
    layout.sampleRate = sampleRate;
    sp<FrameSink> sink = new FrameSink(frames);
    FlacPcmEncoder encoder;
    status_t err = encoder.init(layout, sink.get(), blockSize);
    // The byte count is sampleFrames times the layout's bytes per sample frame.
    if (err == OK) err = encoder.encode(pcm, sampleFrames * layout.frameBytes());
    FlacStreamInfo info;
    // finish() runs even after a failed init or encode, and the first error wins. Frames already
    // produced stay appended to *frames, which is never cleared here.
    const status_t finished = encoder.finish(&info);
    return err != OK ? err : finished;
}

}  // namespace android
