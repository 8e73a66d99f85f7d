#ifndef FLAC_FRAMES_H_
#define FLAC_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <utils/Errors.h>

namespace android {

// The samples per channel of the FLAC frame that `data` starts with, its
// header checked (sync code, reserved values, CRC-8); 0 when it is not one.
uint32_t FLACFrameBlockSize(const uint8_t* data, size_t size);

// Interleaved little-endian PCM (16-bit, or 24-bit packed) encoded into
// whole FLAC frames of `blockSize` samples, the last one shorter, numbered
// 0, 1, ... by frame; each frame is one element of `frames`.
status_t EncodeFLACFrames(const uint8_t* pcm, size_t sampleFrames, int channels, int sampleRate,
                          int bitsPerSample, uint32_t blockSize, std::vector<std::vector<uint8_t>>* frames);

// Whole FLAC frames decoded from memory one at a time, as they are copied,
// into the layout STREAMINFO's MD5 covers: interleaved samples of
// ceil(bits / 8) little-endian bytes (FLAC format, METADATA_BLOCK_STREAMINFO).
class FLACFrameDecoder {
public:
    FLACFrameDecoder();
    ~FLACFrameDecoder();

    // `streamInfo`: the 34-byte STREAMINFO body of the stream the frames
    // come from. A decoder may be started again for another stream.
    status_t start(const uint8_t* streamInfo, size_t size);
    // OK with the frame's samples at *pcm (held until the next call) and
    // their count per channel in *samples; ERROR_MALFORMED for bytes that
    // are not one whole, sound frame of the stream.
    status_t decode(const uint8_t* frame, size_t size, const uint8_t** pcm, uint32_t* samples);
    // Bytes of one sample of every channel at *pcm.
    size_t sampleBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;

    FLACFrameDecoder(const FLACFrameDecoder&) = delete;
    FLACFrameDecoder& operator=(const FLACFrameDecoder&) = delete;
};

}  // namespace android

#endif
