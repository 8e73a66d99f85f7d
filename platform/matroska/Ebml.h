#ifndef MATROSKA_EBML_H_
#define MATROSKA_EBML_H_

#include <cstdint>
#include <string>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/foundation/ByteReader.h>

namespace android {
namespace matroska {

// EBML (RFC 8794): every element is a variable-length ID, a variable-length
// size and the payload. IDs keep their length marker, as the element tables
// write them (0x1A45DFA3).
constexpr uint64_t kUnknownSize = ~uint64_t(0);

struct ElementHeader {
    uint32_t id = 0;
    uint64_t size = 0;  // the payload; kUnknownSize when the writer did not know it
    uint32_t headerSize = 0;

    bool unknownSize() const { return size == kUnknownSize; }
};

// A header from memory; false (reader unmoved) when it is cut short or uses
// a reserved ID form.
bool ReadElementHeader(ByteReader* r, ElementHeader* header);
// A header at a file offset, through `source`.
bool ReadElementHeaderAt(const sp<DataSource>& source, off64_t offset, ElementHeader* header);

// A variable-length integer without its marker (RFC 8794, 4); *length is its
// width in bytes. Block headers use it for track numbers and lace sizes.
bool ReadVint(ByteReader* r, uint64_t* value, uint32_t* length);

// Payload values (RFC 8794, 7): integers of 0 to 8 bytes, floats of 0, 4 or 8.
bool ReadUnsigned(ByteReader r, uint64_t* value);
bool ReadSigned(ByteReader r, int64_t* value);
bool ReadFloat(ByteReader r, double* value);
// Strings end at their first zero byte, if any.
std::string ReadString(ByteReader r);

// Walks the children of a master element held in memory. A child that does
// not fit in what remains of its parent, or of unknown size (only the
// segment and clusters may be, and those are never held in memory), ends the
// walk as malformed.
class ElementIterator {
public:
    explicit ElementIterator(const ByteReader& parent) : mParent(parent) {}

    bool next();
    bool malformed() const { return mMalformed; }
    uint32_t id() const { return mHeader.id; }
    const ByteReader& payload() const { return mPayload; }

private:
    ByteReader mParent;
    ByteReader mPayload{nullptr, 0};
    ElementHeader mHeader;
    bool mMalformed = false;
};

}  // namespace matroska
}  // namespace android

#endif
