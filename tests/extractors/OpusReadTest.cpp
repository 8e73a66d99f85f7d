#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <ogg/ogg.h>

#include <media/stagefright/MediaDefs.h>

#include "Md5.h"
#include "TestSupport.h"
#include "codec/CodecTestSupport.h"
#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace codectest;
using audiotest::MemorySource;

namespace {

struct Facts {
    std::string file;
    int64_t durationUs = 0;
    int32_t channels = 0;
    std::string preSkip;  // "-": none stated (MP4's edit list hides it)
    size_t frames = 0;
    std::string md5;
};

std::vector<Facts> ReadFacts() {
    std::vector<Facts> all;
    std::ifstream in(Path("opus/facts.txt"));
    Facts f;
    while (in >> f.file >> f.durationUs >> f.channels >> f.preSkip >> f.frames >> f.md5) all.push_back(f);
    return all;
}

}  // namespace

// opus-tools, ffmpeg (VoIP at 8, 12 and 16 kHz, stereo, six channels in
// four streams, and in MP4), GStreamer and a chain of two opusenc files: the track's
// format, the pre-skip, the duration and the PCM to the sample as ffmpeg
// decodes it (the chain: as its two files decode one after the other, each
// link's own pre-skip dropped), but for the last 10 ms, where ffmpeg's
// decoder delay shows.
TEST(OpusReadTest, ProducersFilesDecodeAsFfmpegDoes) {
    const std::vector<Facts> all = ReadFacts();
    ASSERT_EQ(all.size(), 9u);
    for (const Facts& f : all) {
        SCOPED_TRACE(f.file);
        const sp<IMediaSource> track = FirstTrack("opus/" + f.file);
        ASSERT_NE(track, nullptr);
        const sp<MetaData> format = track->getFormat();
        const char* mime = "";
        int32_t rate = 0, channels = 0, delay = -1;
        int64_t durationUs = 0;
        format->findCString(kKeyMIMEType, &mime);
        format->findInt32(kKeySampleRate, &rate);
        format->findInt32(kKeyChannelCount, &channels);
        format->findInt32(kKeyEncoderDelay, &delay);
        format->findInt64(kKeyDuration, &durationUs);
        EXPECT_STREQ(mime, MEDIA_MIMETYPE_AUDIO_OPUS);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, f.channels);
        if (f.preSkip != "-") EXPECT_EQ(std::to_string(delay), f.preSkip);
        EXPECT_NEAR(durationUs, f.durationUs, 21);
        // The packets counted on open are those read.
        int64_t counted = -1, read = 0;
        format->findInt64(kKeySampleCount, &counted);
        ASSERT_EQ(track->start(), OK);
        MediaBufferBase* packet;
        for (; track->read(&packet) == OK; ++read) packet->release();
        track->stop();
        EXPECT_EQ(counted, read);
        const Decoded d = DecodeAll(track);
        EXPECT_EQ(d.status, ERROR_END_OF_STREAM);
        ASSERT_EQ(d.channels, f.channels);
        EXPECT_EQ(d.pcm.size() / d.channels, f.frames);
        if (kHostFloatRounding && d.pcm.size() / d.channels == f.frames) {
            const size_t bytes = (f.frames - 480) * f.channels * 2;
            EXPECT_EQ(testmd5::Md5Hex(reinterpret_cast<const uint8_t*>(d.pcm.data()), bytes), f.md5);
        }
    }
}

// A seek lands on the sample asked for, also just before, at and after the
// chain's second link, whose pre-skip overlaps the first link's end: the
// output lines up with the whole decode (a fresh decoder after 80 ms of
// pre-roll is close to, not equal to, one that ran from the start).
TEST(OpusReadTest, SeeksLandOnTheSampleInEveryLink) {
    const Decoded whole = DecodeAll(FirstTrack("opus/chain.opus"));
    ASSERT_EQ(whole.status, ERROR_END_OF_STREAM);
    constexpr int64_t kLinkUs = 800000;  // the first link's length
    for (int64_t t : {int64_t(0), int64_t(1000), int64_t(300000), kLinkUs - 5000, kLinkUs, kLinkUs + 2500,
                      int64_t(1200000)}) {
        SCOPED_TRACE(t);
        const size_t at = size_t(t * 48 / 1000);
        const size_t n = std::min<size_t>(4800, whole.pcm.size() - at);
        MediaTrack::ReadOptions seek;
        seek.setSeekTo(t, MediaTrack::ReadOptions::SEEK_CLOSEST);
        const Decoded d = DecodeAll(FirstTrack("opus/chain.opus"), &seek, n);
        ASSERT_FALSE(d.timesUs.empty());
        EXPECT_EQ(d.timesUs[0], t);
        ASSERT_GE(d.pcm.size(), n);
        int worst = 0;
        double same = 0, energy = 0, early = 0;
        for (size_t i = 0; i < n; ++i) {
            worst = std::max(worst, std::abs(d.pcm[i] - whole.pcm[at + i]));
            same += double(d.pcm[i]) * whole.pcm[at + i];
            energy += double(whole.pcm[at + i]) * whole.pcm[at + i];
            if (at + i >= 24) early += double(d.pcm[i]) * whole.pcm[at + i - 24];
        }
        EXPECT_LE(worst, 400);
        // In step: a half-period shift of the tone would correlate worse.
        EXPECT_GT(same, 0.98 * energy);
        EXPECT_GT(same, early);
    }
}

// Headers a reader must not take: mapping families with no layout here or
// a table cut short, no channels, an OpusHead with no OpusTags after it.
TEST(OpusReadTest, UnusableHeadersAreRefused) {
    const Bytes good = readFile(Path("opus/gst.opus"));
    const size_t head = 27 + good[26], tags = head + 19;
    ASSERT_EQ(std::string(good.begin() + head, good.begin() + head + 8), "OpusHead");
    ASSERT_EQ(std::string(good.begin() + tags + 27 + good[tags + 26], good.begin() + tags + 35 + good[tags + 26]),
              "OpusTags");
    // The byte at `offset` set, and its page's CRC made good again so that
    // only the header is wrong.
    auto patched = [&](size_t page, size_t offset, uint8_t value) {
        Bytes b = good;
        b[offset] = value;
        ogg_page p;
        p.header = b.data() + page;
        p.header_len = 27 + b[page + 26];
        p.body = p.header + p.header_len;
        p.body_len = 0;
        for (int i = 0; i < b[page + 26]; ++i) p.body_len += b[page + 27 + i];
        ogg_page_checksum_set(&p);
        return b;
    };
    EXPECT_NE(CreateOggExtractor(MemorySource(patched(0, head + 18, 0))), nullptr);
    const std::pair<size_t, uint8_t> kBad[] = {{head + 18, 2}, {head + 18, 1}, {head + 18, 255}, {head + 9, 0},
                                               {head + 9, 3}, {head + 8, 0x10}};
    for (const auto& bad : kBad) {
        SCOPED_TRACE(std::to_string(bad.first - head) + "=" + std::to_string(bad.second));
        EXPECT_EQ(CreateOggExtractor(MemorySource(patched(0, bad.first, bad.second))), nullptr);
    }
    EXPECT_EQ(CreateOggExtractor(MemorySource(patched(tags, tags + 27 + good[tags + 26], 'X'))), nullptr);
    // Six channels in four streams: a channel mapped to a fifth stream.
    const Bytes six = readFile(Path("opus/surround51.opus"));
    const size_t sixHead = 27 + six[26];
    ASSERT_EQ(six[26], 1);
    Bytes bad = six;
    bad[sixHead + 21 + 2] = 4 + 2;
    ogg_page p{bad.data(), long(sixHead), bad.data() + sixHead, long(six[27])};
    ogg_page_checksum_set(&p);
    EXPECT_NE(CreateOggExtractor(MemorySource(six)), nullptr);
    EXPECT_EQ(CreateOggExtractor(MemorySource(bad)), nullptr);
}
