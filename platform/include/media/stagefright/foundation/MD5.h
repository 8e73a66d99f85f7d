#ifndef MEDIA_FOUNDATION_MD5_H_
#define MEDIA_FOUNDATION_MD5_H_

#include <cstddef>
#include <cstdint>

namespace android {

// MD5 (RFC 1321) over data given in pieces, e.g. the decoded audio a FLAC
// STREAMINFO block vouches for.
class MD5 {
public:
    MD5();
    void update(const void* data, size_t size);
    // The digest of everything given; the object is spent afterwards.
    void finish(uint8_t digest[16]);

private:
    void block(const uint8_t* p);

    uint32_t mState[4];
    uint64_t mLength = 0;  // bytes given
    uint8_t mPending[64];
    size_t mPendingSize = 0;
};

}  // namespace android

#endif
