// A real MP4 muxer fed from two threads while a third forces one track to
// stop: every sample accepted before the stop is in the file, nothing refused
// is, the file items are kept, and the run ends in bounded time.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <media/stagefright/MediaErrors.h>

#include "QNMediaMuxer.h"
#include "reliability/ReliabilitySupport.h"
#include "wrapper/WrapperMedia.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace reliability;

namespace {

// Every sample of each track of the file, in order.
std::vector<std::vector<wrappertest::Delivered>> samplesPerTrack(const sp<QNMediaExtractorWrapper>& w) {
    std::vector<std::vector<wrappertest::Delivered>> tracks(w == nullptr ? 0 : w->countTracks());
    for (size_t i = 0; i < tracks.size(); ++i) w->selectTrack(i);
    wrappertest::Delivered d;
    while (!tracks.empty() && wrappertest::TakeSample(w, &d)) tracks[d.track].push_back(d);
    return tracks;
}

TEST(MuxerStressTest, ForcedStopDuringTwoWritersKeepsEveryAcceptedSampleInTheFile) {
    QuietLogs quiet;
    // The AAC track of the test media, repeated so that the race has room.
    const std::string source = std::string(ME_TEST_MEDIA_DIR) + "/mp4/aac.m4a";
    sp<QNMediaExtractorWrapper> in = wrappertest::OpenWrapper(source);
    ASSERT_NE(nullptr, in);
    sp<AMessage> format;
    ASSERT_EQ(OK, in->getTrackFormat(0, &format));
    const auto once = samplesPerTrack(wrappertest::OpenWrapper(source))[0];
    std::vector<wrappertest::Delivered> samples;
    for (int rep = 0; rep < 8; ++rep) {
        for (auto s : once) {
            s.timeUs += rep * (once.back().timeUs - once[0].timeUs + 21333) - once[0].timeUs;
            samples.push_back(s);
        }
    }

    // The stop lands at a different point of the stream in each round. With
    // track 1 late, more of track 0 than its queue holds arrives first, and
    // the writer has to keep taking it rather than wait for track 1.
    const struct {
        uint32_t stopped;
        int stopAfter;
        bool late;
    } kRounds[] = {{0, 1, false}, {1, 10, false}, {0, 60, true}, {1, 200, false}, {0, 400, true}, {1, 575, false}};
    for (const auto& round : kRounds) {
        // Plain copies: lambdas cannot capture structured bindings in C++17.
        const uint32_t stopped = round.stopped;
        const int stopAfter = round.stopAfter;
        const bool late = round.late;
        SCOPED_TRACE("stop after " + std::to_string(stopAfter));
        const int fd = memfd_create("muxed", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        sp<QNMediaMuxer> muxer = new QNMediaMuxer(fd, OUTPUT_FILE_FORMAT_MPEG_4);
        ASSERT_EQ(0, muxer->addTrack(format));
        ASSERT_EQ(1, muxer->addTrack(format));
        const uint8_t sphere[] = {5, 6, 7};
        ASSERT_EQ(OK, muxer->setUuidData(sphere, sizeof(sphere)));
        ASSERT_EQ(OK, muxer->setRecordingType(String8("slow")));
        ASSERT_EQ(OK, muxer->start());

        std::vector<status_t> results[2];
        std::atomic<int> written[2] = {{0}, {0}};
        status_t forced = UNKNOWN_ERROR, stopResult = UNKNOWN_ERROR;
        runWithin(kThreadTestLimit, "muxer stress", [&] {
            auto produce = [&](uint32_t track) {
                if (track == 1 && late) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                for (const auto& s : samples) {
                    results[track].push_back(muxer->writeSampleData(0, bufferOf(s.bytes), track, s.timeUs, 1));
                    ++written[track];
                }
            };
            std::thread a(produce, 0), b(produce, 1);
            std::thread stopper([&] {
                while (written[stopped] < stopAfter) std::this_thread::yield();
                forced = muxer->forceTrackStop(stopped);
            });
            a.join();
            b.join();
            stopper.join();
            stopResult = muxer->stop();
        });
        EXPECT_EQ(OK, forced);
        EXPECT_EQ(OK, stopResult);
        muxer.clear();

        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        sp<QNMediaExtractorWrapper> back = wrappertest::OpenWrapper(path);
        close(fd);
        ASSERT_NE(nullptr, back);
        sp<AMessage> items;
        sp<ABuffer> uuid;
        AString type;
        ASSERT_EQ(OK, back->getFileFormat(&items));
        EXPECT_TRUE(items->findBuffer("uuid-data", &uuid) && bytesOf(uuid) == Bytes({5, 6, 7}));
        EXPECT_TRUE(items->findString("recording-type", &type) && type == "slow");
        const auto stored = samplesPerTrack(back);
        ASSERT_EQ(2u, stored.size());
        for (uint32_t track = 0; track < 2; ++track) {
            // Refusals start at the stop and never end; what came before is kept.
            size_t accepted = 0;
            while (accepted < results[track].size() && results[track][accepted] == OK) ++accepted;
            for (size_t i = accepted; i < results[track].size(); ++i) {
                ASSERT_EQ(INVALID_OPERATION, results[track][i]) << "track " << track << " sample " << i;
            }
            if (track != stopped) EXPECT_EQ(samples.size(), accepted) << "the running track was refused";
            ASSERT_EQ(accepted, stored[track].size()) << "track " << track;
            for (size_t i = 0; i < accepted; ++i) {
                ASSERT_EQ(samples[i].bytes, stored[track][i].bytes) << "track " << track << " sample " << i;
            }
        }
    }
}

}  // namespace
