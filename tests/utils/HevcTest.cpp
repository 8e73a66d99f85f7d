/*
 * Checks the HEVC helpers on hand-built codec-specific data. FindHEVCDimensions reads the coded
 * and conformance-cropped sizes from the SPS in a start-coded VPS, SPS, PPS stream, and
 * getHEVCSPSPosition reports where that SPS lies. join assembles the streams from the unit tables.
 * Refusals must return ERROR_MALFORMED, leave the outputs unwritten and show up in the captured
 * log text.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorUtils.h"
#include "UtilsTestHelpers.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

const Bytes kVps = {0x40, 0x01, 0x0C, 0x01};
// 1920x1088, 4:2:0, bottom conformance offset 4; three emulation-prevention bytes.
const Bytes kSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03,
                    0x00, 0x00, 0x03, 0x00, 0x78, 0xA0, 0x03, 0xC0, 0x80, 0x11, 0x07, 0xCB};
const Bytes kPps = {0x44, 0x01, 0xC1, 0x72};

// Prefixes every unit with startCode, which is four bytes unless the caller passes another, such
// as {0, 0, 1}.
Bytes join(std::initializer_list<Bytes> units, const Bytes& startCode = {0, 0, 0, 1}) {
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), startCode.begin(), startCode.end());
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Two sub-layers with profile and level present (zeros, so emulation
// prevention inside), 4:2:2, 1280x720, window offsets 1, 2, 3, 4.
const Bytes kSubLayerSps = {
    0x42, 0x01, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x03, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0xB0, 0x02, 0x80, 0x80, 0x2D, 0x1A, 0x64, 0x2C};

}  // namespace

TEST(HevcTest, DimensionsOrRefusal) {
    // With four-byte codes the SPS starts at byte 12 (four start-code bytes, four VPS bytes, four
    // more start-code bytes) and runs for 25 bytes.
    const Bytes csd = join({kVps, kSps, kPps});
    // Three-byte start codes do not split units: one unit, not an SPS.
    Bytes threeByte = join({kVps});
    const Bytes rest = join({kSps, kPps}, {0, 0, 1});
    threeByte.insert(threeByte.end(), rest.begin(), rest.end());
    // In 4:2:0 each vertical window offset counts two lines, so 1088 − 2 × 4 = 1080. In 4:2:2
    // horizontal offsets count two samples and vertical ones a single line, giving 1280 − 2 × (1 +
    // 2) and 720 − 1 × (3 + 4). Dimensions of -1 mean the outputs must stay unwritten.
    const struct {
        Bytes csd;
        status_t status;
        std::vector<int> dims;  // width, height, crop width, crop height
        const char* log;
    } cases[] = {
        {csd, OK, {1920, 1088, 1920, 1080}, nullptr},
        {join({kVps, kSubLayerSps, kPps}), OK, {1280, 720, 1280 - 2 * 3, 720 - 1 * 7}, nullptr},
        // Cut after the width's code: the rest reads as zero.
        {Bytes(csd.begin(), csd.begin() + 12 + 22), OK, {1920, 0, 1920, 0}, nullptr},
        {{0x00, 0x00, 0x01}, ERROR_MALFORMED, {-1, -1, -1, -1}, "csd0 too small"},
        {join({kVps, kSps, kPps}, {0, 0, 1}), ERROR_MALFORMED, {-1, -1, -1, -1},
         "csd0 doesn't start with a start code"},
        {threeByte, ERROR_MALFORMED, {-1, -1, -1, -1}, "FindHEVCDimensions error -1007"},
        {{0x00, 0x00, 0x00, 0x01, 0x42}, ERROR_MALFORMED, {-1, -1, -1, -1}, "FindHEVCDimensions size 1, error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.csd));
        LogCapture log;
        // The outputs start at -1 so refused cases can show that nothing was written.
        std::vector<int> d(4, -1);
        EXPECT_EQ(c.status, QNMediaEditorUtils::FindHEVCDimensions(bufferOf(c.csd), &d[0], &d[1], &d[2], &d[3]));
        EXPECT_EQ(c.dims, d);
        if (c.log) EXPECT_TRUE(log.contains(c.log)) << c.log;
    }
    // Every cut of the set still parses.
    const Bytes two = join({kVps, kSps});
    // The loop starts at 14, the SPS start plus its two-byte unit header, and grows one byte at a
    // time up to the whole VPS and SPS pair.
    for (size_t n = 12 + 2; n <= two.size(); ++n) {
        int w, h, cw, ch;
        ASSERT_EQ(OK, QNMediaEditorUtils::FindHEVCDimensions(bufferOf(Bytes(two.begin(), two.begin() + n)), &w, &h,
                                                             &cw, &ch))
            << n;
    }
}

TEST(HevcTest, SequenceParameterSetPosition) {
    const struct {
        Bytes csd;
        status_t status;
        size_t offset, length;
    } cases[] = {
        {join({kVps, kSps, kPps}), OK, 12, 25},
        {join({kVps, kSps}), OK, 12, 25},  // the last unit runs to the end
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x42, 0x01, 0x01}, ERROR_MALFORMED, 0, 0},
    };
    // Offset and length are compared only on success. The expected 12 and 25 are the SPS start and
    // size worked out above, and they hold whether or not a PPS follows.
    for (const auto& c : cases) {
        size_t offset = 0, length = 0;
        EXPECT_EQ(c.status, QNMediaEditorUtils::getHEVCSPSPosition(bufferOf(c.csd), &offset, &length));
        if (c.status == OK) EXPECT_EQ(std::make_pair(c.offset, c.length), std::make_pair(offset, length));
    }
}
