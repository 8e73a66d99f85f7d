/*
 * These tests check the static Adapter calls. Each setter tried answers ERROR_NOT_CONNECTED when
 * it has no writer. The per-format setters answer OK on a writer that is not one of the audio
 * writers. The two Kestro getters read and parse values from the "NewFeatures" group of feature
 * info 2, which a fixture clears around each test.
 */
#include <gtest/gtest.h>

#include <kestro/Kestro.h>
#include <media/stagefright/MediaErrors.h>

#include "LogCapture.h"
#include "QNMediaEditorAdapter.h"
#include "muxer/MuxerTestSupport.h"

using namespace android;
using android::qnmediaeditor::Adapter;

namespace {

// The Adapter's message setters take byte pointers. This views a C string's characters in place,
// without copying them.
const uint8_t* text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(AdapterTest, MissingWriterOrExtractorIsNotConnected) {
    LogCapture quiet;
    const sp<MediaWriter> none;
    const uint8_t data[] = {1, 2};
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetLocation(none, 1, 2));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetUuidData(none, data, 2));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetRecordingType(none, String8("t")));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetWaveform(none, data, 1));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetUserMessage(none, 13, text("m")));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetVRMeta(none, 13, text("v")));
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetRecodingParams(none, 2, new AMessage));
    // This setter is given a bare nullptr rather than the empty sp used above.
    EXPECT_EQ(ERROR_NOT_CONNECTED, Adapter::SetOutputFormatFlag(nullptr, 5));
}

TEST(AdapterTest, PerFormatItemsAreNoOpsOutsideTheAudioWriters) {
    // Not one of the audio writers: any call through a cast would be wrong
    // (the sanitizer build reports it).
    sp<muxertest::RecordingWriter> writer = new muxertest::RecordingWriter;
    // The same three calls are made with several format codes. The RecordingWriter must come
    // through each of them with OK.
    for (int format : {2, 11, 12, 0, 16}) {
        EXPECT_EQ(OK, Adapter::SetUserMessage(writer, format, text("m")));
        EXPECT_EQ(OK, Adapter::SetVRMeta(writer, format, text("v")));
        EXPECT_EQ(OK, Adapter::SetRecodingParams(writer, format, new AMessage));
    }
    const uint8_t waveform[] = {0, 1, 0, 2, 0, 3};
    EXPECT_EQ(OK, Adapter::SetWaveform(writer, waveform, 3));
    EXPECT_EQ(3, writer->waveformCount);  // the count, not the byte size
}

class AdapterSettingsTest : public ::testing::Test {
protected:
    // The keys are removed both before and after each test. A value set here therefore cannot
    // reach another test through the shared Kestro singleton.
    void SetUp() override { clearKeys(); }
    void TearDown() override { clearKeys(); }
    void clearKeys() {
        info()->removeFeatureValue("NewFeatures", SETTING_MEDIAEDITOR_AUDIO_BGMSYNC);
        info()->removeFeatureValue("NewFeatures", SETTING_MEDIAEDITOR_USE_DITHER_TYPE);
    }
    static KestroFeatureInfo* info() { return Kestro::getInstance()->getFeatureInfo(2); }
};

TEST_F(AdapterSettingsTest, BgmSyncDefaultsToZeroAndDitherTypeIsLeftAlone) {
    LogCapture quiet;
    int offset = 99, type = 7;
    // With no out pointer the BGM-sync getter fails. With a pointer and no key it succeeds and
    // overwrites 99 with 0.
    EXPECT_FALSE(Adapter::GetBGMSyncFromKestro(nullptr));
    EXPECT_TRUE(Adapter::GetBGMSyncFromKestro(&offset));
    EXPECT_EQ(0, offset);
    // The dither getter differs: with no key it answers false and leaves 7 untouched.
    EXPECT_FALSE(Adapter::GetUseDitherTypeFromKestro(&type));
    EXPECT_EQ(7, type);
    EXPECT_FALSE(Adapter::GetUseDitherTypeFromKestro(nullptr));

    info()->setFeatureValue("NewFeatures", SETTING_MEDIAEDITOR_AUDIO_BGMSYNC, "-40");
    EXPECT_TRUE(Adapter::GetBGMSyncFromKestro(&offset));
    EXPECT_EQ(-40, offset);
    // These cases show how values are parsed. Leading spaces are skipped and trailing text is
    // ignored ("  -3x" gives -3), while "abc" gives 0. The getter still answers true in all three
    // cases.
    for (auto [value, expected] : {std::pair<const char*, int>{"2", 2}, {"  -3x", -3}, {"abc", 0}}) {
        info()->setFeatureValue("NewFeatures", SETTING_MEDIAEDITOR_USE_DITHER_TYPE, value);
        EXPECT_TRUE(Adapter::GetUseDitherTypeFromKestro(&type));
        EXPECT_EQ(expected, type) << value;
    }
}

}  // namespace
