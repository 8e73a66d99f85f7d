/*
 * Md5Hex pads a copy of the input, runs MD5's four rounds of 16 steps over each 64-byte block, and
 * folds each block's result into four 32-bit state words. It then prints those words as 32
 * lowercase hex digits, h[0] first and each word's least significant byte first. The whole input
 * is copied, so memory grows with the input.
 */
#ifndef TESTS_MD5_H
#define TESTS_MD5_H

// MD5 (RFC 1321) as hex, to compare decoded content with ffmpeg's md5 and
// framemd5 outputs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testmd5 {

inline std::string Md5Hex(const uint8_t* data, size_t size) {
    static const uint32_t kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t k[64];
    // Each round constant is the integer part of |sin(i + 1)| times 2^32. The table is computed on
    // every call, not stored.
    for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    std::vector<uint8_t> m(data, data + size);
    // The padding is one 0x80 byte, then zeros up to 56 mod 64, then the bit length as 8
    // little-endian bytes. An empty input becomes exactly one 64-byte block: 0x80, 55 zeros and a
    // length of 0.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(uint8_t((uint64_t(size) * 8) >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) memcpy(&w[i], &m[off + 4 * i], 4);  // little-endian hosts
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f, g;
            // Each quarter has its own mixing function and its own order for reading message
            // words. For example, step 17 reads word (5*17+1)%16 = 6 and step 33 reads (3*33+5)%16
            // = 8.
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            // The registers rotate one place per step. Only b takes new content, the old b plus
            // the rotated sum, and a takes the old d.
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + k[i] + w[g];
            b = b + ((x << kS[i]) | (x >> (32 - kS[i])));
            a = t;
        }
        // Each block's result is added into the running state, so later blocks depend on every
        // earlier one.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::string hex;
    char buf[3];
    for (uint32_t v : h) {
        for (int i = 0; i < 4; ++i) {
            snprintf(buf, sizeof(buf), "%02x", (v >> (8 * i)) & 0xFF);
            hex += buf;
        }
    }
    return hex;
}

}  // namespace testmd5

#endif
