/*
 * Serializes EBML elements into a byte vector: each Put function writes an ID, a size vint and a
 * big-endian payload, using the fewest bytes for integers. PutSize can also be given a fixed
 * width, and PutVint reuses its encoding for block header fields.
 */
#include "matroska/EbmlWriter.h"

#include <cstring>

namespace android {
namespace matroska {

namespace {

void PutBigEndian(Bytes* out, uint64_t value, unsigned bytes) {
    // Writes the low `bytes` bytes of value, most significant first.
    for (unsigned i = bytes; i-- > 0;) out->push_back(uint8_t(value >> (8 * i)));
}

unsigned UnsignedWidth(uint64_t value) {
    unsigned n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    return n;
}

}  // namespace

void PutId(Bytes* out, uint32_t id) {
    // IDs already carry their length marker, so only their significant bytes are written.
    const unsigned n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    PutBigEndian(out, id, n);
}

void PutSize(Bytes* out, uint64_t size, unsigned width) {
    // All ones in the value bits means "unknown", so a width must hold size + 1.
    if (width == 0) {
        // Widens until size + 1 is below 2^(7*width): 126 fits in one byte, while 127 needs two,
        // since 0xFF would read as unknown.
        width = 1;
        while (width < 8 && size + 1 >= (uint64_t(1) << (7 * width))) ++width;
    }
    // The marker is the bit just above the value bits, so a size of 5 in one byte is 0x85.
    PutBigEndian(out, size | (uint64_t(1) << (7 * width)), width);
}

void PutVint(Bytes* out, uint64_t value) { PutSize(out, value); }

void PutUnsigned(Bytes* out, uint32_t id, uint64_t value) {
    PutId(out, id);
    // Zero is still written as one byte.
    const unsigned n = UnsignedWidth(value);
    PutSize(out, n);
    PutBigEndian(out, value, n);
}

void PutSigned(Bytes* out, uint32_t id, int64_t value) {
    unsigned n = 1;
    while (n < 8) {
        // Picks the fewest bytes whose two's-complement range holds value: -128 and 127 take one
        // byte, 128 takes two.
        const int64_t limit = int64_t(1) << (8 * n - 1);
        if (value >= -limit && value < limit) break;
        ++n;
    }
    PutId(out, id);
    PutSize(out, n);
    // The cast keeps the two's-complement bits, and only the low n bytes are written.
    PutBigEndian(out, uint64_t(value), n);
}

void EncodeFloat(double value, uint8_t out[8]) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (56 - 8 * i));
}

void PutFloat(Bytes* out, uint32_t id, double value) {
    PutId(out, id);
    PutSize(out, 8);
    uint8_t bytes[8];
    EncodeFloat(value, bytes);
    out->insert(out->end(), bytes, bytes + 8);
}

void PutString(Bytes* out, uint32_t id, const std::string& value) {
    PutBinary(out, id, reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void PutBinary(Bytes* out, uint32_t id, const uint8_t* data, size_t size) {
    PutId(out, id);
    PutSize(out, size);
    if (size > 0) out->insert(out->end(), data, data + size);
}

void PutMaster(Bytes* out, uint32_t id, const Bytes& payload) { PutBinary(out, id, payload.data(), payload.size()); }

}  // namespace matroska
}  // namespace android
