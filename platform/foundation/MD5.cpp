/*
 * Computes an MD5 digest incrementally. update keeps fewer than 64 bytes in mPending between calls
 * and passes each full 64-byte block to block. block runs the four rounds on a copy of mState and
 * adds the result back, while mLength counts every input byte. finish feeds the padding and bit
 * length through update itself, so the last one or two blocks take the same path, then writes
 * mState out as 16 little-endian bytes.
 */
#include <media/stagefright/foundation/MD5.h>

#include <cstring>

namespace android {

namespace {

// Per-round shift amounts and the sine table of RFC 1321, section 3.4.
constexpr uint32_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n is always a kShift value between 4 and 23, so neither shift reaches 32.
uint32_t rotateLeft(uint32_t v, uint32_t n) { return (v << n) | (v >> (32 - n)); }

// The four auxiliary functions of section 3.4.
uint32_t mixF(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t mixG(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
uint32_t mixH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t mixI(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One round: sixteen steps, the registers taking turns as the one changed,
// so that no step moves them around.
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t)>
inline void round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t w[16], int r, int first, int stride) {
    const uint32_t* s = kShift[r];
    const uint32_t* k = kSine + 16 * r;
#pragma GCC unroll 4
    // Each pass does four steps that update a, d, c and b in turn, with the mix taking the other
    // three in rotated order. After sixteen steps, every register has changed four times.
    for (int i = 0; i < 16; i += 4) {
        a = b + rotateLeft(a + Mix(b, c, d) + k[i] + w[(first + stride * i) % 16], s[0]);
        d = a + rotateLeft(d + Mix(a, b, c) + k[i + 1] + w[(first + stride * (i + 1)) % 16], s[1]);
        c = d + rotateLeft(c + Mix(d, a, b) + k[i + 2] + w[(first + stride * (i + 2)) % 16], s[2]);
        b = c + rotateLeft(b + Mix(c, d, a) + k[i + 3] + w[(first + stride * (i + 3)) % 16], s[3]);
    }
}

}  // namespace

MD5::MD5() : mState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void MD5::block(const uint8_t* p) {
    uint32_t w[16];
    // Words are little-endian whatever the host's order.
    for (int i = 0; i < 16; ++i) {
        w[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    }
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    // Message word of step i: i, 5i + 1, 3i + 5, 7i (mod 16) in the four rounds.
    round<mixF>(a, b, c, d, w, 0, 0, 1);
    round<mixG>(a, b, c, d, w, 1, 1, 5);
    round<mixH>(a, b, c, d, w, 2, 5, 3);
    round<mixI>(a, b, c, d, w, 3, 0, 7);
    // The block's result is added to the running state word by word, wrapping modulo 2^32.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void MD5::update(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mLength += size;
    if (mPendingSize > 0) {
        // Fills the pending block first; if the input still leaves it short, the bytes simply wait
        // there.
        const size_t take = size < 64 - mPendingSize ? size : 64 - mPendingSize;
        memcpy(mPending + mPendingSize, p, take);
        mPendingSize += take;
        p += take;
        size -= take;
        if (mPendingSize < 64) return;
        block(mPending);
        mPendingSize = 0;
    }
    // Full blocks are read straight from the input without copying, and at most 63 bytes remain to
    // be kept.
    for (; size >= 64; p += 64, size -= 64) block(p);
    memcpy(mPending, p, size);
    mPendingSize = size;
}

void MD5::finish(uint8_t digest[16]) {
    // The length is taken here because the update call below adds the padding to mLength.
    const uint64_t bits = mLength * 8;
    uint8_t tail[72] = {0x80};
    // Padding brings the pending bytes to 56 mod 64 so that the 8-byte length ends a block. With
    // 10 bytes pending, pad is 46 and 54 bytes finish one block; with 60 pending, pad is 60 and 68
    // bytes fill two. tail starts with 0x80 and is otherwise zero.
    const size_t pad = (mPendingSize < 56 ? 56 : 120) - mPendingSize;
    for (int i = 0; i < 8; ++i) tail[pad + i] = uint8_t(bits >> (8 * i));
    update(tail, pad + 8);
    // Each state word is written low byte first.
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(mState[i / 4] >> (8 * (i % 4)));
}

}  // namespace android
