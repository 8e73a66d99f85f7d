#ifndef PLATFORM_ADTS_ADTS_HEADER_H_
#define PLATFORM_ADTS_ADTS_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {

// The header of one ADTS frame (ISO/IEC 13818-7 6.2.1, ISO/IEC 14496-3
// 1.A.2.2): its fixed part is the same in every frame of a stream.
struct ADTSHeader {
    static constexpr size_t kBytes = 7;  // without the CRC

    uint8_t id = 0;  // 0: MPEG-4, 1: MPEG-2
    bool crc = false;
    uint8_t profile = 0;  // the audio object type less one
    uint8_t rateIndex = 0;
    uint8_t channelConfig = 0;
    uint16_t frameLength = 0;  // header included
    uint8_t rawBlocks = 0;     // raw data blocks in the frame

    uint32_t sampleRate() const;
    // Bytes before the raw data block: the header, and the CRC when there is one.
    size_t headerBytes() const { return crc ? kBytes + 2 : kBytes; }
    bool sameStream(const ADTSHeader& other) const;
    // The two-byte AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) the header
    // stands for.
    std::vector<uint8_t> audioSpecificConfig() const;
};

// Whether the 7 bytes at `p` are an ADTS header whose frame could hold a raw
// data block.
bool ParseADTSHeader(const uint8_t* p, ADTSHeader* header);

}  // namespace android

#endif
