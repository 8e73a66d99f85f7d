#ifndef MATROSKA_EBML_WRITER_H_
#define MATROSKA_EBML_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace matroska {

// Elements built in memory (RFC 8794): an ID as the tables write it, the
// shortest size that holds the payload, then the payload.
using Bytes = std::vector<uint8_t>;

void PutId(Bytes* out, uint32_t id);
// `width` 0: the shortest; else that many bytes (1 to 8), for sizes patched later.
void PutSize(Bytes* out, uint64_t size, unsigned width = 0);
void PutUnsigned(Bytes* out, uint32_t id, uint64_t value);
void PutSigned(Bytes* out, uint32_t id, int64_t value);
// Always 8 bytes, so that a value written early can be rewritten in place.
void PutFloat(Bytes* out, uint32_t id, double value);
void PutString(Bytes* out, uint32_t id, const std::string& value);
void PutBinary(Bytes* out, uint32_t id, const uint8_t* data, size_t size);
void PutMaster(Bytes* out, uint32_t id, const Bytes& payload);
// A track number or lace size as a block header holds it.
void PutVint(Bytes* out, uint64_t value);

// The float payload PutFloat writes, for rewriting one.
void EncodeFloat(double value, uint8_t out[8]);

}  // namespace matroska
}  // namespace android

#endif
