/*
 * Decodes EBML held in memory: variable-length integers, element headers whose ID keeps its length
 * marker while the size drops it, and big-endian integer, float and string payloads.
 * ElementIterator uses ReadElementHeader and ByteReader::sub to step through a master element's
 * children, and stops for good at the first child that does not fit.
 */
#include "matroska/Ebml.h"

#include <cstring>

namespace android {
namespace matroska {

namespace {

// Leading zero bits of the first byte give the width; 0x00 is reserved.
uint32_t VintLength(uint8_t first) {
    // The first set bit gives the width: 0x1A has three leading zeros, so width 4, and 0x81 gives
    // width 1.
    for (uint32_t n = 1; n <= 8; ++n) {
        if (first & (0x80 >> (n - 1))) return n;
    }
    return 0;
}

}  // namespace

bool ReadVint(ByteReader* r, uint64_t* value, uint32_t* length) {
    uint8_t first;
    // probe peeks at the first byte, so r moves only once the whole vint is known to be present.
    ByteReader probe = *r;
    if (!probe.u8(&first)) return false;
    const uint32_t n = VintLength(first);
    if (n == 0 || !r->has(n)) return false;
    const uint8_t* p = r->current();
    // Masks off the marker bit and the zeros before it: width 2 with bytes 0x40 0x05 gives 5.
    uint64_t v = p[0] & (0xFF >> n);
    for (uint32_t i = 1; i < n; ++i) v = (v << 8) | p[i];
    r->skip(n);
    *value = v;
    *length = n;
    return true;
}

bool ReadElementHeader(ByteReader* r, ElementHeader* header) {
    ByteReader at = *r;
    uint8_t first;
    if (!at.u8(&first)) return false;
    const uint32_t idLength = VintLength(first);
    // IDs are at most 4 bytes (RFC 8794, 5), and all-ones values are reserved.
    if (idLength == 0 || idLength > 4 || !r->has(idLength)) return false;
    uint32_t id = 0;
    const uint8_t* p = r->current();
    for (uint32_t i = 0; i < idLength; ++i) id = (id << 8) | p[i];
    // r is copied rather than moved, so a header that fails to parse leaves it where it was.
    ByteReader sizes = *r;
    sizes.skip(idLength);
    uint64_t size;
    uint32_t sizeLength;
    if (!ReadVint(&sizes, &size, &sizeLength)) return false;
    // All value bits set means the size is unknown (RFC 8794, 6.2).
    if (size == (uint64_t(1) << (7 * sizeLength)) - 1) size = kUnknownSize;
    header->id = id;
    header->size = size;
    header->headerSize = idLength + sizeLength;
    r->skip(header->headerSize);
    return true;
}

bool ReadElementHeaderAt(const sp<DataSource>& source, off64_t offset, ElementHeader* header) {
    uint8_t bytes[12];
    const ssize_t n = source->readAt(offset, bytes, sizeof(bytes));
    // A failed or empty read gives false; a short read still parses whatever arrived.
    if (n <= 0) return false;
    ByteReader r(bytes, static_cast<size_t>(n));
    return ReadElementHeader(&r, header);
}

bool ReadUnsigned(ByteReader r, uint64_t* value) {
    // Zero bytes give 0; more than 8 cannot fit in 64 bits.
    if (r.size() > 8) return false;
    uint64_t v = 0;
    uint8_t b;
    while (r.u8(&b)) v = (v << 8) | b;
    *value = v;
    return true;
}

bool ReadSigned(ByteReader r, int64_t* value) {
    uint64_t v;
    const size_t n = r.size();
    if (!ReadUnsigned(r, &v)) return false;
    // Sign-extends from the top bit of the n-byte value, so one byte 0xFF gives -1; 8 bytes need
    // nothing.
    if (n > 0 && n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t(0) << (8 * n);
    *value = static_cast<int64_t>(v);
    return true;
}

bool ReadFloat(ByteReader r, double* value) {
    uint64_t bits;
    if (r.size() == 0) {
        *value = 0;
        return true;
    }
    // Four bytes are a big-endian single-precision value, widened to double.
    if (r.size() == 4) {
        uint32_t b32 = 0;
        float f;
        r.be32(&b32);
        memcpy(&f, &b32, sizeof(f));
        *value = f;
        return true;
    }
    if (r.size() != 8 || !r.be64(&bits)) return false;
    memcpy(value, &bits, sizeof(*value));
    return true;
}

std::string ReadString(ByteReader r) {
    if (r.remaining() == 0) return std::string();
    const char* p = reinterpret_cast<const char*>(r.current());
    // Stops at the first zero byte or at the payload end, so no terminator is needed.
    return std::string(p, strnlen(p, r.remaining()));
}

bool ElementIterator::next() {
    if (mMalformed || mParent.atEnd()) return false;
    // Once malformed, the iterator stays stopped; an unknown size also counts as malformed.
    if (!ReadElementHeader(&mParent, &mHeader) || mHeader.unknownSize() || !mParent.sub(mHeader.size, &mPayload)) {
        mMalformed = true;
        return false;
    }
    return true;
}

}  // namespace matroska
}  // namespace android
