/*
 * Verifies that ConvertXto24packed turns 32-bit float or integer PCM into packed 24-bit samples
 * exactly as plain reference code does. The checks cover in-place and separate output, misaligned
 * storage, every short tail, and the portable kernels reached directly through the detail
 * namespace. The buffer overloads pack a sample range in place and shrink it. IsNeedConvert32To24
 * decides which track metadata gets rewritten to the packed 24-bit encoding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorDefs.h"
#include "QNMediaEditorUtils.h"
#include "UtilsTestHelpers.h"

using namespace android;
using namespace android::qnmediaeditor;

// The portable kernels, which machines with vector units do not reach
// through the public operations.
namespace android::qnmediaeditor::detail {
// These are declared here for direct calls. The test shows that they convert only whole groups of
// four samples and return how many samples they did.
int packFloatsPortable(const float* in, uint8_t* out, int count);
int packWordsPortable(const uint32_t* in, uint8_t* out, int count);
}  // namespace android::qnmediaeditor::detail

namespace {

// The definition, written out plainly: clip, scale in single precision,
// round in double precision, halves away from zero.
int32_t referenceFloat(float x) {
    // -1 and below map to −2^23, the 24-bit minimum.
    if (x <= -1.0f) return -8388608;
    // The threshold is 1 − 2^−23, which scales exactly to 8388607. The next float up, the largest
    // below 1, would scale to 8388607.5 and round past the maximum, so it is clipped too. NaN
    // fails both comparisons and so reaches the next line, giving 0.
    if (x >= 0.99999988079071044921875f) return 8388607;
    if (std::isnan(x)) return 0;
    // The product is rounded in single precision first; only the half-adding is done in double.
    // For example, 2^−24 scales to exactly 0.5 and rounds to 1.
    const double product = static_cast<double>(x * 8388608.0f);
    return static_cast<int32_t>(product > 0 ? product + 0.5 : product - 0.5);
}

// Emits the low three bytes of each two's complement value, least significant first: 0.5 → 4194304
// → 00 00 40.
Bytes referencePackFloats(const std::vector<float>& in) {
    Bytes out;
    for (float x : in) {
        const uint32_t v = static_cast<uint32_t>(referenceFloat(x));
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    return out;
}

// Drops each word's low byte and keeps the other three, least significant first: 0x12345678 → 56
// 34 12.
Bytes referencePackWords(const std::vector<uint32_t>& in) {
    Bytes out;
    for (uint32_t w : in) out.insert(out.end(), {uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    return out;
}

float fromBits(uint32_t bits) {
    float f;
    // memcpy reinterprets the bits without reading the integer through a float pointer.
    memcpy(&f, &bits, 4);
    return f;
}

// Packs in place at a given misalignment and returns the packed bytes.
template <typename T>
Bytes packInPlace(const std::vector<T>& samples, size_t misalign) {
    // The samples sit misalign bytes into byte storage, so the typed pointer is misaligned by that
    // much. Packing overwrites the same bytes it reads, writing three bytes for every four it
    // reads.
    Bytes storage(misalign + 4 * samples.size());
    memcpy(storage.data() + misalign, samples.data(), 4 * samples.size());
    T* in = reinterpret_cast<T*>(storage.data() + misalign);
    QNMediaEditorUtils::ConvertXto24packed(in, storage.data() + misalign, static_cast<int>(samples.size()), false);
    return Bytes(storage.begin() + misalign, storage.begin() + misalign + 3 * samples.size());
}

std::vector<float> interestingFloats() {
    std::vector<float> v = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -2.0f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), fromBits(0xFFC00001), fromBits(0x7F800001),
                            fromBits(0x3F7FFFFE), fromBits(0x3F7FFFFF), fromBits(0xBF7FFFFF), fromBits(0x00000001),
                            fromBits(0x80000001), 1e-30f, 3e38f, -3e38f};
    // For each step k and both signs, this adds the exact halfway point and its nearest floats
    // toward zero and away from it. Ties must round away from zero and near-ties to the nearer
    // step; k = 8388606 puts the tie just below the top of the range.
    for (int k : {0, 1, 2, 3, 100, 4194303, 8388606}) {
        for (float sign : {1.0f, -1.0f}) {
            const float half = sign * (k + 0.5f) / 8388608.0f;  // exactly between two steps
            v.push_back(half);
            v.push_back(std::nextafter(half, 0.0f));
            v.push_back(std::nextafter(half, 2.0f * half));
        }
    }
    v.push_back(fromBits(0x33FFFFFF));  // 0.5 - 2^-25 after scaling: must round to 0
    return v;
}

}  // namespace

TEST(PcmPackingTest, FloatPathMatchesTheReferenceBitForBit) {
    std::vector<float> in = interestingFloats();
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> near(-1.1f, 1.1f);
    for (int i = 0; i < 200000; ++i) in.push_back(near(rng));
    for (int i = 0; i < 200000; ++i) in.push_back(fromBits(rng()));
    for (int i = 0; i < 50000; ++i) {  // near the rounding boundaries
        // Takes a random step in [−2^23, 2^23), adds one half and divides back to the unit range,
        // then nudges the value one float up on odd i and down on even i.
        const float half = (static_cast<int32_t>(rng() % 16777216) - 8388608 + 0.5f) / 8388608.0f;
        in.push_back(std::nextafter(half, (i & 1) ? 2.0f : -2.0f));
    }
    // Checks the reference itself on known values before using it as the oracle: 1.0 clips to FF
    // FF 7F, −1.0 gives 00 00 80, and 2^−24 gives 01 00 00.
    EXPECT_EQ((Bytes{0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00}),
              referencePackFloats({0.5f, -0.5f, 1.0f, -1.0f, 1.0f / 16777216.0f}));
    const Bytes expected = referencePackFloats(in);
    for (size_t misalign : {0, 1, 3}) EXPECT_EQ(expected, packInPlace(in, misalign)) << misalign;
    Bytes portable(3 * in.size());
    const int done = detail::packFloatsPortable(in.data(), portable.data(), static_cast<int>(in.size()));
    // The portable kernel leaves any remainder smaller than a group of four to its caller, so only
    // the first done samples are compared.
    ASSERT_EQ(in.size() / 4 * 4, size_t(done));
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 3 * done), Bytes(portable.begin(), portable.begin() + 3 * done));
    // Every count up to a few vector groups, into an exactly sized output:
    // tails are handled and nothing is written past the end.
    for (size_t n = 1; n <= 40; ++n) {
        const std::vector<float> part(in.begin() + 10, in.begin() + 10 + n);
        std::vector<uint8_t> out(3 * n);
        // Output goes to a separate buffer here; the const_cast is needed because the call takes a
        // mutable input pointer.
        QNMediaEditorUtils::ConvertXto24packed(const_cast<float*>(part.data()), out.data(), static_cast<int>(n), false);
        EXPECT_EQ(referencePackFloats(part), out) << n;
        EXPECT_EQ(referencePackFloats(part), packInPlace(part, 0)) << n;
    }
}

TEST(PcmPackingTest, IntegerWordsKeepTheirTopBytes) {
    // 0x80000000 keeps 00 00 80 and 0x7FFFFFFF keeps FF FF 7F: the low byte is simply dropped,
    // with no rounding.
    EXPECT_EQ((Bytes{0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}),
              packInPlace(std::vector<uint32_t>{0x12345678, 0x80000000, 0x7FFFFFFF}, 0));
    std::vector<uint32_t> in;
    std::mt19937 rng(99);
    // 100003 is not a multiple of four, so the tail is handled after the groups.
    for (int i = 0; i < 100003; ++i) in.push_back(rng());
    const Bytes expected = referencePackWords(in);
    for (size_t misalign : {0, 2}) EXPECT_EQ(expected, packInPlace(in, misalign));
    Bytes portable(3 * in.size());
    const int done = detail::packWordsPortable(in.data(), portable.data(), static_cast<int>(in.size()));
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 3 * done), Bytes(portable.begin(), portable.begin() + 3 * done));

    // Separate output, and the other byte order.
    uint32_t words[2] = {0x12345678, 0xA1B2C3D4};
    uint8_t out[6] = {};
    // true selects the other byte order: the same three top bytes, most significant first.
    QNMediaEditorUtils::ConvertXto24packed(words, out, 2, true);
    EXPECT_EQ((Bytes{0x12, 0x34, 0x56, 0xA1, 0xB2, 0xC3}), Bytes(out, out + 6));
    // A zero or negative count writes nothing, so out[0] keeps the 0x12 from the previous call.
    QNMediaEditorUtils::ConvertXto24packed(words, out, 0, false);  // nothing to do
    QNMediaEditorUtils::ConvertXto24packed(words, out, -5, false);
    EXPECT_EQ(0x12, out[0]);
}

TEST(PcmPackingTest, BuffersArePackedInPlaceAndTheirRangeShrinks) {
    std::vector<uint32_t> words = {0x12345678, 0x80000000};
    Bytes bytes(10, 0xEE);
    memcpy(bytes.data(), words.data(), 8);
    sp<ABuffer> buffer = bufferOf(bytes);
    // The ten bytes hold two whole words plus two spare 0xEE bytes. The result is a range over the
    // six packed bytes, starting at offset 0.
    ASSERT_EQ(OK, QNMediaEditorUtils::ConvertXto24packed(buffer, kEditorAudioEncodingPcm32bit));
    EXPECT_EQ(0u, buffer->offset());
    EXPECT_EQ((Bytes{0x56, 0x34, 0x12, 0x00, 0x00, 0x80}), bytesOf(buffer));

    const float floats[2] = {0.5f, -0.5f};
    sp<MediaCodecBuffer> codec = new MediaCodecBuffer(new AMessage, ABuffer::CreateAsCopy(floats, 8));
    // The codec buffer overload behaves the same way: its size drops from 8 to 6.
    ASSERT_EQ(OK, QNMediaEditorUtils::ConvertXto24packed(codec, kEditorAudioEncodingPcmFloat));
    EXPECT_EQ(6u, codec->size());
    EXPECT_EQ((Bytes{0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}), Bytes(codec->data(), codec->data() + 6));

    // A range that starts further in still yields a range over the packed bytes.
    sp<ABuffer> offsetBuffer = bufferOf({0xEE, 0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80});
    // The eight sample bytes start at offset 3, behind three 0xEE bytes that must not be read as
    // sample data.
    offsetBuffer->setRange(3, 8);
    ASSERT_EQ(OK, QNMediaEditorUtils::ConvertXto24packed(offsetBuffer, kEditorAudioEncodingPcm32bit));
    EXPECT_EQ((Bytes{0x56, 0x34, 0x12, 0x00, 0x00, 0x80}), bytesOf(offsetBuffer));

    LogCapture log;
    sp<ABuffer> pcm16 = bufferOf(bytes);
    // A 16-bit encoding is refused with a log line, and the buffer's bytes are left as they were.
    EXPECT_EQ(ERROR_UNSUPPORTED, QNMediaEditorUtils::ConvertXto24packed(pcm16, kEditorAudioEncodingPcm16bit));
    EXPECT_TRUE(log.contains("not support type 2"));
    EXPECT_EQ(bytes, bytesOf(pcm16));
}

TEST(PcmPackingTest, OnlyThirtyTwoBitTracksAreMarkedForPacking) {
    // Builds track metadata with a bit depth and, unless encoding is 0, an encoding key.
    auto meta = [](int32_t bits, int32_t encoding) {
        sp<MetaData> m = new MetaData;
        m->setInt32(kEditorKeyBitsPerSample, bits);
        if (encoding != 0) m->setInt32(kEditorKeyPcmEncoding, encoding);
        return m;
    };
    // Both 32-bit encodings convert. The caller learns the original encoding through type, while
    // the metadata is rewritten to the packed 24-bit encoding with both bit-depth keys set to 24.
    for (int32_t encoding : {kEditorAudioEncodingPcmFloat, kEditorAudioEncodingPcm32bit}) {
        sp<MetaData> m = meta(32, encoding);
        int type = -1;
        ASSERT_TRUE(QNMediaEditorUtils::IsNeedConvert32To24(m, &type));
        EXPECT_EQ(encoding, type);
        int32_t enc = 0, bits = 0, sampleBits = 0;
        m->findInt32(kEditorKeyPcmEncoding, &enc);
        m->findInt32(kEditorKeyBitsPerSample, &bits);
        m->findInt32(kEditorKeySampleBits, &sampleBits);
        EXPECT_EQ((std::vector<int>{kEditorAudioEncodingPcm24bitPacked, 24, 24}), (std::vector<int>{enc, bits, sampleBits}));
    }
    // A 24-bit float track, a 32-bit track without an encoding and a 32-bit track marked 16-bit
    // are all refused. Comparing toString before and after shows none of them was modified, and
    // type keeps its -1.
    for (sp<MetaData> unchanged : {meta(24, kEditorAudioEncodingPcmFloat), meta(32, 0),
                                   meta(32, kEditorAudioEncodingPcm16bit)}) {
        const String8 before = unchanged->toString();
        int type = -1;
        EXPECT_FALSE(QNMediaEditorUtils::IsNeedConvert32To24(unchanged, &type));
        EXPECT_EQ(-1, type);
        EXPECT_EQ(before, unchanged->toString());
    }
    LogCapture log;
    sp<MetaData> m = meta(32, kEditorAudioEncodingPcm32bit);
    // A null type pointer gives false and a log line, even for a track that would otherwise
    // convert.
    EXPECT_FALSE(QNMediaEditorUtils::IsNeedConvert32To24(m, nullptr));
    EXPECT_TRUE(log.contains("pcm type is null"));
}
