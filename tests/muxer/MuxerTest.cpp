// The muxer over a writer that records what it is given, over each real
// writer in turn, and over descriptors whose writes fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "QNMediaEditorDefs.h"
#include "extractor/Sniffers.h"
#include "muxer/MuxerTestSupport.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace muxertest;
using android::qnmediaeditor::kEditorKeyBitsPerSample;
using android::qnmediaeditor::OUTPUT_FILE_FORMAT_WAVE;
using android::qnmediaeditor::OutputFileFormat;
using android::qnmediaeditor::QNMediaMuxer;
using Access = android::qnmediaeditor::QNMediaMuxerTestAccess;

namespace {

// A started muxer whose writer records everything. The descriptor is never used.
struct Fixture {
    explicit Fixture(int tracks) : writer(new RecordingWriter), muxer(new QNMediaMuxer(-1, OUTPUT_FILE_FORMAT_WAVE)) {
        Access::setWriter(muxer, writer);
        for (int i = 0; i < tracks; ++i) muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC));
        if (tracks > 0) EXPECT_EQ(OK, muxer->start());
    }
    sp<RecordingWriter> writer;
    sp<QNMediaMuxer> muxer;
};

TEST(MuxerSampleTest, TracksAreIndexedInOrderAndCarryTheirFormat) {
    Fixture f(0);
    EXPECT_EQ(0, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_AUDIO_RAW, {{"bits-per-sample", 24}})));
    EXPECT_EQ(1, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    f.writer->addResult = ERROR_UNSUPPORTED;
    EXPECT_EQ(-1, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    f.writer->addResult = OK;
    EXPECT_EQ(2, f.muxer->addTrack(trackFormat(MEDIA_MIMETYPE_VIDEO_AVC)));
    sp<MetaData> meta = f.writer->sources[0]->getFormat();
    const char* mime = nullptr;
    int32_t bits = 0;
    EXPECT_TRUE(meta->findCString(kKeyMIMEType, &mime) && !strcmp(mime, MEDIA_MIMETYPE_AUDIO_RAW));
    EXPECT_TRUE(meta->findInt32(kEditorKeyBitsPerSample, &bits) && bits == 24);
    EXPECT_FALSE(f.writer->sources[1]->getFormat()->findInt32(kEditorKeyBitsPerSample, &bits));
    // The writer reads two bytes per waveform value: the count stays within the buffer.
    sp<ABuffer> waveform = sampleOf({0, 1, 0, 2, 0, 3});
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
    EXPECT_TRUE(f.writer->startParams->findInt32(kKeyRealTimeRecording, &realTime) && realTime == 0);
    EXPECT_TRUE(f.writer->startParams->findInt32(kKeyRotation, &rotation) && rotation == 90);
    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 0, 5, 0));
}

TEST(MuxerSampleTest, SamplesCarryTimesFlagsAndOnlyTheirRange) {
    Fixture f(2);
    EXPECT_EQ(OK, f.muxer->setVideoFPS(30));
    sp<ABuffer> cut = sampleOf({9, 8, 7, 6, 5, 4});
    cut->setRange(2, 3);
    const struct {
        int flag;
        sp<ABuffer> buffer;
        int64_t time, decodingTime;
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

TEST(MuxerSampleTest, AShowWindowReachesTheWriterWhenItChangesOrFollowsOneTheWriterSkips) {
    Fixture f(1);
    const struct {
        int64_t from, until;  // until -1: none
        uint32_t flags;
        int64_t wantFrom, wantUntil;
    } cases[] = {
        {0, 100, 0, 0, 100},
        {0, 100, 0, -2, -2},  // unchanged: the writer keeps it
        {0, 200, 0, 0, 200},
        {50, -1, 2, 50, -2},  // a config buffer is not recorded...
        {50, -1, 0, 50, -2},  // ...so the next sample gives it again
        {50, -1, 1, -2, -2},
    };
    for (const auto& c : cases) {
        sp<ABuffer> b = sampleOf({1, 2});
        b->meta()->setInt64("shown-from-us", c.from);
        if (c.until >= 0) b->meta()->setInt64("shown-until-us", c.until);
        EXPECT_EQ(OK, f.muxer->writeSampleData(0, b, 0, 1000, c.flags));
    }
    for (const auto& c : cases) {
        const Sample s = f.writer->take(0);
        EXPECT_TRUE(s.shownFromUs == c.wantFrom && s.shownUntilUs == c.wantUntil)
            << c.from << "," << c.until << ": " << s.shownFromUs << "," << s.shownUntilUs;
    }
}

TEST(MuxerSampleTest, WithoutAFrameRateFlaggedSamplesRepeatTheFirstNonZeroTime) {
    Fixture f(1);
    for (int64_t t : {0, 500, 900}) EXPECT_EQ(OK, f.muxer->writeSampleData(1, sampleOf({1}), 0, t, 0));
    for (int64_t t : {0, 500, 500}) EXPECT_EQ(t, f.writer->take(0).decodingTimeUs);
    for (auto [fps, step] : {std::pair<int, int64_t>{25, 4000000}, {7, 14285714}, {-3, -33333333}, {0, 0}}) {
        EXPECT_EQ(OK, f.muxer->setVideoFPS(fps));
        EXPECT_EQ(step, Access::step(f.muxer)) << fps;
    }
}

TEST(MuxerSampleTest, StoppedTracksKeepWhatWasPushedAndRefuseTheRest) {
    Fixture f(2);
    LogCapture log;
    EXPECT_EQ(BAD_VALUE, f.muxer->writeSampleData(0, sampleOf({1}), 2, 0, 0));
    EXPECT_TRUE(refused(log, "WriteSampleData() get an invalid index 2"));
    EXPECT_EQ(BAD_VALUE, f.muxer->forceTrackStop(2));
    EXPECT_TRUE(refused(log, "forceTrackStop() get an invalid index 2"));

    for (int64_t t = 1; t <= 3; ++t) EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 0, t, 0));
    EXPECT_EQ(OK, f.muxer->forceTrackStop(0));
    EXPECT_EQ(INVALID_OPERATION, f.muxer->writeSampleData(0, sampleOf({1}), 0, 4, 0));
    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 1, 5, 0));
    for (int64_t t : {1, 2, 3, -1}) EXPECT_EQ(t, f.writer->take(0).timeUs);  // then the end of the track

    EXPECT_EQ(OK, f.muxer->writeSampleData(0, sampleOf({1}), 1, 10, 0));
    EXPECT_EQ(OK, f.muxer->stop());
    for (int64_t t : {5, 10, -1}) EXPECT_EQ(t, f.writer->take(1).timeUs);  // pushed before the stop: delivered
    EXPECT_EQ(INVALID_OPERATION, f.muxer->stop());
    EXPECT_TRUE(refused(log, "stop() is called in invalid state 3"));
    EXPECT_EQ(INVALID_OPERATION, f.muxer->writeSampleData(0, sampleOf({1}), 0, 0, 0));
    EXPECT_TRUE(refused(log, "WriteSampleData() is called in invalid state 3"));
    EXPECT_EQ(1, f.writer->stops);
}


const uint8_t kText[] = "m";
using Call = status_t (*)(QNMediaMuxer*);

// One call on a muxer of some format, before or after start(): its status and
// the refusal it logs (none for calls that succeed).
const struct Row {
    int format;
    bool started;
    Call call;
    status_t expected;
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
         sp<ABuffer> waveform = sampleOf({0, 1, 0, 2});
         return m->writeWaveFormData(waveform, 2);
     }, OK, nullptr},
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
        sp<QNMediaMuxer> muxer = new QNMediaMuxer(file.fd, static_cast<OutputFileFormat>(r.format));
        if (r.started) muxer->start();  // the state moves on whatever the writer answers
        LogCapture log;
        EXPECT_EQ(r.expected, r.call(muxer.get()));
        if (r.refusal != nullptr) EXPECT_TRUE(refused(log, r.refusal));
    }
}

std::vector<Bytes> amrFrames() {
    std::vector<Bytes> out;
    for (const writertest::Pushed& p : writertest::amrFrames(2000)) out.push_back(p.bytes);
    return out;
}

std::vector<Bytes> pcmPieces() {
    const Bytes pcm = writertest::tone16(2, 44100);
    std::vector<Bytes> out;
    for (size_t pos = 0; pos < pcm.size(); pos += 1024) {
        out.emplace_back(pcm.begin() + pos, pcm.begin() + std::min(pos + 1024, pcm.size()));
    }
    return out;
}

// Real frames, with no stream header up front: the FLAC writer's first write
// then happens on its reader thread, mid-run. The writer does not look at
// frame numbers, so the file's frames are simply given several times.
std::vector<Bytes> flacFrames() {
    sp<IMediaExtractor> extractor = CreateFLACExtractor(audiotest::OpenMedia("b4096.flac"));
    std::vector<Bytes> out;
    if (extractor == nullptr) return out;
    extractor->setOutputFormatFlag(5);
    const std::vector<audiotest::Sample> frames = audiotest::ReadTrack(extractor);
    for (int copy = 0; copy < 8; ++copy) {
        for (const audiotest::Sample& s : frames) out.push_back(s.bytes);
    }
    return out;
}

// One output format: its track and enough samples to overrun the capped file.
const struct Case {
    const char* name;
    int format;
    const char* mime;
    int32_t rate;
    std::vector<Bytes> (*samples)();
    const char* head;  // what the format's own writer puts in the first 12 bytes
} kCases[] = {
    {"mp4", 2, MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, amrFrames, "ftypmp42"},
    {"amr", 11, MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, amrFrames, "#!AMR\n"},
    {"amr-b", 12, MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, amrFrames, "#!AMR\n"},
    {"wave", 13, MEDIA_MIMETYPE_AUDIO_RAW, 44100, pcmPieces, "RIFF"},
    {"flac-pcm", 14, MEDIA_MIMETYPE_AUDIO_RAW, 44100, pcmPieces, "fLaC"},
    {"flac-frames", 14, MEDIA_MIMETYPE_AUDIO_FLAC, 44100, flacFrames, "fLaC"},
    {"m4a", 15, MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, amrFrames, "ftypM4A "},
};

// Runs one muxer over `fd` to the end: every push returns (OK, or refused
// once the writer gave up), and the result is what stop() answered.
status_t writeAll(int fd, const Case& c) {
    const std::vector<Bytes> samples = c.samples();
    EXPECT_GT(samples.size(), 64u) << "more samples than a track queue holds";
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(fd, static_cast<OutputFileFormat>(c.format));
    const int32_t channels = c.rate == 8000 ? 1 : 2;
    sp<AMessage> track = trackFormat(c.mime, {{"sample-rate", c.rate}, {"channel-count", channels}});
    if (!strcmp(c.mime, MEDIA_MIMETYPE_AUDIO_RAW)) track->setInt32("bits-per-sample", 16);
    EXPECT_EQ(0, muxer->addTrack(track));
    const status_t started = muxer->start();
    for (size_t i = 0; i < samples.size(); ++i) {
        const status_t pushed = muxer->writeSampleData(0, bufferOf(samples[i]), 0, int64_t(i) * 20000, 1);
        if (pushed != OK) EXPECT_EQ(INVALID_OPERATION, pushed) << "sample " << i;
    }
    const status_t stopped = muxer->stop();
    if (started != OK) EXPECT_EQ(started, stopped) << "stop() must answer the failure start() met";
    return stopped;
}

TEST(MuxerWriteFailureTest, StopAnswersWhatTheDeviceDid) {
    // Every write to /dev/full fails with ENOSPC. /dev/null takes every
    // write, and its fsync fails with EINVAL, which is no failure.
    for (auto [device, expected] : {std::pair<const char*, status_t>{"/dev/full", -ENOSPC}, {"/dev/null", OK}}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(device) + " " + c.name);
            const int fd = open(device, O_RDWR);
            ASSERT_GE(fd, 0);
            LogCapture log;
            EXPECT_EQ(expected, writeAll(fd, c));
            close(fd);
        }
    }
}

TEST(MuxerWriteFailureTest, AFileThatStopsGrowingMidRunIsReportedWithItsCause) {
    // Each format's header fits in 32 KiB, so the failure comes while
    // samples flow. Checked once the cap is lifted: test output may go to a file.
    std::vector<std::pair<status_t, std::string>> results;
    {
        LogCapture log;
        writertest::FileSizeCap cap(32 * 1024);
        ASSERT_TRUE(cap.active());
        for (const Case& c : kCases) {
            writertest::ScratchFile file;
            const status_t stopped = writeAll(file.fd, c);
            const Bytes bytes = file.bytes();
            results.emplace_back(stopped, std::string(bytes.begin(), bytes.begin() + std::min<long>(12, bytes.size())));
        }
    }
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(-EFBIG, results[i].first) << kCases[i].name;
        EXPECT_NE(std::string::npos, results[i].second.find(kCases[i].head)) << kCases[i].name;
    }
}

}  // namespace
