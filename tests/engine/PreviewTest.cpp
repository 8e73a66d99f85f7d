// What the editor's page is shown of a file: spans of decoded audio and
// their waveform data exact to the frame wherever they start, the sync
// samples of a video, and its pictures scaled down.

#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "WavData.h"
#include "engine/Preview.h"
#include "engine/Probe.h"
#include "engine/Waveform.h"

using namespace mediaeditor::engine;

namespace {

const std::string kMedia = ME_TEST_MEDIA_DIR;
const std::string kFlac = kMedia + "/audio/b4096.flac";  // 1 s; lossless, so any decode gives the same samples

Bytes preview(const std::string& path, int64_t startUs, int64_t endUs, Error* error = nullptr) {
    Bytes out;
    const Error e = audioPreview({path, startUs, endUs, -1}, [&](const void* data, size_t size) {
        out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return true;
    });
    if (error != nullptr) *error = e;
    EXPECT_TRUE(error != nullptr || !e.failed()) << e.cause;
    return out;
}

uint32_t le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

TEST(PreviewTest, AudioSpansAreTheWholeFilesFramesWhereverTheyStart) {
    const Bytes whole = preview(kFlac, 0, -1);
    const uint32_t rate = le32(whole, 24);
    const size_t frame = whole[22] * 2u;
    ASSERT_EQ(le32(whole, 40), whole.size() - 44);
    ASSERT_EQ(wavData(whole).size() / frame, rate);  // the whole second
    // Starts inside a FLAC frame and across frames: the decoder seeks and the
    // span is cut to the frame.
    for (int64_t start : {1000, 250000, 92880, 999000}) {
        const int64_t end = std::min<int64_t>(start + 123457, 1000000);
        const Bytes span = wavData(preview(kFlac, start, end));
        const size_t first = size_t((start * rate + 500000) / 1000000), last = size_t((end * rate + 500000) / 1000000);
        const Bytes data = wavData(whole);
        ASSERT_EQ(span.size(), (last - first) * frame) << start;
        EXPECT_TRUE(span == Bytes(data.begin() + first * frame, data.begin() + last * frame)) << start;
    }
    // AMR decodes to a stated length too, however its last frame ends.
    const Bytes amr = preview(kMedia + "/audio/nb.amr", 400000, -1);
    EXPECT_EQ(le32(amr, 24), 8000u);
    EXPECT_EQ(wavData(amr).size(), 4800u * 2);
    // A span past the end, or a client gone, ends with an error and nothing more.
    Error error;
    EXPECT_EQ(preview(kFlac, 2000000, -1, &error).size(), 0u);
    EXPECT_EQ(error.kind, ErrorKind::kUsage);
    size_t calls = 0;
    error = audioPreview({kFlac, 0, -1, -1}, [&](const void*, size_t) { return ++calls < 2; });
    EXPECT_EQ(error.kind, ErrorKind::kCancelled);
    EXPECT_EQ(calls, 2u);
}

TEST(PreviewTest, WaveformDataIsEachPixelsMinAndMax) {
    const Bytes pcm = wavData(preview(kFlac, 0, -1));
    const int channels = 2;
    std::vector<int16_t> samples(pcm.size() / 2);
    memcpy(samples.data(), pcm.data(), pcm.size());

    WaveformDataRequest request;
    request.inPath = kFlac;
    request.startUs = 300000;
    request.endUs = 700000;
    request.pixels = 7;
    const WaveformDataResult r = waveformData(request);
    ASSERT_FALSE(r.error.failed()) << r.error.cause;
    ASSERT_EQ(r.channels, channels);
    const int first = int((300000LL * r.sampleRate + 500000) / 1000000), last = int((700000LL * r.sampleRate + 500000) / 1000000);
    EXPECT_EQ(r.samplesPerPixel, (last - first + 6) / 7);
    ASSERT_EQ(r.length(), 7u);
    for (size_t p = 0; p < r.length(); ++p) {
        for (int c = 0; c < channels; ++c) {
            int16_t lo = INT16_MAX, hi = INT16_MIN;
            for (int f = first + int(p) * r.samplesPerPixel; f < std::min(last, first + int(p + 1) * r.samplesPerPixel); ++f) {
                lo = std::min(lo, samples[size_t(f) * channels + c]);
                hi = std::max(hi, samples[size_t(f) * channels + c]);
            }
            EXPECT_EQ(r.data[(p * channels + c) * 2], lo) << p;
            EXPECT_EQ(r.data[(p * channels + c) * 2 + 1], hi) << p;
        }
    }

    // The binary layout: a little-endian header, then 8-bit values by an
    // arithmetic shift (the full negative scale stays -128).
    WaveformDataResult eight;
    eight.sampleRate = 44100;
    eight.channels = 1;
    eight.samplesPerPixel = 512;
    eight.bits = 8;
    eight.data = {-32768 >> 8, 32767 >> 8};
    const std::string dat = waveformDataBinary(eight);
    const int32_t header[6] = {2, 1, 44100, 512, 1, 1};
    ASSERT_EQ(dat.size(), 24u + 2);
    EXPECT_EQ(memcmp(dat.data(), header, sizeof(header)), 0);
    EXPECT_EQ(int8_t(dat[24]), -128);
    EXPECT_EQ(int8_t(dat[25]), 127);
    EXPECT_NE(waveformDataJson(eight).find("\"bits\":8,\"length\":1,\"data\":[-128,127]"), std::string::npos);

    request.pixels = 0;
    EXPECT_EQ(waveformData(request).error.kind, ErrorKind::kUsage);  // neither pixels nor samples per pixel
    request.pixelsPerSecond = 100;
    request.bits = 12;
    EXPECT_EQ(waveformData(request).error.kind, ErrorKind::kUsage);
}

TEST(PreviewTest, SyncTimesFollowTheIndex) {
    for (const std::string name : {"/mp4/avc_aac.mp4", "/matroska/mkvmerge_avc_aac.mkv", "/mp4/hevc.mp4"}) {
        const ProbeResult probed = probe({kMedia + name});
        const SyncTimesResult syncs = syncTimes(kMedia + name);
        ASSERT_FALSE(syncs.error.failed()) << syncs.error.cause;
        ASSERT_EQ(int64_t(syncs.timesUs.size()), probed.tracks[0].syncSamples) << name;
        EXPECT_GE(syncs.timesUs[0], 0) << name;  // the Matroska file starts at 21 ms
        EXPECT_TRUE(std::is_sorted(syncs.timesUs.begin(), syncs.timesUs.end())) << name;
    }
    const SyncTimesResult audio = syncTimes(kFlac);
    EXPECT_FALSE(audio.error.failed());
    EXPECT_TRUE(audio.timesUs.empty());
}

TEST(PreviewTest, PicturesAreScaledToTheirHeightAsShown) {
    const std::string clip = kMedia + "/../../samples/clip.mp4";  // 640x360, shown turned: 360x640
    PictureResult full = picture({clip, 2500000, 0, -1});
    ASSERT_FALSE(full.error.failed()) << full.error.cause;
    EXPECT_EQ(full.width, 360);
    EXPECT_EQ(full.height, 640);
    EXPECT_GE(full.shownUs, 2500000);
    const PictureResult small = picture({clip, 2500000, 64, -1});
    EXPECT_EQ(small.width, 36);
    EXPECT_EQ(small.height, 64);
    ASSERT_GT(small.png.size(), 24u);
    EXPECT_EQ(memcmp(small.png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(small.png[19], 36);  // IHDR width, big-endian
    EXPECT_EQ(picture({kFlac, 0, 64, -1}).error.kind, ErrorKind::kBadInput);
}

}  // namespace
