#ifndef ENGINE_MD5_H
#define ENGINE_MD5_H

#include <cstddef>
#include <cstdint>

namespace mediaeditor::engine {

// MD5 (RFC 1321) over data given in pieces; FLAC's STREAMINFO stores it of
// the decoded samples.
class Md5 {
public:
    void update(const uint8_t* data, size_t size);
    // The digest; the object is spent afterwards.
    void finish(uint8_t digest[16]);

private:
    void block(const uint8_t* p);

    uint32_t mState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t mPending[64] = {};
    size_t mPendingSize = 0;
    uint64_t mTotal = 0;
};

}  // namespace mediaeditor::engine

#endif
