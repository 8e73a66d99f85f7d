#ifndef PLATFORM_MEDIA_OPUS_PACKET_H_
#define PLATFORM_MEDIA_OPUS_PACKET_H_

#include <cstddef>
#include <cstdint>

namespace android {

// Samples at 48 kHz in one Opus packet, from its TOC (RFC 6716, 3.1); 0
// when the packet is malformed. In a multistream packet the first stream's
// TOC speaks for all: every stream codes the same duration.
uint32_t OpusPacketSamples(const uint8_t* data, size_t size);

}  // namespace android

#endif
