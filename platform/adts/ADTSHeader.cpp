/*
 * Decodes the fixed seven bytes of an ADTS header into an ADTSHeader and turns those fields back
 * into a rate in hertz and a two-byte AudioSpecificConfig. sameStream compares only the fields
 * that must stay the same from frame to frame, leaving frame length and block count free.
 */
#include "adts/ADTSHeader.h"

namespace android {

namespace {
// ISO/IEC 14496-3 table 1.18; indices 13 and 14 are reserved.
constexpr uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
}  // namespace

uint32_t ADTSHeader::sampleRate() const { return rateIndex < 13 ? kRates[rateIndex] : 0; }

bool ADTSHeader::sameStream(const ADTSHeader& o) const {
    return id == o.id && crc == o.crc && profile == o.profile && rateIndex == o.rateIndex &&
           channelConfig == o.channelConfig;
}

std::vector<uint8_t> ADTSHeader::audioSpecificConfig() const {
    const unsigned objectType = profile + 1u;
    // Five bits of object type, four of rate index and four of channel configuration, zero-padded.
    // For example, profile 1, rate index 4 and channels 2 give 0x12 0x10.
    return {static_cast<uint8_t>((objectType << 3) | (rateIndex >> 1)),
            static_cast<uint8_t>(((rateIndex & 1) << 7) | (channelConfig << 3))};
}

bool ParseADTSHeader(const uint8_t* p, ADTSHeader* h) {
    // syncword 0xFFF and layer 0.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    h->id = (p[1] >> 3) & 1;
    // The bit is protection_absent, so a clear bit means a two-byte CRC follows the header.
    h->crc = (p[1] & 1) == 0;
    h->profile = p[2] >> 6;
    h->rateIndex = (p[2] >> 2) & 0x0F;
    h->channelConfig = static_cast<uint8_t>(((p[2] & 1) << 2) | (p[3] >> 6));
    h->frameLength = static_cast<uint16_t>(((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5));
    h->rawBlocks = static_cast<uint8_t>((p[6] & 3) + 1);
    // Refuses the reserved rate indices and any frame length that leaves no bytes after the header
    // and CRC.
    return h->rateIndex < 13 && h->frameLength > h->headerBytes();
}

}  // namespace android
