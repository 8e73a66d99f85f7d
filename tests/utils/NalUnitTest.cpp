/*
 * Pins the behaviour of the Annex-B helpers on small byte streams. getNextNALUnit is called
 * repeatedly, each call advancing the caller's data pointer and remaining size, until it stops
 * with a status; the first test records every unit returned and where the walk ended. FindNAL
 * copies out the first unit of a given type. IsAVCReferenceFrame judges a codec buffer by its
 * first slice, and its failures are confirmed through captured log lines.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorUtils.h"
#include "UtilsTestHelpers.h"

using namespace android;
using namespace android::qnmediaeditor;

TEST(NalUnitTest, WalksUnitsBetweenStartCodes) {
    // Two units, 65 88 and 41 9A, each behind a three-byte start code.
    const Bytes s = {0x00, 0x00, 0x01, 0x65, 0x88, 0x00, 0x00, 0x01, 0x41, 0x9A};
    // With endTerminatesUnit false, a last unit that has no start code after it is not returned.
    // For s the walk then stops with 5 bytes left: the second start code and 41 9A.
    const struct {
        Bytes stream;
        bool endTerminatesUnit;
        std::vector<Bytes> units;
        status_t last;
        size_t remaining;  // where the walk stopped
        const char* log;
    } cases[] = {
        {s, true, {{0x65, 0x88}, {0x41, 0x9A}}, ERROR_NOT_CONNECTED, 0, "Next NAL Unit size is zero"},
        {s, false, {{0x65, 0x88}}, ERROR_NOT_CONNECTED, 5, "Next NAL Unit size is zero in while"},
        // A final unit of one byte goes with the used-up data.
        {{0x00, 0x00, 0x01, 0x65, 0x88, 0x00, 0x00, 0x01, 0x41}, true, {{0x65, 0x88}}, ERROR_NOT_CONNECTED, 0, nullptr},
        {{0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE}, true, {{0x67, 0x42}, {0x68, 0xCE}},
         ERROR_NOT_CONNECTED, 0, nullptr},
        {{0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x06, 0x05}, true, {{0x09}, {0x06, 0x05}},
         ERROR_NOT_CONNECTED, 0, nullptr},
        {{0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x65, 0x88}, true, {{}, {0x65, 0x88}}, ERROR_NOT_CONNECTED, 0, nullptr},
        // A unit keeps one byte even when it is zero.
        {{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x41, 0x9A}, true, {{0x00}, {0x41, 0x9A}},
         ERROR_NOT_CONNECTED, 0, nullptr},
        {{0x00, 0x01, 0x65}, true, {}, ERROR_MALFORMED, 3, nullptr},
        {{0x67, 0x42, 0x00}, true, {}, ERROR_MALFORMED, 3, nullptr},
        {{0x00, 0x00, 0x00}, true, {}, ERROR_NOT_CONNECTED, 3, "Next NAL Unit size and offset is same"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stream) + (c.endTerminatesUnit ? " to the end" : ""));
        LogCapture log;
        const uint8_t* data = c.stream.data();
        size_t size = c.stream.size();
        std::vector<Bytes> units;
        status_t last;
        for (;;) {
            // The unit pointer starts as 1 and the size as 99, so every failing call has to be
            // seen resetting them to null and zero.
            const uint8_t* unit = reinterpret_cast<const uint8_t*>(1);
            size_t unitSize = 99;
            last = QNMediaEditorUtils::getNextNALUnit(&data, &size, &unit, &unitSize, c.endTerminatesUnit);
            if (last != OK) {
                EXPECT_EQ(nullptr, unit);
                EXPECT_EQ(0u, unitSize);
                break;
            }
            units.emplace_back(unit, unit + unitSize);
        }
        EXPECT_EQ(c.units, units);
        EXPECT_EQ(c.last, last);
        EXPECT_EQ(c.remaining, size);
        // Once the data is used up, the pointer itself becomes null; otherwise it must point at
        // the unconsumed tail.
        if (c.remaining == 0) EXPECT_EQ(nullptr, data);
        if (c.remaining != 0) EXPECT_EQ(c.stream.data() + c.stream.size() - c.remaining, data);
        if (c.log) EXPECT_TRUE(log.contains(c.log, "QNMediaEditorUtils")) << c.log;
        // A stream that has no start code at its head fails as malformed without logging anything.
        if (!c.log && c.last == ERROR_MALFORMED) EXPECT_TRUE(log.lines().empty());
    }
}

TEST(NalUnitTest, FindNALCopiesTheFirstUnitOfTheType) {
    QNMediaEditorUtils utils;
    const Bytes s = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x67, 0x42,
                     0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x00, 0x00, 0x01, 0x67, 0x99};
    // Types match on the low five bits of a unit's first byte, so 0x67 is type 7 and 0x68 is type
    // 8. The first type 7 unit wins over the later 67 99.
    EXPECT_EQ((Bytes{0x67, 0x42}), bytesOf(utils.FindNAL(s.data(), s.size(), 7)));
    EXPECT_EQ((Bytes{0x68, 0xCE}), bytesOf(utils.FindNAL(s.data(), s.size(), 8)));
    EXPECT_EQ(nullptr, utils.FindNAL(s.data(), s.size(), 5));
    // The stream must open with a start code. From byte 4 it opens with the 09 F0 unit itself, so
    // even type 9 is not found.
    EXPECT_EQ(nullptr, utils.FindNAL(s.data() + 4, s.size() - 4, 9));  // no start code first
    // A stream ending in a start code has an empty last unit that never matches.
    const Bytes tail = {0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01};
    EXPECT_EQ(nullptr, utils.FindNAL(tail.data(), tail.size(), 0));
}

TEST(NalUnitTest, ReferenceFramesAreToldFromTheFirstSlice) {
    // A frame counts as reference unless its first slice unit has zero reference bits, as 0x01 has
    // and 0x41 does not. Input that is not Annex-B, or that holds no slice at all, is reported as
    // reference.
    const std::pair<Bytes, bool> cases[] = {
        {{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00, 0x01, 0x41, 0x9A}, true},
        {{0x00, 0x00, 0x00, 0x01, 0x01, 0x9A}, false},
        {{0x00, 0x00, 0x00, 0x01, 0x65, 0x88}, true},
        {{0x67, 0x42, 0x00}, true},  // not Annex-B
        {{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, QNMediaEditorUtils::IsAVCReferenceFrame(new MediaCodecBuffer(new AMessage, bufferOf(c.first))))
            << testing::PrintToString(c.first);
    }
    LogCapture log;
    // An empty unit between two start codes gives false and its own log line; so does the
    // zero-length buffer below.
    sp<MediaCodecBuffer> au = new MediaCodecBuffer(new AMessage, bufferOf({0, 0, 1, 0, 0, 1, 0x65, 0x88}));
    EXPECT_FALSE(QNMediaEditorUtils::IsAVCReferenceFrame(au));
    sp<MediaCodecBuffer> empty = new MediaCodecBuffer(new AMessage, new ABuffer(size_t(0)));
    EXPECT_FALSE(QNMediaEditorUtils::IsAVCReferenceFrame(empty));
    // The expected messages contain each buffer's address, so they are formatted at run time.
    char expected[2][96];
    snprintf(expected[0], sizeof(expected[0]), "IsAVCReferenceFrame: invalid nalSize: 0 (%p, 5)", au.get());
    snprintf(expected[1], sizeof(expected[1]), "IsAVCReferenceFrame: called on NULL data (%p, 0)", empty.get());
    EXPECT_TRUE(log.contains(expected[0]));
    EXPECT_TRUE(log.contains(expected[1]));
}
