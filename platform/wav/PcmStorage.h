#ifndef PLATFORM_WAV_PCM_STORAGE_H_
#define PLATFORM_WAV_PCM_STORAGE_H_

#include <cstddef>
#include <cstdint>

namespace android {

// How a file stores its samples when that differs from what a raw track
// hands out (interleaved little-endian; 8-bit unsigned, 16/24/32-bit signed
// or 32-bit float).
struct PcmStorage {
    enum class Kind : uint8_t {
        kAsHandedOut,
        kALaw,       // G.711 codes, expanded to 16 bits
        kMuLaw,
        kSigned8,    // AIFF's 8-bit samples are signed
        kBigEndian,  // integer or 32-bit float samples of `bytes` bytes
        kFloat64,    // narrowed to 32-bit float
        kFloat64BigEndian,
    };
    Kind kind = Kind::kAsHandedOut;
    uint8_t bytes = 0;  // of one stored sample

    // Bytes of one sample as handed out.
    uint32_t outputBytes() const;
    bool isFloat64() const { return kind == Kind::kFloat64 || kind == Kind::kFloat64BigEndian; }
    // The same samples handed out at their stored width (64-bit float kept),
    // only the byte order converted.
    PcmStorage keepingWidth() const;
};

// Converts `count` samples stored at buffer + storedOffset into samples
// handed out at buffer. The stored samples may overlap the output as long as
// they sit at or after it and end at the same place or later (each sample is
// read before anything after the one before it is written).
void ConvertStoredPcm(const PcmStorage& storage, uint8_t* buffer, size_t storedOffset, size_t count);

}  // namespace android

#endif
