#include "mp3/MP3InfoFrame.h"

#include <algorithm>
#include <cstring>

#include <media/stagefright/FLACCrc.h>
#include <media/stagefright/foundation/CpuFeatures.h>

#include "mp3/MP3Tags.h"

#if ME_X86_KERNELS
#include <immintrin.h>
#endif

namespace android {

namespace {

constexpr size_t kXingBytes = 8 + 4 + 4 + 100 + 4;  // tag, flags, frames, bytes, seek table, quality
constexpr uint32_t kAllXingFields = 0x0F;
// Our name in the extension when the source had none. Decoders that take
// the delay and padding from the extension want a name there.
const char kEncoderName[kLameNameBytes] = {'q', 'n', 'e', 'd', 'i', 't'};

void putBE32(uint8_t* p, uint64_t v) {
    const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
    p[0] = uint8_t(x >> 24), p[1] = uint8_t(x >> 16), p[2] = uint8_t(x >> 8), p[3] = uint8_t(x);
}

size_t xingOffset(const MP3FrameHeader& h) { return 4 + h.sideInfoBytes(); }

}  // namespace

namespace {

constexpr size_t kCrcSlices = 16;

// t[k][x]: byte x followed by k zero bytes, through the reflected CRC.
struct TagCrcSlices {
    uint16_t t[kCrcSlices][256];
};
constexpr TagCrcSlices makeTagCrcSlices() {
    TagCrcSlices s{};
    for (unsigned x = 0; x < 256; ++x) {
        uint16_t c = uint16_t(x);
        for (int b = 0; b < 8; ++b) c = uint16_t((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
        s.t[0][x] = c;
    }
    for (size_t k = 1; k < kCrcSlices; ++k) {
        for (unsigned x = 0; x < 256; ++x) s.t[k][x] = uint16_t((s.t[k - 1][x] >> 8) ^ s.t[0][s.t[k - 1][x] & 0xFF]);
    }
    return s;
}
constexpr TagCrcSlices kTagCrc = makeTagCrcSlices();

#if ME_X86_KERNELS
uint16_t reverse16(uint16_t v) {
    v = uint16_t((v & 0x5555) << 1 | (v >> 1 & 0x5555));
    v = uint16_t((v & 0x3333) << 2 | (v >> 2 & 0x3333));
    v = uint16_t((v & 0x0F0F) << 4 | (v >> 4 & 0x0F0F));
    return uint16_t(v << 8 | v >> 8);
}

bool cpuCanFold() {
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    }();
    return can;
}

// Each byte's bits in reverse order, sixteen bytes per step.
__attribute__((target("ssse3"))) void reverseBytes(const uint8_t* in, uint8_t* out, size_t n) {
    const __m128i low = _mm_setr_epi8(0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30,
                                      0xB0, 0x70, (char)0xF0);
    const __m128i high = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i lo = _mm_and_si128(v, nibble), hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_shuffle_epi8(low, lo), _mm_shuffle_epi8(high, hi)));
    }
    for (; i < n; ++i) out[i] = uint8_t(reverse16(in[i]) >> 8);
}

// The reflected CRC is the frame CRC's polynomial run over each byte's bits
// in reverse, its register reversed: that one folds with carry-less
// multiplication.
uint16_t foldedTagCrc(const uint8_t* data, size_t size, uint16_t crc) {
    uint8_t reversed[4096];
    uint16_t straight = reverse16(crc);
    for (size_t at = 0; at < size; at += sizeof(reversed)) {
        const size_t n = std::min(sizeof(reversed), size - at);
        reverseBytes(data + at, reversed, n);
        straight = FLACCrc16Continue(straight, reversed, n);
    }
    return reverse16(straight);
}
#endif

}  // namespace

uint16_t MP3TagCrc(const uint8_t* data, size_t size, uint16_t crc) {
#if ME_X86_KERNELS
    if (size >= 64 && cpuCanFold()) return foldedTagCrc(data, size, crc);
#endif
    // Sixteen bytes per step: the music CRC runs over every frame written.
    const auto& T = kTagCrc.t;
    for (; size >= kCrcSlices; size -= kCrcSlices, data += kCrcSlices) {
        uint16_t next = T[15][data[0] ^ (crc & 0xFF)] ^ T[14][data[1] ^ (crc >> 8)];
        for (size_t i = 2; i < kCrcSlices; ++i) next ^= T[kCrcSlices - 1 - i][data[i]];
        crc = next;
    }
    for (; size > 0; --size) crc = uint16_t(crc >> 8) ^ T[0][(crc ^ *data++) & 0xFF];
    return crc;
}

uint16_t MP3TagCrcReference(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

namespace {

// The stream's header without CRC and padding, at the stream's bitrate when
// a frame has room for `bytes` after the side information, else at the
// lowest bitrate that has.
bool roomyHeader(const uint8_t first[4], size_t bytes, uint8_t out[4], MP3FrameHeader* parsed) {
    MP3FrameHeader h;
    uint8_t candidate[4] = {first[0], uint8_t(first[1] | 0x01), uint8_t(first[2] & 0x0D), first[3]};
    const int firstIndex = first[2] >> 4;
    for (int i = 0; i <= 14; ++i) {
        const int index = i == 0 ? firstIndex : i;
        candidate[2] = uint8_t((candidate[2] & 0x0F) | index << 4);
        if (ParseMP3FrameHeader(candidate, &h) && h.frameBytes >= 4 + h.sideInfoBytes() + bytes) {
            memcpy(out, candidate, 4);
            *parsed = h;
            return true;
        }
    }
    return false;
}

}  // namespace

bool MP3InfoFrameHeader(const uint8_t first[4], uint8_t out[4], MP3FrameHeader* parsed) {
    return roomyHeader(first, kXingBytes + kLameExtensionBytes, out, parsed);
}

std::vector<uint8_t> BuildMP3ReservoirFrame(const uint8_t next[4], const uint8_t* bytes, size_t size) {
    uint8_t header[4];
    MP3FrameHeader h;
    if (!roomyHeader(next, size, header, &h)) return {};
    // Zero side information: no main data of its own, every granule silent.
    std::vector<uint8_t> frame(h.frameBytes, 0);
    memcpy(frame.data(), header, 4);
    memcpy(frame.data() + frame.size() - size, bytes, size);
    return frame;
}

std::vector<uint8_t> BuildMP3InfoFrame(const uint8_t header[4], const MP3InfoFields& f,
                                       const std::vector<uint8_t>& source) {
    MP3FrameHeader h;
    if (!ParseMP3FrameHeader(header, &h)) return {};
    std::vector<uint8_t> frame(h.frameBytes, 0);
    memcpy(frame.data(), header, 4);
    uint8_t* x = frame.data() + xingOffset(h);
    memcpy(x, f.variableBitrate ? "Xing" : "Info", 4);
    putBE32(x + 4, kAllXingFields);
    putBE32(x + 8, f.frames);
    putBE32(x + 12, f.musicBytes);
    memcpy(x + 16, f.toc, 100);

    uint8_t* lame = x + kXingBytes;
    memcpy(lame, kEncoderName, kLameNameBytes);
    MP3FrameHeader sourceHeader;
    MP3XingLayout from;
    if (source.size() >= 4 && ParseMP3FrameHeader(source.data(), &sourceHeader) &&
        FindMP3Xing(source.data(), source.size(), sourceHeader, &from)) {
        if (from.quality >= 0) memcpy(x + 116, source.data() + from.quality, 4);
        if (from.lame >= 0) {
            const uint8_t* s = source.data() + from.lame;
            memcpy(lame, s, kLameExtensionBytes);
            // Peak and track gain describe the whole source; zero is "not set".
            memset(lame + 11, 0, 6);
        }
    }
    const uint32_t delay = std::min<uint32_t>(f.delay, 0xFFF), padding = std::min<uint32_t>(f.padding, 0xFFF);
    lame[21] = uint8_t(delay >> 4);
    lame[22] = uint8_t((delay & 0x0F) << 4 | padding >> 8);
    lame[23] = uint8_t(padding);
    putBE32(lame + 28, f.musicBytes);
    lame[32] = uint8_t(f.musicCrc >> 8), lame[33] = uint8_t(f.musicCrc);
    const uint16_t tagCrc = MP3TagCrc(frame.data(), size_t(lame + 34 - frame.data()));
    lame[34] = uint8_t(tagCrc >> 8), lame[35] = uint8_t(tagCrc);
    return frame;
}

}  // namespace android
