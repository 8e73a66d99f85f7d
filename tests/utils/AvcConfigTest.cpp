/*
 * Exercises the editor utilities that turn an AVC decoder configuration record held in metadata
 * into codec-specific buffers, append a start-coded unit to a codec buffer that may have to grow,
 * and write descriptor size fields. Each test builds its input with small local helpers, calls one
 * QNMediaEditorUtils member and compares bytes, counts and statuses. A refused record must leave
 * the caller's output message untouched. The last test checks that track format conversion carries
 * the bit depth over from the editor's metadata key.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorDefs.h"
#include "QNMediaEditorUtils.h"
#include "UtilsTestHelpers.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

// Stores the raw record under the editor's avcC key with type 0, so the conversion reads exactly
// these bytes.
sp<MetaData> withAvcc(const Bytes& record) {
    sp<MetaData> meta = new MetaData;
    meta->setData(kEditorKeyAVCC, 0, record.data(), record.size());
    return meta;
}

// Returns the named buffer's bytes, or empty when it is absent. Along the way it checks that each
// codec buffer is flagged csd = 1 and has a zero timestamp.
Bytes csdOf(const sp<AMessage>& msg, const char* name) {
    sp<ABuffer> b;
    if (!msg->findBuffer(name, &b)) return {};
    int32_t csd = 0;
    int64_t time = -1;
    EXPECT_TRUE(b->meta()->findInt32("csd", &csd));
    EXPECT_TRUE(b->meta()->findInt64("timeUs", &time));
    EXPECT_EQ(1, csd);
    EXPECT_EQ(0, time);
    return bytesOf(b);
}

// The expectations below show the units at bytes 8–11 and 15–18 coming back as csd-0 and csd-1;
// each of them is preceded by a two-byte length of 4.
const Bytes kRecord = {0x01, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x42,
                       0x00, 0x1E, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};

}  // namespace

TEST(AvcConfigTest, RecordBecomesTwoCodecBuffers) {
    QNMediaEditorUtils utils;
    sp<AMessage> format;
    // Each unit gains a four-byte start code, so each four-byte unit comes out as an eight-byte
    // buffer.
    ASSERT_EQ(OK, utils.convertMetaDataToMessageAVCCSD(withAvcc(kRecord), &format));
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(2u, format->countEntries());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E}), csdOf(format, "csd-0"));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80}), csdOf(format, "csd-1"));

    // Metadata with no record at all is not an error: the result is OK with an empty message.
    sp<AMessage> empty;
    ASSERT_EQ(OK, utils.convertMetaDataToMessageAVCCSD(new MetaData, &empty));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->countEntries());
}

TEST(AvcConfigTest, BrokenRecordsFailAndKeepTheCallersMessage) {
    QNMediaEditorUtils utils;
    const sp<AMessage> previous = new AMessage;
    // The flags pin which refusals also write the shared log line. The fourth case, whose second
    // length of 9 points past the two bytes that follow, fails without writing it.
    const std::pair<Bytes, bool> cases[] = {  // the record, and whether its refusal is logged
        {Bytes(kRecord.begin(), kRecord.begin() + 6), true},
        {{0x02, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0x00}, true},
        {{0x01, 0x42, 0x00, 0x1E, 0xFF, 0xE2, 0x00, 0x04, 0x67, 0x42, 0x00, 0x1E}, true},  // two SPS, one given
        {{0x01, 0x42, 0x00, 0x1E, 0xFF, 0xE2, 0x00, 0x04, 0x67, 0x42, 0x00, 0x1E, 0x00, 0x09, 0x67, 0x42}, false},
        {Bytes(kRecord.begin(), kRecord.begin() + 12), true},  // no PPS count
    };
    for (const auto& c : cases) {
        LogCapture log;
        // format starts as the very same object as previous, so the pointer comparison proves that
        // the failure left the caller's message in place.
        sp<AMessage> format = previous;
        EXPECT_EQ(ERROR_NOT_CONNECTED, utils.convertMetaDataToMessageAVCCSD(withAvcc(c.first), &format));
        EXPECT_EQ(previous, format);
        EXPECT_EQ(c.second, log.contains("b/23680780", "QNMediaEditorUtils")) << c.first.size();
    }
}

TEST(AvcConfigTest, CodecBufferGrowsAndKeepsWhatItHeld) {
    QNMediaEditorUtils utils;
    // This is an empty range starting at offset 2 of 16 bytes. The 4 + 4 bytes fit there, so the
    // unit is appended at that offset and the same buffer object is kept.
    sp<ABuffer> buffer = new ABuffer(16);
    buffer->setRange(2, 0);
    const Bytes unit = {0x67, 0x42, 0x00, 0x1E};
    ASSERT_EQ(OK, utils.copyNALUToABuffer(&buffer, unit.data(), unit.size()));
    const ABuffer* first = buffer.get();
    EXPECT_EQ(2u, buffer->offset());  // fits: same buffer, same offset
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E}), bytesOf(buffer));

    const Bytes big(3000, 0xAB);
    // 3000 bytes cannot fit, so a new buffer at offset 0 replaces the old one. Its expected
    // capacity is 8 held + 3000 + 1028 = 4036, and its size is 8 + 4 start-code bytes + 3000 =
    // 3012.
    ASSERT_EQ(OK, utils.copyNALUToABuffer(&buffer, big.data(), big.size()));
    EXPECT_NE(first, buffer.get());
    EXPECT_EQ(0u, buffer->offset());
    EXPECT_EQ(8u + 3000u + 1028u, buffer->capacity());
    ASSERT_EQ(8u + 4u + 3000u, buffer->size());
    // Index 7 is the last byte of the first copy, index 11 is the 0x01 of the new start code, and
    // the final index is the last byte of the big unit.
    EXPECT_EQ(0x1E, buffer->data()[7]);
    EXPECT_EQ(1, buffer->data()[11]);
    EXPECT_EQ(0xAB, buffer->data()[8 + 4 + 2999]);
}

// Sizes are written seven bits per byte, most significant group first, with the high bit set on
// every byte but the last. For example, 200 = 1 × 128 + 72 gives 0x81 0x48, and 2^28 − 1 still
// fits in four bytes.
TEST(AvcConfigTest, DescriptorSizeFieldLengthsAndBytes) {
    QNMediaEditorUtils utils;
    const std::pair<unsigned, Bytes> cases[] = {
        {0, {0x00}},           {127, {0x7F}},          {128, {0x81, 0x00}},          {200, {0x81, 0x48}},
        {16383, {0xFF, 0x7F}}, {16384, {0x81, 0x80, 0x00}}, {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}}, {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        uint8_t out[8] = {};
        // Starting at 1 checks two things: the size is written at the given offset, and offset
        // advances by exactly the bytes written, which must also equal bytesForSize.
        unsigned offset = 1;
        utils.storeSize(out, offset, c.first);
        EXPECT_EQ(c.second, Bytes(out + 1, out + offset)) << c.first;
        EXPECT_EQ(int(c.second.size()), utils.bytesForSize(c.first)) << c.first;
    }
}

TEST(AvcConfigTest, TrackFormatGetsBitsPerSampleFromTheDeviceKey) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
    meta->setInt32(kEditorKeyBitsPerSample, 24);
    sp<AMessage> format;
    // Both spellings of the key must be present; bits ends up holding the second lookup's value,
    // and that is the one compared.
    ASSERT_EQ(OK, QNMediaEditorUtils::ConvertMetaDataToMessage(meta, &format));
    int32_t bits = 0;
    EXPECT_TRUE(format->findInt32("bit-per-sample", &bits));
    EXPECT_TRUE(format->findInt32("bits-per-sample", &bits));
    EXPECT_EQ(24, bits);

    // A zero bit depth leaves the bits-per-sample key out of the rebuilt message.
    meta->setInt32(kEditorKeyBitsPerSample, 0);
    ASSERT_EQ(OK, QNMediaEditorUtils::ConvertMetaDataToMessage(meta, &format));
    EXPECT_FALSE(format->contains("bits-per-sample"));

    sp<AMessage> none;
    // A null source fails and leaves the output pointer null.
    EXPECT_NE(OK, QNMediaEditorUtils::ConvertMetaDataToMessage(nullptr, &none));
    EXPECT_EQ(nullptr, none);
}
