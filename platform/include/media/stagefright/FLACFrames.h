#ifndef FLAC_FRAMES_H_
#define FLAC_FRAMES_H_

#include <cstddef>
#include <cstdint>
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

}  // namespace android

#endif
