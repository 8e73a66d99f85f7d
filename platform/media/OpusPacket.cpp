#include "media/OpusPacket.h"

namespace android {

uint32_t OpusPacketSamples(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t toc = data[0];
    const uint32_t config = toc >> 3;
    // Frame sizes at 48 kHz by configuration (RFC 6716, table 2).
    uint32_t frame;
    if (config < 12) {
        frame = 480u << (config & 3);  // SILK: 10, 20, 40, 60 ms
        if ((config & 3) == 3) frame = 2880;
    } else if (config < 16) {
        frame = (config & 1) ? 960 : 480;  // hybrid: 10, 20 ms
    } else {
        frame = 120u << (config & 3);  // CELT: 2.5, 5, 10, 20 ms
    }
    uint32_t frames;
    switch (toc & 3) {
        case 0: frames = 1; break;
        case 1:
        case 2: frames = 2; break;
        default:
            if (size < 2) return 0;
            frames = data[1] & 0x3F;
            break;
    }
    // A packet holds at most 120 ms (RFC 6716, 3.2.5).
    return frames * frame > 5760 ? 0 : frames * frame;
}

}  // namespace android
