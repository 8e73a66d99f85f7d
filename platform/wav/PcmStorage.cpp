/*
 * Turns samples from their stored layout into the little-endian layout a raw track hands out,
 * working in place within one buffer. PcmStorage says which conversion applies and how wide the
 * result is. ConvertStoredPcm picks the loop for that kind.
 */
#include "wav/PcmStorage.h"

#include <cstring>

#include "wav/G711.h"

namespace android {

namespace {

uint64_t LoadBig(const uint8_t* p, int n) {
    uint64_t v = 0;
    // Bytes 0x01 0x02 load as 0x0102 here and as 0x0201 in LoadLittle.
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

uint64_t LoadLittle(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void StoreLittle(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The nearest float; values beyond its range become infinities, as a
// narrowing conversion gives them.
uint32_t NarrowBits(uint64_t bits) {
    double d;
    // memcpy reinterprets the bits without breaking aliasing rules.
    memcpy(&d, &bits, sizeof(d));
    const float f = static_cast<float>(d);
    uint32_t out;
    memcpy(&out, &f, sizeof(out));
    return out;
}

}  // namespace

uint32_t PcmStorage::outputBytes() const {
    switch (kind) {
        case Kind::kALaw:
        // One-byte G.711 codes come out as 16-bit samples, and 64-bit floats as 32-bit floats.
        case Kind::kMuLaw: return 2;
        case Kind::kFloat64:
        case Kind::kFloat64BigEndian: return 4;
        default: return bytes;
    }
}

PcmStorage PcmStorage::keepingWidth() const {
    PcmStorage s = *this;
    // bytes stays 8, so a 64-bit float is copied at full width with only its byte order changed.
    if (kind == Kind::kFloat64) s.kind = Kind::kAsHandedOut;
    if (kind == Kind::kFloat64BigEndian) s.kind = Kind::kBigEndian;
    return s;
}

void ConvertStoredPcm(const PcmStorage& storage, uint8_t* buffer, size_t storedOffset, size_t count) {
    const uint8_t* in = buffer + storedOffset;
    const int n = storage.bytes;
    switch (storage.kind) {
        case PcmStorage::Kind::kAsHandedOut:
            // memmove is used because the stored samples may overlap the output.
            if (storedOffset != 0) memmove(buffer, in, count * n);
            return;
        case PcmStorage::Kind::kALaw:
        case PcmStorage::Kind::kMuLaw:
            // The output is twice as wide as the input. By the overlap rule, a run of 100 codes
            // must start at least 100 bytes into the buffer.
            ExpandG711(storage.kind == PcmStorage::Kind::kALaw, in, reinterpret_cast<int16_t*>(buffer), count);
            return;
        case PcmStorage::Kind::kSigned8:
            // Flipping the top bit maps signed to unsigned: -128 (0x80) becomes 0x00, and 0
            // becomes 0x80.
            for (size_t i = 0; i < count; ++i) buffer[i] = in[i] ^ 0x80;
            return;
        case PcmStorage::Kind::kBigEndian:
            // A 24-bit sample stored as 0x12 0x34 0x56 is written as 0x56 0x34 0x12.
            for (size_t i = 0; i < count; ++i) StoreLittle(buffer + i * n, LoadBig(in + i * n, n), n);
            return;
        case PcmStorage::Kind::kFloat64:
            // Each 8-byte input yields 4 output bytes, so the writes never overtake the reads.
            for (size_t i = 0; i < count; ++i) StoreLittle(buffer + i * 4, NarrowBits(LoadLittle(in + i * 8, 8)), 4);
            return;
        case PcmStorage::Kind::kFloat64BigEndian:
            for (size_t i = 0; i < count; ++i) StoreLittle(buffer + i * 4, NarrowBits(LoadBig(in + i * 8, 8)), 4);
            return;
    }
}

}  // namespace android
