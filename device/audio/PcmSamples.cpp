/*
 * Converts between packed little-endian PCM bytes of four sample widths and left-justified signed
 * 32-bit samples, and maps interleaved frames between channel counts. decodeSamples widens each
 * sample by shifting it into the top bits, encodeSamples narrows it again with rounding and
 * saturation through roundTo, and remapChannels works on the 32-bit form, so callers decode,
 * remap, then encode. Unknown format codes decode to silence and encode to nothing.
 */
#include "audio/PcmSamples.h"

#include <algorithm>
#include <cstring>

namespace qnaudio {

namespace {

// 16-bit samples are loaded and stored whole where the host is
// little-endian, so the loops vectorise.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Round a left-justified value to `bits` significant bits, saturating.
inline int32_t roundTo(int32_t v, int bits) {
    const int shift = 32 - bits;
    // The shift drops the low 32 − bits bits, and adding half of the lowest kept step first rounds
    // to nearest, halves upward. For 16 bits, 0x7FFF8000 plus 0x8000 is 0x80000000, which shifts
    // to 32768, above the 16-bit top of 32767, so 32767 comes back. The sum is 64-bit so this
    // carry past int32 is not lost.
    const int64_t r = (static_cast<int64_t>(v) + (int64_t{1} << (shift - 1))) >> shift;
    // Only the top needs a limit. Rounding only adds, so a value can move up past the largest step
    // but never below the smallest.
    const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
    return static_cast<int32_t>(r > hi ? hi : r);
}

}  // namespace

int bytesPerSample(int format) {
    switch (format) {
        case kFormatU8: return 1;
        case kFormatS16: return 2;
        case kFormatS24Packed: return 3;
        case kFormatS32: return 4;
        default: return 0;
    }
}

void decodeSamples(const uint8_t* in, int format, size_t count, int32_t* out) {
    switch (format) {
        case kFormatU8:
            // Flipping the top bit turns offset-binary into two's complement: 0x80 (silence)
            // becomes 0, and 0xFF becomes 0x7F, shifted to 0x7F000000.
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(static_cast<uint32_t>(in[i] ^ 0x80) << 24);
            break;
        case kFormatS16:
            if (kLittleEndianHost) {
                for (size_t i = 0; i < count; ++i) {
                    int16_t v;
                    memcpy(&v, in + 2 * i, 2);
                    out[i] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
                }
                break;
            }
            for (size_t i = 0; i < count; ++i) {
                // Assembled byte by byte so big-endian hosts read the stored little-endian order.
                // The shift through uint32_t puts bit 15 of the 16-bit value at bit 31.
                out[i] = static_cast<int32_t>(static_cast<uint32_t>(in[2 * i] | (in[2 * i + 1] << 8)) << 16);
            }
            break;
        case kFormatS24Packed:
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = in + 3 * i;
                // The three bytes land in bits 8 to 31, low byte first, so the 24-bit sign bit
                // becomes bit 31 and bits 0 to 7 stay zero.
                out[i] = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                              (static_cast<uint32_t>(p[2]) << 24));
            }
            break;
        case kFormatS32:
            memcpy(out, in, count * 4);
            break;
        default:
            // An unknown format yields silent samples, so later stages still see count defined
            // values.
            memset(out, 0, count * 4);
            break;
    }
}

void encodeSamples(const int32_t* in, int format, size_t count, uint8_t* out) {
    switch (format) {
        case kFormatU8:
            // Adding 128 after rounding to a signed byte restores offset-binary: −128 becomes 0
            // and 127 becomes 255.
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(roundTo(in[i], 8) + 128);
            break;
        case kFormatS16:
            if (kLittleEndianHost) {
                for (size_t i = 0; i < count; ++i) {
                    // roundTo(in[i], 16) without 64-bit steps: the half is bit 15.
                    const int16_t v = static_cast<int16_t>(std::min((in[i] >> 16) + ((in[i] >> 15) & 1), 32767));
                    memcpy(out + 2 * i, &v, 2);
                }
                break;
            }
            for (size_t i = 0; i < count; ++i) {
                // Big-endian hosts write the rounded value's low two bytes explicitly in
                // little-endian order.
                const uint32_t v = static_cast<uint32_t>(roundTo(in[i], 16));
                out[2 * i] = v & 0xFF;
                out[2 * i + 1] = (v >> 8) & 0xFF;
            }
            break;
        case kFormatS24Packed:
            for (size_t i = 0; i < count; ++i) {
                const uint32_t v = static_cast<uint32_t>(roundTo(in[i], 24));
                out[3 * i] = v & 0xFF;
                out[3 * i + 1] = (v >> 8) & 0xFF;
                out[3 * i + 2] = (v >> 16) & 0xFF;
            }
            break;
        case kFormatS32:
            // 32-bit samples already are the internal form, so the bytes are copied as they are.
            memcpy(out, in, count * 4);
            break;
        default:
            // Unknown formats write nothing to out.
            break;
    }
}

bool canRemap(int inChannels, int outChannels) {
    if (inChannels < 1 || outChannels < 1) return false;
    // Channel counts must be positive. Equal counts always pass, and other pairs pass only when
    // both are 1 or 2: (3, 3) and (1, 2) pass but (3, 2) does not.
    return inChannels == outChannels || (inChannels <= 2 && outChannels <= 2);
}

void remapChannels(const int32_t* in, int inChannels, int32_t* out, int outChannels, size_t frames) {
    if (inChannels == outChannels) {
        // memmove allows the ranges to overlap, and the copy is skipped when working in place.
        if (in != out) memmove(out, in, frames * inChannels * sizeof(int32_t));
    } else if (inChannels == 1) {
        // Backwards, so the stereo frames may overwrite the mono ones in place.
        for (size_t i = frames; i-- > 0;) out[2 * i] = out[2 * i + 1] = in[i];
    } else {
        // Stereo to mono may also run in place. out[i] is written after reading in[2i] and
        // in[2i+1], and i never exceeds 2i, so no unread input is overwritten.
        for (size_t i = 0; i < frames; ++i) {
            // The sum is taken in 64 bits so two full-scale samples do not overflow. The shift
            // floors, so −1 and 0 average to −1.
            out[i] = static_cast<int32_t>((static_cast<int64_t>(in[2 * i]) + in[2 * i + 1]) >> 1);
        }
    }
}


}  // namespace qnaudio
