// MP4 writer life cycle: refusals, missing or empty input, descriptors that
// cannot be written, independent and bounded readers.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "writers/MPEG4TestSupport.h"

using namespace android;
using namespace mp4test;

namespace {

sp<MetaData> format(const char* mime) {
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    m->setInt32(kKeySampleRate, 8000);
    m->setInt32(kKeyChannelCount, 1);
    return m;
}

std::vector<Pushed> amrFrames(int count) {
    std::vector<Pushed> out;
    for (int i = 0; i < count; ++i) {
        Bytes frame(32, uint8_t(i));
        frame[0] = (7 << 3) | 0x04;
        out.push_back({0, frame, i * 20000, i * 20000, true, false});
    }
    return out;
}

// The tracks of the file and the sample count in the first one's stsz.
std::pair<int, uint32_t> tracksAndSamples(const std::string& path) {
    const Bytes file = readFile(path);
    int tracks = 0;
    for (size_t pos = 0; pos + 4 <= file.size(); ++pos) tracks += !memcmp(&file[pos], "trak", 4);
    const auto stbl = childBoxes(file, "moov/trak/mdia/minf/stbl");
    const Bytes stsz = stbl.count("stsz") ? stbl.at("stsz") : Bytes(12);
    return {tracks, (stsz[8] << 24) | (stsz[9] << 16) | (stsz[10] << 8) | stsz[11]};
}

class MPEG4WriterLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        mPath = tempDir() + "/out.mp4";
        mFd = open(mPath.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        ASSERT_GE(mFd, 0);
    }
    void TearDown() override { close(mFd); }
    std::string mPath;
    int mFd = -1;
};

TEST_F(MPEG4WriterLifecycle, RefusesWrongOrderAndBadArguments) {
    sp<MPEG4Writer> w = new MPEG4Writer(mFd);
    EXPECT_EQ(INVALID_OPERATION, w->stop());
    EXPECT_EQ(ERROR_UNSUPPORTED, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_VORBIS))));
    EXPECT_EQ(BAD_VALUE, w->setGeoData(900001, 0));
    EXPECT_EQ(BAD_VALUE, w->setGeoData(0, -1800001));
    EXPECT_EQ(OK, w->start());
    EXPECT_EQ(INVALID_OPERATION, w->start());
    EXPECT_EQ(INVALID_OPERATION, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB))));
    EXPECT_EQ(INVALID_OPERATION, w->setGeoData(0, 0));
    EXPECT_EQ(OK, w->stop());
    EXPECT_EQ(OK, w->stop());
    // No track at all: still a complete file.
    const auto top = childBoxes(readFile(mPath), "");
    EXPECT_TRUE(top.count("ftyp") && top.count("mdat") && top.count("moov"));
}

TEST_F(MPEG4WriterLifecycle, EmptyTracksSamplesAndMissingConfig) {
    const std::vector<sp<MetaData>> formats = {format(MEDIA_MIMETYPE_AUDIO_AMR_NB), format(MEDIA_MIMETYPE_VIDEO_AVC)};
    // A video track that never got a sample is left out; an empty sample is
    // not stored as media.
    std::vector<Pushed> samples = amrFrames(4);
    samples[1].bytes.clear();
    EXPECT_EQ(OK, writeThroughAdapters(new MPEG4Writer(mFd), formats, samples).stop);
    EXPECT_EQ(std::make_pair(1, 3u), tracksAndSamples(mPath));

    // Video without parameter sets cannot be described: a clear status, and
    // the other track is still complete.
    ASSERT_EQ(0, ftruncate(mFd, 0));
    ASSERT_EQ(0, lseek(mFd, 0, SEEK_SET));
    samples = amrFrames(2);
    samples.insert(samples.begin() + 1, {1, {0, 0, 0, 1, 0x65, 0x88, 0x84}, 0, 0, true, false});
    EXPECT_EQ(ERROR_MALFORMED, writeThroughAdapters(new MPEG4Writer(mFd), formats, samples).stop);
    EXPECT_EQ(std::make_pair(1, 2u), tracksAndSamples(mPath));
    Flat f;
    if (haveTool("ffprobe") && probe(mPath, "-show_streams", &f)) EXPECT_EQ("amr_nb", f["streams.stream.0.codec_name"]);
}

TEST_F(MPEG4WriterLifecycle, DescriptorsThatCannotBeWritten) {
    const int readOnly = open(mPath.c_str(), O_RDONLY);
    sp<MPEG4Writer> w = new MPEG4Writer(readOnly);
    EXPECT_EQ(OK, w->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB))));
    EXPECT_EQ(-EBADF, w->start());
    EXPECT_EQ(-EBADF, w->stop());
    close(readOnly);
    EXPECT_EQ(BAD_VALUE, sp<MPEG4Writer>(new MPEG4Writer(-1))->start());

    // The descriptor goes away mid-recording: the source is still drained,
    // and stop() reports the failure.
    const int fd = open(mPath.c_str(), O_RDWR);
    const WriteResult r = writeThroughAdapters(new MPEG4Writer(fd), {format(MEDIA_MIMETYPE_AUDIO_AMR_NB)},
                                               amrFrames(200), nullptr, [fd] { close(fd); });
    EXPECT_EQ(OK, r.start);
    EXPECT_EQ(-EBADF, r.stop);
}

// Hands out `count` buffers, counting those not yet given back.
class CountingSource : public MediaSource, public MediaBufferObserver {
public:
    explicit CountingSource(size_t count) : mCount(count) {}
    status_t start(MetaData*) override { return OK; }
    status_t stop() override { return OK; }
    sp<MetaData> getFormat() override { return format(MEDIA_MIMETYPE_AUDIO_AMR_NB); }
    status_t read(MediaBufferBase** out, const ReadOptions*) override {
        *out = nullptr;
        if (mNext == mCount) return ERROR_END_OF_STREAM;
        MediaBuffer* b = new MediaBuffer(64 * 1024);
        memset(b->data(), 0x3C, b->size());
        b->meta_data().setInt64(kKeyTime, int64_t(mNext++) * 20000);
        b->setObserver(this);
        b->add_ref();
        mMaxOutstanding = std::max(mMaxOutstanding.load(), ++mOutstanding);
        *out = b;
        return OK;
    }
    void signalBufferReturned(MediaBufferBase* b) override {
        --mOutstanding;
        b->setObserver(nullptr);
        b->release();
    }
    std::atomic<int> mOutstanding{0}, mMaxOutstanding{0};
    std::atomic<size_t> mNext{0};

private:
    const size_t mCount;
};

TEST_F(MPEG4WriterLifecycle, ReadersAreIndependentAndKeepNoSampleBytes) {
    sp<CountingSource> counting = new CountingSource(300);
    sp<MediaAdapter> idle = new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB));
    sp<MPEG4Writer> w = new MPEG4Writer(mFd);
    ASSERT_EQ(OK, w->addSource(counting));
    ASSERT_EQ(OK, w->addSource(idle));
    ASSERT_EQ(OK, w->start());
    // A reader waiting on the idle track must not hold the other one up.
    for (int i = 0; i < 3000 && counting->mNext < 300; ++i) usleep(10000);
    EXPECT_EQ(300u, counting->mNext.load());
    idle->stop();
    EXPECT_EQ(OK, w->stop());
    // Every buffer was given back before the next read: the writer holds no
    // sample bytes, however many it writes.
    EXPECT_LE(counting->mMaxOutstanding.load(), 1);
    EXPECT_EQ(0, counting->mOutstanding.load());
    EXPECT_EQ(std::make_pair(1, 300u), tracksAndSamples(mPath));  // the idle track is left out
}

TEST_F(MPEG4WriterLifecycle, ReleasedWithoutStopStillFinishesTheFile) {
    {
        sp<MPEG4Writer> w = new MPEG4Writer(mFd);
        sp<MediaAdapter> a = new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AMR_NB));
        ASSERT_EQ(OK, w->addSource(a));
        ASSERT_EQ(OK, w->start());
        for (const Pushed& p : amrFrames(5)) {
            MediaBuffer* b = new MediaBuffer(p.bytes.size());
            memcpy(b->data(), p.bytes.data(), p.bytes.size());
            b->meta_data().setInt64(kKeyTime, p.ptsUs);
            b->add_ref();
            a->pushBuffer(b);
        }
    }
    EXPECT_EQ(std::make_pair(1, 5u), tracksAndSamples(mPath));
}

}  // namespace
