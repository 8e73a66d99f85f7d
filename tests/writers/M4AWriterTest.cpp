// The M4A writer: audio-only MP4 with the device's items.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/QNM4AWriter.h>

#include "writers/MPEG4TestSupport.h"

using namespace android;
using namespace mp4test;

namespace {

TEST(M4AWriterTest, StoresItemsUnderItsBrand) {
    const std::string path = tempDir() + "/out.m4a";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    sp<QNM4AWriter> w = new QNM4AWriter(fd);
    sp<MetaData> format = new MetaData;
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    // A video format is refused; the same MetaData is then turned into mono 44.1 kHz AAC and used
    // for the track.
    EXPECT_EQ(ERROR_UNSUPPORTED, w->addSource(new MediaAdapter(format)));
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    format->setInt32(kKeySampleRate, 44100);
    format->setInt32(kKeyChannelCount, 1);
    sp<AMessage> params = new AMessage;
    // 0x123456789A comes back in bksz as eight big-endian bytes, 00 00 00 12 34 56 78 9A.
    params->setInt64("bookmark-size", INT64_C(0x123456789A));
    ASSERT_EQ(OK, w->setUserMessage(reinterpret_cast<const uint8_t*>("hello")));
    ASSERT_EQ(OK, w->setAudioRecodingMeta(0, String8("vr-mode")));
    ASSERT_EQ(OK, w->setRecodingParams(params));
    std::vector<Pushed> samples = {{0, {0x12, 0x08}, 0, 0, false, true}};
    // The first entry carries two extra bytes ahead of 20 frames spaced 23220 µs apart, about 1024
    // samples each at 44.1 kHz.
    for (int i = 0; i < 20; ++i) samples.push_back({0, Bytes(100, uint8_t(i)), i * 23220, i * 23220, true, false});
    const uint8_t wave[] = {0, 1, 0, 2, 0, 3};
    const WriteResult r = writeThroughAdapters(w, {format}, samples, nullptr, [&] {
        // Late items are refused; the waveform is taken until stop().
        EXPECT_EQ(INVALID_OPERATION, w->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
        EXPECT_EQ(INVALID_OPERATION, w->setRecodingParams(params));
        // Three waveform units are six bytes, all of which are stored in wafm.
        w->setWaveform(wave, 3);
    });
    ASSERT_EQ(OK, r.start);
    ASSERT_EQ(OK, r.stop);
    close(fd);

    const Bytes file = readFile(path);
    // Bytes 8 to 11 are the major brand inside the leading ftyp box.
    EXPECT_EQ("M4A ", std::string(file.begin() + 8, file.begin() + 12));
    const auto udta = childBoxes(file, "moov/udta");
    EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o'}), udta.at("umsg"));
    EXPECT_EQ(Bytes({'v', 'r', '-', 'm', 'o', 'd', 'e'}), udta.at("rmod"));
    EXPECT_EQ(Bytes({0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A}), udta.at("bksz"));
    EXPECT_EQ(Bytes(wave, wave + 6), udta.at("wafm"));
    Flat f;
    // Only the 20 frames count, not the leading two-byte entry; this is checked only when ffprobe
    // is present.
    if (haveTool("ffprobe") && probe(path, "-show_streams", &f)) EXPECT_EQ("20", f["streams.stream.0.nb_frames"]);
}

}  // namespace
