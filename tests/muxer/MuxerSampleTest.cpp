/*
 * Drives QNMediaMuxer through a RecordingWriter that Access::setWriter swaps in, so each test
 * checks what the muxer passes on rather than any file it would write. Fixture builds a
 * WAVE-format muxer, adds the requested number of AVC tracks and starts it when there is at least
 * one. The tests then call addTrack, writeWaveFormData, writeSampleData, setVideoFPS,
 * forceTrackStop and stop, and read the results back from the writer's recorded sources, counters,
 * start parameters and take(). The checks cover track indexing, format keys, waveform count
 * clamping, decoding times stamped from the frame rate, flag mapping, buffer ranges and the state
 * rules after a forced track stop or stop().
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "QNMediaEditorDefs.h"
#include "muxer/MuxerTestSupport.h"

using namespace android;
using namespace muxertest;
using android::qnmediaeditor::kEditorKeyBitsPerSample;
using android::qnmediaeditor::OUTPUT_FILE_FORMAT_WAVE;
using android::qnmediaeditor::QNMediaMuxer;
using Access = android::qnmediaeditor::QNMediaMuxerTestAccess;

namespace {

// A started muxer whose writer records everything. The descriptor is never used.
struct Fixture {
    explicit Fixture(int tracks) : writer(new RecordingWriter), muxer(new QNMediaMuxer(-1, OUTPUT_FILE_FORMAT_WAVE)) {
        // The writer is swapped in before any addTrack, so every track source and every start
        // parameter reaches the recorder.
        Access::setWriter(muxer, writer);
        for (int i = 0; i < tracks; ++i) muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC));
        // With no tracks the muxer stays unstarted, which lets the first test add its own tracks
        // and call start() itself.
        if (tracks > 0) EXPECT_EQ(OK, muxer->start());
    }
    sp<RecordingWriter> writer;
    sp<QNMediaMuxer> muxer;
};

TEST(MuxerSampleTest, TracksAreIndexedInOrderAndCarryTheirFormat) {
    Fixture f(0);
    EXPECT_EQ(0, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_AUDIO_RAW, {{"bits-per-sample", 24}})));
    EXPECT_EQ(1, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    // A track the writer refuses is answered with -1 and uses up no index: the next accepted track
    // gets 2, not 3.
    f.writer->addResult = ERROR_UNSUPPORTED;
    EXPECT_EQ(-1, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    f.writer->addResult = OK;
    EXPECT_EQ(2, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    sp<MetaData> meta = f.writer->sources[0]->getFormat();
    const char* mime = nullptr;
    int32_t bits = 0;
    EXPECT_TRUE(meta->findCString(kKeyMIMEType, &mime) && !strcmp(mime, MEDIA_MIMETYPE_AUDIO_RAW));
    // The raw-audio track's "bits-per-sample" entry reaches the writer's source as
    // kEditorKeyBitsPerSample; the AVC track was given none and carries no such key.
    EXPECT_TRUE(meta->findInt32(kEditorKeyBitsPerSample, &bits) && bits == 24);
    EXPECT_FALSE(f.writer->sources[1]->getFormat()->findInt32(kEditorKeyBitsPerSample, &bits));
    // The writer reads two bytes per waveform value: the count stays within the buffer.
    sp<ABuffer> waveform = sampleOf({0, 1, 0, 2, 0, 3});
    // Six bytes hold three values: a count of 3 passes as it is, 1000 is cut to 3, and a negative
    // count keeps none, while every call still returns OK.
    for (auto [count, kept] : {std::pair<int, int>{3, 3}, {1000, 3}, {-5, 0}}) {
        EXPECT_EQ(OK, f.muxer->writeWaveFormData(waveform, count));
        EXPECT_EQ(kept, f.writer->waveformCount) << count;
    }

    // start() passes the file items, and the muxer stays started when the writer fails.
    EXPECT_EQ(OK, f.muxer->setOrientationHint(90));
    f.writer->startResult = ERROR_IO;
    EXPECT_EQ(ERROR_IO, f.muxer->start());
    EXPECT_EQ(QNMediaMuxer::STARTED, f.muxer->getMuxerState());
    int32_t realTime = -1, rotation = -1;
    ASSERT_NE(nullptr, f.writer->startParams);
    // Real-time recording goes out as 0, and the rotation set before start() is passed on as
    // kKeyRotation.
    EXPECT_TRUE(f.writer->startParams->findInt32(kKeyRealTimeRecording, &realTime) && realTime == 0);
    EXPECT_TRUE(f.writer->startParams->findInt32(kKeyRotation, &rotation) && rotation == 90);
    // The state stayed STARTED, so samples are still accepted after the failed start.
    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 0, 5, 0));
}

TEST(MuxerSampleTest, SamplesCarryTimesFlagsAndOnlyTheirRange) {
    Fixture f(2);
    EXPECT_EQ(OK, f.muxer->setVideoFPS(30));
    sp<ABuffer> cut = sampleOf({9, 8, 7, 6, 5, 4});
    // Offset 2 and length 3 of {9, 8, 7, 6, 5, 4}: only {7, 6, 5} may reach the writer.
    cut->setRange(2, 3);
    // flag is writeSampleData's first argument; with it set, the decoding time starts at the first
    // non-zero time and each later flagged sample adds the step of 3333333 at 30 fps: 1000, then
    // 3334333, then 6667666. The unflagged sample keeps its own time 123 and does not advance the
    // count.
    const struct {
        int flag;
        sp<ABuffer> buffer;
        int64_t time, decodingTime;
        // Bit 1 marks sync and bit 2 codec config, as the cases 3, 1 and 2 show; 4 sets neither.
        uint32_t flags;
        int32_t sync, config;
    } cases[] = {
        {1, cut, 1000, 1000, 3, 1, 1},
        {0, sampleOf({1}), 123, 123, 4, 0, 0},
        {1, sampleOf({2}), 50000, 3334333, 1, 1, 0},
        {1, sampleOf({3}), 70000, 6667666, 2, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(OK, f.muxer->writeSampleData(c.flag, c.buffer, 0, c.time, c.flags));
    for (const auto& c : cases) {
        const Sample s = f.writer->take(0);
        EXPECT_TRUE(s.timeUs == c.time && s.decodingTimeUs == c.decodingTime && s.sync == c.sync &&
                    s.codecConfig == c.config)
            << c.time << ": " << s.timeUs << " " << s.decodingTimeUs << " " << s.sync << " " << s.codecConfig;
    }
    EXPECT_EQ(OK, f.muxer->writeSampleData(0, cut, 1, 0, 0));
    EXPECT_EQ((Bytes{7, 6, 5}), f.writer->take(1).bytes);
}

TEST(MuxerSampleTest, WithoutAFrameRateFlaggedSamplesRepeatTheFirstNonZeroTime) {
    Fixture f(1);
    // Time 0 passes through unchanged; 500 is the first non-zero time and becomes the base, and
    // with no frame rate the step is 0, so 900 is stamped 500 as well.
    for (int64_t t : {0, 500, 900}) EXPECT_EQ(OK, f.muxer->writeSampleData(1, sampleOf({1}), 0, t, 0));
    for (int64_t t : {0, 500, 500}) EXPECT_EQ(t, f.writer->take(0).decodingTimeUs);
    // The step is 100000000 / fps with integer division truncating toward zero: 25 gives 4000000,
    // 7 gives 14285714, -3 gives -33333333, and 0 fps yields 0.
    for (auto [fps, step] : {std::pair<int, int64_t>{25, 4000000}, {60, 1666666}, {7, 14285714}, {-3, -33333333},
                             {0, 0}}) {
        EXPECT_EQ(OK, f.muxer->setVideoFPS(fps));
        EXPECT_EQ(step, Access::step(f.muxer)) << fps;
    }
}

TEST(MuxerSampleTest, StoppedTracksKeepWhatWasPushedAndRefuseTheRest) {
    Fixture f(2);
    LogCapture log;
    // Index 2 is past the two tracks, so both calls answer BAD_VALUE and log the index.
    EXPECT_EQ(BAD_VALUE, f.muxer->writeSampleData(0, sampleOf({1}), 2, 0, 0));
    EXPECT_TRUE(refused(log, "WriteSampleData() get an invalid index 2"));
    EXPECT_EQ(BAD_VALUE, f.muxer->forceTrackStop(2));
    EXPECT_TRUE(refused(log, "forceTrackStop() get an invalid index 2"));

    for (int64_t t = 1; t <= 3; ++t) EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 0, t, 0));
    EXPECT_EQ(OK, f.muxer->forceTrackStop(0));
    // After forceTrackStop(0), track 0 refuses new samples with INVALID_OPERATION while track 1
    // still takes them.
    EXPECT_EQ(INVALID_OPERATION, f.muxer->writeSampleData(0, sampleOf({1}), 0, 4, 0));
    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 1, 5, 0));
    for (int64_t t : {1, 2, 3, -1}) EXPECT_EQ(t, f.writer->take(0).timeUs);  // then the end of the track

    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 1, 10, 0));
    EXPECT_EQ(OK, f.muxer->stop());
    for (int64_t t : {5, 10, -1}) EXPECT_EQ(t, f.writer->take(1).timeUs);  // pushed before the stop: delivered
    // A stopped muxer logs state 3 and refuses both a second stop() and any further sample.
    EXPECT_EQ(INVALID_OPERATION, f.muxer->stop());
    EXPECT_TRUE(refused(log, "stop() is called in invalid state 3"));
    EXPECT_EQ(INVALID_OPERATION, f.muxer->writeSampleData(0, sampleOf({1}), 0, 0, 0));
    EXPECT_TRUE(refused(log, "WriteSampleData() is called in invalid state 3"));
    // The writer saw only one stop: the refused second stop() never reached it.
    EXPECT_EQ(1, f.writer->stops);
}

}  // namespace
