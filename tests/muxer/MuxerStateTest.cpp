/*
 * Checks how QNMediaMuxer answers each call according to its output format and state, and which
 * writer each format gets. kRows pairs a format number, whether start() ran first, one call, the
 * status it must return and, where given, the text it must log. CallsAnswerByFormatAndState builds
 * a fresh muxer on a scratch file for each row, starts it when asked, captures the log and runs
 * the call. EachFormatGetsItsWriter reads the writer chosen at construction through
 * QNMediaMuxerTestAccess and checks its type with dynamic_cast.
 */
#include <gtest/gtest.h>

#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/FLACWriter.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/QNM4AWriter.h>
#include <media/stagefright/QNWAVEWriter.h>

#include "muxer/MuxerTestSupport.h"
#include "writers/AudioWriterTestSupport.h"

using namespace android;
using namespace muxertest;
using android::qnmediaeditor::OutputFileFormat;
using android::qnmediaeditor::QNMediaMuxer;
using Access = android::qnmediaeditor::QNMediaMuxerTestAccess;

namespace {

// Two bytes, 'm' and its terminator; setUuidData is given a length of 1, so it receives only 'm'.
const uint8_t kText[] = "m";
using Call = status_t (*)(QNMediaMuxer*);

// One call on a muxer of some format, before or after start(): its status and
// the refusal it logs (none for calls that succeed).
const struct Row {
    // Cast to OutputFileFormat; the rows treat 3, 0, 10, 16 and -1 as formats with no writer, and
    // a muxer on such a format logs its state as 0.
    int format;
    // When true, start() is called first and its result ignored; a started muxer logs its state as
    // 2.
    bool started;
    Call call;
    status_t expected;
    // The text the log must hold; nullptr means the log is not checked, which covers some refused
    // calls too, such as addTrack(nullptr) and addTrack after start().
    const char* refusal;
} kRows[] = {
    // Unsupported formats: no writer, so every stateful call is refused.
    {3, false, [](QNMediaMuxer* m) { return status_t(m->addTrack(trackFormat(MEDIA_MIMETYPE_AUDIO_RAW))); },
     INVALID_OPERATION, "addTrack() must be called after constructor and before start()."},
    {0, false, [](QNMediaMuxer* m) { return m->start(); }, INVALID_OPERATION, "start() is called in invalid state 0"},
    {10, false, [](QNMediaMuxer* m) { return m->stop(); }, INVALID_OPERATION, "stop() is called in invalid state 0"},
    {16, false, [](QNMediaMuxer* m) { return m->writeSampleData(0, sampleOf({1}), 0, 0, 0); }, INVALID_OPERATION,
     "WriteSampleData() is called in invalid state 0"},
    {-1, false, [](QNMediaMuxer* m) { return m->setLocation(1, 2); }, INVALID_OPERATION,
     "setLocation() must be called before start()."},
    {3, false, [](QNMediaMuxer* m) { return m->setUserMessage(kText); }, INVALID_OPERATION,
     "setUserMessage() must be called before start()."},
    {3, false, [](QNMediaMuxer* m) { return m->forceTrackStop(0); }, BAD_VALUE,
     "forceTrackStop() get an invalid index 0"},
    {3, false, [](QNMediaMuxer* m) { return status_t(m->addTrack(nullptr)); }, BAD_VALUE, nullptr},
    // ...while calls that need no writer still succeed.
    {3, false, [](QNMediaMuxer* m) {
         // Two bytes per value, so a count of 2 fits these four bytes; the call succeeds even on a
         // format with no writer.
         sp<ABuffer> waveform = sampleOf({0, 1, 0, 2});
         return m->writeWaveFormData(waveform, 2);
     }, OK, nullptr},
    {3, false, [](QNMediaMuxer* m) { return m->setVideoFPS(30); }, OK, nullptr},
    // A null argument is reported before the state.
    {13, false, [](QNMediaMuxer* m) { return m->writeSampleData(0, nullptr, 0, 0, 0); }, BAD_VALUE,
     "WriteSampleData() get an NULL buffer."},
    // The MP4-only items on another format.
    {14, false, [](QNMediaMuxer* m) { return m->setLocation(1, 2); }, INVALID_OPERATION,
     "setLocation() is only supported for .mp4 output."},
    {14, false, [](QNMediaMuxer* m) { return m->setUuidData(kText, 1); }, INVALID_OPERATION,
     "setUuidData() is only supported for .mp4 output."},
    {14, false, [](QNMediaMuxer* m) { return m->setRecordingType(String8("slow")); }, INVALID_OPERATION,
     "setRecordingType() is only supported for .mp4 output."},
    {14, false, [](QNMediaMuxer* m) { return m->setOrientationHint(45); }, BAD_VALUE,
     "setOrientationHint() get invalid degrees"},
    {14, false, [](QNMediaMuxer* m) { return m->setOrientationHint(270); }, OK, nullptr},
    {2, false, [](QNMediaMuxer* m) { return m->setUserMessage(kText); }, OK, nullptr},
    {2, false, [](QNMediaMuxer* m) { return m->setRecodingParams(new AMessage); }, OK, nullptr},
    // After start() the file items are closed.
    {2, true, [](QNMediaMuxer* m) { return m->setLocation(1, 2); }, INVALID_OPERATION,
     "setLocation() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return m->setUuidData(kText, 1); }, INVALID_OPERATION,
     "setUuidData() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return m->setRecordingType(String8("slow")); }, INVALID_OPERATION,
     "setRecordingType() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return m->setOrientationHint(90); }, INVALID_OPERATION,
     "setOrientationHint() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return m->setVRMeta(kText); }, INVALID_OPERATION,
     "setVRMeta() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return m->setRecodingParams(new AMessage); }, INVALID_OPERATION,
     "setRecodingParams() must be called before start()."},
    {2, true, [](QNMediaMuxer* m) { return status_t(m->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC))); },
     INVALID_OPERATION, nullptr},
    {2, true, [](QNMediaMuxer* m) { return m->start(); }, INVALID_OPERATION, "start() is called in invalid state 2"},
};

TEST(MuxerStateTest, CallsAnswerByFormatAndState) {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& r = kRows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        writertest::ScratchFile file;
        // Each row gets its own file and muxer, so no state carries over from one row to the next.
        sp<QNMediaMuxer> muxer = new QNMediaMuxer(file.fd, static_cast<OutputFileFormat>(r.format));
        if (r.started) muxer->start();  // the state moves on whatever the writer answers
        // Constructed after the optional start(), so the capture covers the row's call.
        LogCapture log;
        EXPECT_EQ(r.expected, r.call(muxer.get()));
        if (r.refusal != nullptr) EXPECT_TRUE(refused(log, r.refusal));
    }
}

TEST(MuxerStateTest, EachFormatGetsItsWriter) {
    writertest::ScratchFile file;
    auto writerOf = [&](int format) {
        sp<QNMediaMuxer> muxer = new QNMediaMuxer(file.fd, static_cast<OutputFileFormat>(format));
        // A supported format leaves the muxer INITIALIZED at construction, before any track is
        // added.
        EXPECT_EQ(QNMediaMuxer::INITIALIZED, muxer->getMuxerState());
        return Access::writer(muxer);
    };
    sp<MediaWriter> mp4 = writerOf(2);
    // Format 2 must give a plain MPEG4Writer; the second cast tells it apart from the QNM4AWriter
    // that format 15 gets.
    EXPECT_TRUE(dynamic_cast<MPEG4Writer*>(mp4.get()) && !dynamic_cast<QNM4AWriter*>(mp4.get()));
    // Formats 11 and 12 both map to AMRWriter.
    EXPECT_NE(nullptr, dynamic_cast<AMRWriter*>(writerOf(11).get()));
    EXPECT_NE(nullptr, dynamic_cast<AMRWriter*>(writerOf(12).get()));
    EXPECT_NE(nullptr, dynamic_cast<QNWAVEWriter*>(writerOf(13).get()));
    EXPECT_NE(nullptr, dynamic_cast<FLACWriter*>(writerOf(14).get()));
    EXPECT_NE(nullptr, dynamic_cast<QNM4AWriter*>(writerOf(15).get()));
    // Format 3 gets no writer and stays UNINITIALIZED, matching the rows on format 3 whose
    // stateful calls are refused.
    sp<QNMediaMuxer> unknown = new QNMediaMuxer(file.fd, OutputFileFormat(3));
    EXPECT_EQ(QNMediaMuxer::UNINITIALIZED, unknown->getMuxerState());
}

}  // namespace
