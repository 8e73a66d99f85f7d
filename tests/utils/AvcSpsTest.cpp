/*
 * Checks two consumers of AVC sequence parameter sets. FindAVCDimensions is given single parameter
 * sets: its four-output form must report the coded and the cropped sizes, and its two-output form
 * the cropped size. setAVCCSeqHeader is given SPS and PPS pairs, either start-coded or
 * length-prefixed, and must build a decoder configuration record with size keys beside it, store
 * unrecognised input as it is, or refuse. Log lines are captured per case to confirm the warnings
 * and summaries written.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorUtils.h"
#include "UtilsTestHelpers.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

// This is the parameter set that kRecord640 carries at bytes 8–16, after its two-byte length of 9.
// kRecord640 is what setAVCCSeqHeader must build from it together with the PPS.
const Bytes kSps640 = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xF6, 0x40};
const Bytes kRecord640 = {0x01, 0x42, 0xC0, 0x1E, 0xFD, 0xE1, 0x00, 0x09, 0x67, 0x42, 0xC0, 0x1E,
                          0xDA, 0x02, 0x80, 0xF6, 0x40, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};

// Concatenates the parts in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(AvcSpsTest, CodedCroppedAndShownSizes) {
    const struct {
        Bytes sps;
        int width, height, cropWidth, cropHeight;
    } cases[] = {
        {kSps640, 640, 480, 640, 480},
        {{0x67, 0x64, 0x00, 0x28, 0xAC, 0xB2, 0x80, 0xF0, 0x04, 0x4F, 0xCA, 0x80}, 1920, 1088, 1920, 1080},
        {{0x67, 0x64, 0x00, 0x1F, 0xAD, 0x84, 0x40, 0x59, 0x40, 0x50, 0x05, 0xB9}, 1280, 720, 1280, 720},
        // Field coding: crop steps of 4 lines.
        {{0x67, 0x42, 0x00, 0x1E, 0xED, 0x00, 0xF0, 0x08, 0x9F, 0xB4}, 1920, 1088, 1920, 1080},
        // Monochrome, crop 1, 2, 3, 4: steps of one sample.
        {{0x67, 0x64, 0x00, 0x1E, 0xF3, 0x68, 0x0A, 0x03, 0xDD, 0x32, 0x15}, 640, 480, 637, 473},
        // The same in 4:4:4 behind all twelve scaling lists and a picture
        // order count cycle: every field before the size is walked.
        {{0x67, 0xF4, 0x00, 0x1E, 0x91, 0xB0, 0x8C, 0x23, 0x08, 0xC2, 0x30, 0x8C, 0x23, 0x08, 0xC2, 0x30, 0x8C,
          0x23, 0x08, 0xC2, 0x34, 0x38, 0xA2, 0x22, 0x80, 0x25, 0x84, 0x05, 0x01, 0xEE, 0x99, 0x0A, 0x80},
         640, 480, 637, 473},
    };
    QNMediaEditorUtils utils;
    for (const auto& c : cases) {
        // The label is width × 10000 + crop height, e.g. 19201080 for a 1920-wide set cropped to
        // 1080 lines; cases with the same sizes share a label.
        SCOPED_TRACE(c.width * 10000 + c.cropHeight);
        // Every output starts at -1, so a parameter set that leaves one of them unwritten shows up
        // in the comparison.
        int w = -1, h = -1, cw = -1, ch = -1, sw = -1, sh = -1;
        utils.FindAVCDimensions(bufferOf(c.sps), &w, &h, &cw, &ch);
        // The two-output form reports the cropped size, which is why the expectation repeats
        // cropWidth and cropHeight for sw and sh.
        utils.FindAVCDimensions(bufferOf(c.sps), &sw, &sh);
        EXPECT_EQ((std::vector<int>{c.width, c.height, c.cropWidth, c.cropHeight, c.cropWidth, c.cropHeight}),
                  (std::vector<int>{w, h, cw, ch, sw, sh}));
    }
    LogCapture log;
    int w, h;
    // cases[2], the 1280x720 set, is parsed again on its own so the scaling-matrix warning is
    // known to come from it.
    utils.FindAVCDimensions(bufferOf(cases[2].sps), &w, &h);
    EXPECT_TRUE(log.containsAt(ANDROID_LOG_WARN, "seq_scaling_matrix_present_flag != 0u"));
}

TEST(AvcSpsTest, SeqHeaderStoresARecordOrNothing) {
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80}, start = {0, 0, 0, 1};
    const struct {
        Bytes input;
        status_t status;
        Bytes record;  // what is stored; the size keys too when it was built
        bool built;
    } cases[] = {
        {cat({start, kSps640, start, pps}), OK, kRecord640, true},
        {cat({{0x00, 0x09}, kSps640, {0x00, 0x04}, pps}), OK, kRecord640, true},
        // Anything else, a finished record included, is stored as it is.
        {{0x01, 0x42, 0xC0}, OK, {0x01, 0x42, 0xC0}, false},
        {kRecord640, OK, kRecord640, false},
        // SPS without PPS, a PPS overrunning the data, units too short.
        {cat({start, kSps640}), ERROR_NOT_CONNECTED, {}, false},
        {cat({{0x00, 0x09}, kSps640, {0x00, 0x05}, pps}), ERROR_NOT_CONNECTED, {}, false},
        {{0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x01, 0x68, 0xCE}, ERROR_NOT_CONNECTED, {}, false},
        {{0x00, 0x02, 0x67, 0x42, 0x00, 0x01, 0x68}, ERROR_NOT_CONNECTED, {}, false},
    };
    // Read back through the platform's keys, where the writers look for them.
    QNMediaEditorUtils utils;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        LogCapture log;
        sp<MetaData> meta = new MetaData;
        // The input is copied because the call takes a mutable pointer, and the size is passed as
        // a named int.
        Bytes input = c.input;
        int size = static_cast<int>(input.size());
        EXPECT_EQ(c.status, utils.setAVCCSeqHeader(input.data(), size, meta));
        EXPECT_EQ(c.record, blobOf(*meta, kKeyAVCC));
        // When nothing was built, the metadata holds only the stored blob, or no entries at all
        // after a refusal.
        if (!c.built) {
            EXPECT_EQ(c.record.empty() ? 0u : 1u, meta->countEntries());
            continue;
        }
        uint32_t type = 0;
        const void* data;
        size_t n;
        // A built record must also carry the platform's avcC type tag, not just the bytes.
        ASSERT_TRUE(meta->findData(kKeyAVCC, &type, &data, &n));
        EXPECT_EQ(kTypeAVCC, type);
        int32_t w = 0, stride = 0, h = 0, slice = 0;
        meta->findInt32(kKeyWidth, &w);
        meta->findInt32(kKeyStride, &stride);
        meta->findInt32(kKeyHeight, &h);
        meta->findInt32(kKeySliceHeight, &slice);
        // Stride and slice height are expected to equal the width and height.
        EXPECT_EQ((std::vector<int>{640, 640, 480, 480}), (std::vector<int>{w, stride, h, slice}));
        EXPECT_TRUE(log.contains("found AVC codec config (640 x 480, 66-profile level 3.0)", "QNMediaEditorUtils"));
    }
    LogCapture log;
    sp<MetaData> meta = new MetaData;
    int zero = 0;
    // A null pointer with a zero size is refused before any parsing and is logged.
    EXPECT_EQ(ERROR_NOT_CONNECTED, utils.setAVCCSeqHeader(nullptr, zero, meta));
    EXPECT_TRUE(log.contains("setAVCCSeqHeader size <= 0"));
}
