/*
 * Checks the bit readers and Annex B helpers of the platform's media foundation library against
 * hand-worked inputs. The tests cover reads taken most significant bit first, reads and skips past
 * the end, dropping of emulation-prevention bytes, and unsigned and signed Exp-Golomb decoding
 * with fallbacks. They also cover splitting on start codes. The last test compares both start-code
 * searches to a plain byte scan over random buffers from a fixed seed, so any failure repeats.
 */
#include <gtest/gtest.h>

#include <media/stagefright/foundation/ABitReader.h>
#include <media/stagefright/foundation/avc_utils.h>

#include <random>
#include <vector>

using namespace android;

TEST(BitReaderTest, ReadsMostSignificantBitFirstAcrossBytes) {
    const uint8_t bytes[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34};
    ABitReader br(bytes, sizeof(bytes));
    EXPECT_EQ(0u, br.getBits(0));
    EXPECT_EQ(1u, br.getBits(1));
    // 0xA5 is 1010 0101: the one-bit read took the leading 1, and the next seven bits, 010 0101,
    // give 0x25.
    EXPECT_EQ(0x25u, br.getBits(7));
    EXPECT_EQ(0x0FF0u, br.getBits(16));
    EXPECT_EQ(bytes + 3, br.data());
    EXPECT_EQ(16u, br.numBitsLeft());
    // This is the top nibble of 0x12; the remaining 12 bits, 0x2 and 0x34, are read below as
    // 0x234.
    EXPECT_EQ(1u, br.getBits(4));
    EXPECT_EQ(12u, br.numBitsLeft());
    EXPECT_EQ(bytes + 3, br.data());  // the partly read byte
    EXPECT_EQ(0x234u, br.getBits(12));
    EXPECT_EQ(0u, br.numBitsLeft());
    EXPECT_FALSE(br.overRead());

    ABitReader whole(bytes, sizeof(bytes));
    whole.skipBits(8);
    // Skipping the first byte leaves 0F F0 12 34, read here as one 32-bit value.
    EXPECT_EQ(0x0FF01234u, whole.getBits(32));
}

TEST(BitReaderTest, ReadsPastTheEndStopThereWithoutAborting) {
    const uint8_t bytes[] = {0xFF};
    ABitReader br(bytes, 1);
    EXPECT_EQ(0x7F8u, br.getBits(11));  // 8 real bits, then 3 zero bits
    EXPECT_TRUE(br.overRead());
    EXPECT_EQ(0u, br.numBitsLeft());
    // Once the reader is over the end, every further read answers zero.
    EXPECT_EQ(0u, br.getBits(32));

    ABitReader graceful(bytes, 1);
    uint32_t out = 99;
    EXPECT_FALSE(graceful.getBitsGraceful(33, &out));  // refused without reading
    EXPECT_EQ(8u, graceful.numBitsLeft());
    // Nine bits exceed the eight held, so the read fails and leaves the output untouched.
    EXPECT_FALSE(graceful.getBitsGraceful(9, &out));
    EXPECT_EQ(99u, out);
    EXPECT_EQ(7u, graceful.getBitsWithFallback(1, 7));  // the short read used the data up

    ABitReader skipping(bytes, 1);
    EXPECT_TRUE(skipping.skipBits(3));
    EXPECT_FALSE(skipping.skipBits(100));
    EXPECT_EQ(0u, skipping.numBitsLeft());
    // A null pointer gives an empty reader whatever size is passed.
    EXPECT_EQ(0u, ABitReader(nullptr, 10).numBitsLeft());
}

TEST(BitReaderTest, NalReaderDropsEmulationPreventionBytes) {
    // 00 00 03 01: the 03 is dropped; 00 00 03 03 drops only the first 03
    // (the zero run starts again); a 03 after a single zero stays.
    const uint8_t bytes[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x03, 0x00, 0x03};
    NALBitReader nal(bytes, sizeof(bytes));
    // Two of the ten input bytes are dropped, so eight payload bytes remain: 00 00 01 00 00 03 00
    // 03.
    EXPECT_TRUE(nal.atLeastNumBitsLeft(64));
    EXPECT_FALSE(nal.atLeastNumBitsLeft(65));
    EXPECT_EQ(64u, nal.numBitsLeft());
    EXPECT_EQ(0x000001u, nal.getBits(24));
    EXPECT_EQ(0x0000u, nal.getBits(16));
    EXPECT_EQ(24u, nal.numBitsLeft());
    EXPECT_EQ(0x030003u, nal.getBits(24));
    EXPECT_EQ(0u, nal.numBitsLeft());

    // Skipping counts payload bits, not input bytes.
    NALBitReader skipping(bytes, sizeof(bytes));
    EXPECT_TRUE(skipping.skipBits(24));
    // After 24 payload bits the reader stands at 00 00; had it counted input bytes it would stand
    // at 01 00 and read 0x0100.
    EXPECT_EQ(0u, skipping.getBits(16));
}

TEST(ExpGolombTest, DecodesCodesAndEndsCutOnesWithTheFallback) {
    // ue: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3, 0001000 -> 7; se maps them to 0, 1, -1, 2, 4.
    const uint8_t bytes[] = {0xA6, 0x41, 0x00};
    ABitReader ue(bytes, sizeof(bytes)), se(bytes, sizeof(bytes));
    const std::pair<uint32_t, int32_t> kCodes[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {7, 4}};
    // The 19 bits 1 010 011 00100 0001000 hold the five codes; se maps an odd code k to (k+1)/2
    // and an even one to -k/2.
    for (const auto& want : kCodes) {
        EXPECT_EQ(want.first, parseUE(&ue));
        EXPECT_EQ(want.second, parseSEWithFallback(&se, 9));
    }
    const uint8_t zeros[8] = {};
    ABitReader br(zeros, sizeof(zeros));
    EXPECT_EQ(0u, parseUE(&br));  // 32 leading zeros: no value, terminates
    ABitReader fallback(zeros, 3);
    // Twenty-four zero bits never complete a prefix, so the fallback comes back; the signed parse
    // on the now spent reader does the same.
    EXPECT_EQ(77u, parseUEWithFallback(&fallback, 77));
    EXPECT_EQ(-5, parseSEWithFallback(&fallback, -5));
    // Prefix complete, suffix cut: 8 zeros, a one, then 7 of the 8 bits.
    const uint8_t cut[] = {0x00, 0x80};
    ABitReader suffix(cut, sizeof(cut));
    EXPECT_EQ(42u, parseUEWithFallback(&suffix, 42));
    // The largest code that fits: 31 zeros, a one, 31 ones.
    const uint8_t big[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE};
    ABitReader top(big, sizeof(big)), topSigned(big, sizeof(big));
    // The prefix gives 2^31 - 1 and the suffix adds 2^31 - 1, making 0xFFFFFFFE; the signed form
    // of that even code is -0x7FFFFFFF.
    EXPECT_EQ(0xFFFFFFFEu, parseUE(&top));
    EXPECT_EQ(-0x7FFFFFFF, parseSEWithFallback(&topSigned, 0));
}

TEST(AnnexBSplitTest, FindsStartCodesAndSplitsUnits) {
    const std::vector<uint8_t> s = {0xAA, 0x00, 0x00, 0x01, 0x67, 0x00, 0x01, 0x00, 0x00,
                                    0x00, 0x01, 0x68, 0xCE, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x65};
    const uint8_t* p = s.data();
    size_t n = s.size();
    const uint8_t* unit;
    size_t size;
    // Each call hands back the next unit between start codes and moves p and n on; the 0xAA before
    // the first start code is not returned.
    std::vector<std::vector<uint8_t>> units;
    while (nextAnnexBUnit(&p, &n, &unit, &size)) units.emplace_back(unit, unit + size);
    ASSERT_EQ(3u, units.size());  // the empty unit between adjacent start codes is skipped
    // The zero at index 7 belongs to the four-byte start code 00 00 00 01 that follows, so this
    // unit ends at 00 01.
    EXPECT_EQ((std::vector<uint8_t>{0x67, 0x00, 0x01}), units[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x68, 0xCE}), units[1]);
    EXPECT_EQ((std::vector<uint8_t>{0x65}), units[2]);
    EXPECT_EQ(0u, n);
}

TEST(AnnexBSplitTest, StartCodeSearchAgreesWithAPlainScanEverywhere) {
    auto plain = [](const uint8_t* p, size_t n) {
        // Reference search: the offset of the first 00 00 01, or n when there is none.
        for (size_t i = 0; i + 3 <= n; ++i) {
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
        }
        return n;
    };
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> b(rng() % 100);
        // About a quarter of the bytes are zero, a few are 1 and the rest have the high bit set,
        // so zero runs and start codes come up often.
        for (uint8_t& x : b) x = rng() % 4 == 0 ? 0 : static_cast<uint8_t>(rng() % 8 == 0 ? 1 : 0x80 | rng());
        if (!b.empty() && round % 2 == 0) {  // plant one start code anywhere, maybe cut at the end
            const size_t at = rng() % b.size();
            for (size_t k = 0; k < 3 && at + k < b.size(); ++k) b[at + k] = k == 2 ? 1 : 0;
        }
        // Exactly sized heap copies: a read past the end is caught.
        const std::vector<uint8_t> copy = b;
        // Start offsets 0 to 3 search the same bytes from differently placed start pointers.
        for (size_t from = 0; from <= std::min<size_t>(copy.size(), 3); ++from) {
            const size_t expected = plain(copy.data() + from, copy.size() - from);
            EXPECT_EQ(expected, findStartCodePrefix(copy.data() + from, copy.size() - from));
            EXPECT_EQ(expected, findStartCodePrefixPortable(copy.data() + from, copy.size() - from));
        }
    }
}
