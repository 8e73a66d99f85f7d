/*
 * Computes MD5 incrementally. update keeps a partial 64-byte block in mPending and passes each
 * whole block to block, which mixes it into the four state words. finish appends the padding and
 * the bit length through update itself, so the last blocks take the same path, then writes the
 * state out little-endian.
 */
#include "Md5.h"

#include <algorithm>
#include <cstring>

namespace mediaeditor::engine {

namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Every shift used comes from kShift and lies between 4 and 23, so neither shift here reaches 32.
uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Md5::block(const uint8_t* p) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        // Message words are read little-endian.
        w[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    }
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d), g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d, g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d), g = (7 * i) % 16;
        }
        // Rotates the four registers: only the new b is computed, and the other three each move
        // one place.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + w[g], kShift[i]);
        a = next;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void Md5::update(const uint8_t* data, size_t size) {
    mTotal += size;
    if (mPendingSize > 0) {
        // Tops up a partial block first; if the input runs out before 64 bytes, it stays pending
        // and nothing is hashed.
        const size_t take = std::min(size, sizeof(mPending) - mPendingSize);
        memcpy(mPending + mPendingSize, data, take);
        mPendingSize += take;
        data += take;
        size -= take;
        if (mPendingSize < sizeof(mPending)) return;
        block(mPending);
        mPendingSize = 0;
    }
    for (; size >= 64; data += 64, size -= 64) block(data);
    // Fewer than 64 bytes remain; they wait for the next call or for finish.
    memcpy(mPending, data, size);
    mPendingSize = size;
}

void Md5::finish(uint8_t digest[16]) {
    // Taken before padding, since the update below adds the pad to mTotal.
    const uint64_t bits = mTotal * 8;
    uint8_t pad[72] = {0x80};
    // Pads to 56 mod 64, then adds 8 length bytes: 10 pending bytes give 46 + 8, one block; 60
    // pending give 60 + 8, two blocks. The largest case, 64 + 8, exactly fills pad.
    const size_t padSize = (mPendingSize < 56 ? 56 : 120) - mPendingSize;
    for (int i = 0; i < 8; ++i) pad[padSize + i] = uint8_t(bits >> (8 * i));
    update(pad, padSize + 8);
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(mState[i / 4] >> (8 * (i % 4)));
}

}  // namespace mediaeditor::engine
