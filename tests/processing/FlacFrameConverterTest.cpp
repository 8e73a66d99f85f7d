/*
 * Tests the FLAC frame converter, which renumbers each frame with a running counter from zero and
 * rewrites the coded number and both checksums. Helpers build frames whose CRC-8 covers the header
 * and whose CRC-16 covers everything before it, using a bit-serial CRC that is independent of the
 * converter. Separate tests cover the variable-length number code and its 31- and 36-bit limits,
 * the stream header built from csd-0, conversion that keeps trailers, body and time, and malformed
 * frames, which fail without using up a number.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "QNMediaFlacFrameConverter.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

using Converter = QNMediaFlacFrameConverter;

// Bit-at-a-time sums, independent of the converter's tables.
unsigned refCrc(const uint8_t* p, size_t n, int bits, unsigned poly) {
    // The CRC is MSB-first with a zero start and no final inversion; top is the bit tested before
    // each shift.
    const unsigned top = 1u << (bits - 1), mask = (1u << bits) - 1;
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= unsigned(p[i]) << (bits - 8);
        for (int b = 0; b < 8; ++b) crc = (crc & top) ? ((crc << 1) ^ poly) & mask : (crc << 1) & mask;
    }
    return crc;
}
uint8_t refCrc8(const uint8_t* p, size_t n) { return uint8_t(refCrc(p, n, 8, 0x07)); }
uint16_t refCrc16(const uint8_t* p, size_t n) { return uint16_t(refCrc(p, n, 16, 0x8005)); }

// A frame: 4 fixed bytes, the given code and trailers, CRC-8, body, CRC-16.
Bytes makeFrame(uint8_t b1, uint8_t b2, const Bytes& codeAndTrailers, const Bytes& body) {
    // Bit 0 of the second byte selects the 36-bit number, as expectValidFrame reads it.
    Bytes f = {0xFF, b1, b2, 0x18};
    f.insert(f.end(), codeAndTrailers.begin(), codeAndTrailers.end());
    f.push_back(refCrc8(f.data(), f.size()));
    f.insert(f.end(), body.begin(), body.end());
    const uint16_t c = refCrc16(f.data(), f.size());
    f.insert(f.end(), {uint8_t(c >> 8), uint8_t(c)});
    return f;
}

// Exactly sized, so that any read past the frame trips the address sanitizer.
sp<ABuffer> frameBuffer(const Bytes& b, int64_t timeUs = 1234) {
    sp<ABuffer> buf = bufferOf(b);
    buf->meta()->setInt64("timeUs", timeUs);
    return buf;
}

sp<Converter> plain() {
    sp<AMessage> none;
    return new Converter(none);
}

// A converted frame on its own: its coded number, CRC-8 and CRC-16.
void expectValidFrame(const Bytes& f, uint64_t number, size_t headerEnd) {
    uint64_t v = 0;
    uint32_t n = 0;
    ASSERT_TRUE(plain()->readUTF8UCS2(f.data() + 4, uint32_t(f.size() - 4), &v, &n, f[1] & 1));
    EXPECT_EQ(number, v);
    // headerEnd is the offset of the CRC-8, which covers every byte before it.
    EXPECT_EQ(refCrc8(f.data(), headerEnd), f[headerEnd]);
    EXPECT_EQ(refCrc16(f.data(), f.size() - 2), f[f.size() - 2] << 8 | f[f.size() - 1]);
}

}  // namespace

TEST(FlacCodedNumberTest, ShortestFormsRoundTripAndBadCodesAreRefused) {
    sp<Converter> conv = plain();
    // 128 needs the two-byte form 110xxxxx 10xxxxxx holding 10 and 000000, which is C2 80. 5000 is
    // 0x1388, split as 0001 001110 001000 into E1 8E 88.
    const std::pair<uint64_t, Bytes> codes[] = {
        {0, {0x00}}, {127, {0x7F}}, {128, {0xC2, 0x80}}, {2048, {0xE0, 0xA0, 0x80}},
        {5000, {0xE1, 0x8E, 0x88}}, {65536, {0xF0, 0x90, 0x80, 0x80}},
    };
    for (const auto& c : codes) {
        uint8_t out[7];
        uint32_t size = 0;
        ASSERT_TRUE(conv->makeUTF8UCS2(c.first, out, &size, 0));
        EXPECT_EQ(c.second, Bytes(out, out + size)) << c.first;
    }
    // Each width is the largest value for one code length, from one byte for 7 bits to seven bytes
    // for 36. Both that value and its top bit alone must round-trip with the same size.
    for (int bits : {7, 11, 16, 21, 26, 31, 36}) {
        for (uint64_t v : {(1ULL << bits) - 1, 1ULL << (bits - 1)}) {
            uint8_t out[7];
            uint32_t size = 0, backSize = 0;
            uint64_t back = 0;
            ASSERT_TRUE(conv->makeUTF8UCS2(v, out, &size, bits > 31)) << v;
            ASSERT_TRUE(conv->readUTF8UCS2(out, &back, &backSize, bits > 31));
            EXPECT_EQ(std::make_pair(v, size), std::make_pair(back, backSize));
        }
    }
    uint8_t out[7];
    uint32_t size = 99;
    // 2^31 needs 36-bit mode; without it the call fails and leaves size alone.
    EXPECT_FALSE(conv->makeUTF8UCS2(1ULL << 31, out, &size, 0));
    EXPECT_EQ(99u, size);

    const uint64_t kAny = 12345;  // value not examined
    const struct {
        Bytes code;
        bool allow36, ok;
        uint64_t value;
        uint32_t size;  // 0: not examined
        const char* log;
    } reads[] = {
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, false, false, ~0ULL, 0, " readUTF8UCS2 over 31 bit"},
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, true, true, 1, 7, nullptr},
        {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, true, false, kAny, 0, " readUTF8UCS2 over 36 bit"},
        {{0xE1, 0x8E, 0x08}, false, false, kAny, 3, " readUTF8UCS2 not 10xxxxxx"},  // size written first
        {{0x85, 0x81}, false, true, (5u << 6) | 1u, 2, nullptr},  // bit 6 of the lead is not examined
        {{0xE1, 0x8E}, false, false, kAny, 0, " readUTF8UCS2 beyond the frame"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::PrintToString(r.code));
        LogCapture logs;
        uint64_t v = kAny;
        uint32_t n = 0;
        // This overload also takes the length available, so a code running past it fails.
        EXPECT_EQ(r.ok, conv->readUTF8UCS2(r.code.data(), uint32_t(r.code.size()), &v, &n, r.allow36));
        if (r.value != kAny) EXPECT_EQ(r.value, v);
        if (r.size) EXPECT_EQ(r.size, n);
        if (r.log) EXPECT_TRUE(logs.contains(r.log)) << r.log;
    }
}

TEST(FlacStreamHeaderTest, BuiltFromTheCallersCsdAndHandedOutAsCopies) {
    // The marker comes first, then a block header with the last-block bit set, type 0 and length
    // 0x22, then 34 bytes of stream information.
    Bytes csd = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    for (int i = 0; i < 34; ++i) csd.push_back(uint8_t(i + 1));
    Bytes full = csd;
    full.insert(full.end(), {0x03, 0, 0, 4, 9, 9, 9, 9});  // a seek table after it
    sp<ABuffer> csdBuf = bufferOf(full);
    sp<AMessage> format = new AMessage;
    format->setBuffer("csd-0", csdBuf);
    sp<Converter> conv = new Converter(format);
    // Building the converter narrows the caller's csd-0 to those 42 bytes, leaving the seek table
    // out of range.
    EXPECT_EQ(std::make_pair(size_t(0), size_t(42)), std::make_pair(csdBuf->offset(), csdBuf->size()));

    sp<ABuffer> a, b;
    ASSERT_TRUE(conv->getCSDBuffer(&a, 777));
    ASSERT_TRUE(conv->getCSDBuffer(&b, 888));
    ASSERT_NE(a.get(), b.get());
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    Bytes want = csd;
    want[4] = 0;  // no longer the last block: a comment follows
    // A comment block is appended: 0x84 marks it as last with type 4, 0x28 gives its 40 bytes,
    // then come the vendor length 32 stored little-endian, the vendor text and a zero comment
    // count.
    want.insert(want.end(), {0x84, 0, 0, 0x28, 0x20, 0, 0, 0});
    const std::string vendor = "reference libFLAC 1.3.2 20170101";
    want.insert(want.end(), vendor.begin(), vendor.end());
    want.insert(want.end(), 4, 0);
    EXPECT_EQ(want, bytesOf(a));
    int64_t t = 0;
    int32_t flag = 0;
    // The copy carries the given time and the AM-flacCSD flag, and nothing else.
    EXPECT_TRUE(a->meta()->findInt64("timeUs", &t) && a->meta()->findInt32("AM-flacCSD", &flag));
    EXPECT_EQ(std::make_pair(int64_t(777), 1), std::make_pair(t, flag));
    EXPECT_EQ(2u, a->meta()->countEntries());

    // Missing or short: no header, and frames still convert.
    LogCapture logs;
    sp<ABuffer> out, in = frameBuffer(makeFrame(0xF8, 0x19, {0x00}, {1, 2, 3}));
    EXPECT_FALSE(plain()->getCSDBuffer(&out, 0));
    EXPECT_TRUE(logs.contains("mCSDBuffer == NULL"));
    const Bytes shortCsd = {'f', 'L', 'a', 'C', 0x80, 0, 0, 0x22, 1, 2};
    format->setBuffer("csd-0", bufferOf(shortCsd));
    conv = new Converter(format);
    EXPECT_FALSE(conv->getCSDBuffer(&out, 0));
    EXPECT_TRUE(conv->convert(in, &out));
}

TEST(FlacConvertTest, RenumbersKeepingTrailersBodyAndTime) {
    sp<Converter> conv = plain();
    const Bytes body = {0x10, 0x20, 0x30, 0x40, 0x50};
    // Number 5000 first: two bytes shorter, number 0.
    const Bytes in5000 = makeFrame(0xF8, 0x19, {0xE1, 0x8E, 0x88}, body);
    sp<ABuffer> in = frameBuffer(in5000, 42), out;
    in->meta()->setInt32("other", 1);
    ASSERT_TRUE(conv->convert(in, &out));
    Bytes o = bytesOf(out);
    // Only the number changes: the four fixed bytes stay, and the body follows the one-byte number
    // and the CRC-8 at offset 6.
    EXPECT_EQ(Bytes(in5000.begin(), in5000.begin() + 4), Bytes(o.begin(), o.begin() + 4));
    EXPECT_EQ(body, Bytes(o.begin() + 6, o.end() - 2));
    expectValidFrame(o, 0, 5);
    EXPECT_EQ(in5000, bytesOf(in));
    int64_t t = 0;
    EXPECT_TRUE(out->meta()->findInt64("timeUs", &t));
    EXPECT_EQ(42, t);
    // timeUs is carried over, but other meta keys such as other are not.
    EXPECT_EQ(1u, out->meta()->countEntries());

    // 16-bit block size and sample rate in tens of Hz: four trailer bytes.
    const Bytes trailers = {0xC2, 0x80, 0x0F, 0xFF, 0x11, 0x22};
    in = frameBuffer(makeFrame(0xF8, 0x7E, trailers, {9, 9}));
    // Here the trailers take 4 bytes and the old number 2, so the CRC-8 sits at 4 + 2 + 4 = 10.
    Converter::ConvertInfo info{};
    ASSERT_TRUE(conv->getFrameHeaderInfo(in, info));
    EXPECT_EQ((std::vector<uint32_t>{4, 2, 10, uint32_t(in->size() - 2)}),
              (std::vector<uint32_t>{info.extraSize, info.utf8Size, info.crc8Pos, info.crc16Pos}));
    ASSERT_TRUE(conv->convert(in, &out));
    o = bytesOf(out);
    EXPECT_EQ(Bytes(trailers.begin() + 2, trailers.end()), Bytes(o.begin() + 5, o.begin() + 9));
    // The new number 1 takes one byte, so the trailers move to offsets 5 to 8 and the CRC-8 to 9.
    expectValidFrame(o, 1, 9);

    // Variable block size: a 36-bit sample number becomes the frame number.
    const Bytes var = makeFrame(0xF9, 0x19, {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, {1});
    in = frameBuffer(var);
    ASSERT_TRUE(conv->convert(in, &out));
    // Replacing a seven-byte code with the one-byte number 2 makes the frame six bytes shorter.
    EXPECT_EQ(var.size() - 6, out->size());
    expectValidFrame(bytesOf(out), 2, 5);

    // Number 128 takes a byte more than the frame brought.
    const Bytes one = makeFrame(0xF8, 0x19, {0x05}, body);
    // Frames 3 to 127 use up numbers, so the last conversion gets 128, which needs two bytes where
    // the frame brought one.
    for (int i = 3; i <= 128; ++i) {
        in = frameBuffer(one);
        ASSERT_TRUE(conv->convert(in, &out));
    }
    EXPECT_EQ(one.size() + 1, out->size());
    expectValidFrame(bytesOf(out), 128, 6);
}

TEST(FlacConvertTest, BadFramesFailWithTheirLogAndDoNotUseANumber) {
    sp<Converter> conv = plain();
    // Four fixed bytes, a one-byte number, the CRC-8 and two CRC-16 bytes make eight.
    const Bytes eight = makeFrame(0xF8, 0x19, {0x33}, {});  // the smallest frame
    // The cases are a buffer under eight bytes, a third byte asking for a trailer, and a
    // seven-byte code in 36-bit mode that runs past the frame. The last is a frame not starting
    // with 0xFF whose code is still read at offset 4; with bit 0 of 0x34 clear, its 0xFF lead
    // breaks the 31-bit limit.
    const struct {
        Bytes frame;
        const char* log;
    } cases[] = {
        {{0xFF, 0xF8, 0x19, 0x18, 0x00, 0x00, 0x00}, "input buffer size error 7"},
        {makeFrame(0xF8, 0x1C, {0x33}, {}), "size error"},  // a trailer byte leaves no room
        // A seven-byte code in an eight-byte frame would run past its end.
        {{0xFF, 0xF9, 0x19, 0x18, 0xFE, 0x80, 0x80, 0x80}, "readUTF8UCS2 failed"},
        {{0x12, 0x34, 0x56, 0x78, 0xFF, 0x9A, 0xBC, 0xDE, 0xF0, 0x00}, " readUTF8UCS2 over 31 bit"},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        sp<ABuffer> in = frameBuffer(c.frame), out;
        EXPECT_FALSE(conv->convert(in, &out)) << c.log;
        EXPECT_TRUE(logs.contains(c.log)) << c.log;
    }
    sp<ABuffer> noTime = bufferOf(eight), out;
    // A frame without timeUs is refused and leaves out null.
    EXPECT_FALSE(conv->convert(noTime, &out));
    EXPECT_EQ(nullptr, out.get());
    sp<ABuffer> good = frameBuffer(eight);
    ASSERT_TRUE(conv->convert(good, &out));
    // The good frame after these failures still gets number 0.
    EXPECT_EQ(0x00, out->data()[4]);

    // A body damaged on the way in is renumbered, and its CRC-16 still says so.
    Bytes damaged = makeFrame(0xF8, 0x19, {0xE1, 0x8E, 0x88}, {1, 2, 3});
    // Offset 8 is the first body byte, after the three-byte number and the CRC-8.
    damaged[8] ^= 0x40;
    sp<ABuffer> bad = frameBuffer(damaged);
    ASSERT_TRUE(conv->convert(bad, &out));
    const Bytes o = bytesOf(out);
    // The mismatch shows that the CRC-16 is not simply recomputed over the output bytes.
    EXPECT_NE(refCrc16(o.data(), o.size() - 2), o[o.size() - 2] << 8 | o.back());
}
