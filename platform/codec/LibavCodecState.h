#ifndef PLATFORM_CODEC_LIBAV_CODEC_STATE_H_
#define PLATFORM_CODEC_LIBAV_CODEC_STATE_H_

#include <cstdint>
#include <vector>

#include "codec/LibavLibrary.h"

namespace android {

// What every codec of the library needs beside the codec itself: its context,
// one packet and one frame, freed together.
struct LibavCodecState {
    explicit LibavCodecState(const LibavLibrary& library) : av(library) {}
    LibavCodecState(const LibavCodecState&) = delete;
    LibavCodecState& operator=(const LibavCodecState&) = delete;
    ~LibavCodecState();

    // False (and logged) when the library cannot provide them.
    bool allocate(const AVCodec* codec);
    // Codec-specific data copied into the context, padded as the library reads it.
    bool setExtradata(const std::vector<uint8_t>& data);

    const LibavLibrary& av;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

}  // namespace android

#endif
