// The MP3 writer: frames and tags as they come, an info frame rebuilt for
// them (read back by our own extractor's parser and checked by its CRCs),
// and the frame made to carry bit-reservoir bytes. Decoders' view of real
// trims is in tests/tool/qnedit_mp3_trim_test.py.
#include <gtest/gtest.h>

#include <media/stagefright/MP3Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "mp3/MP3FrameHeader.h"
#include "mp3/MP3InfoFrame.h"
#include "mp3/MP3Tags.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

// An MPEG-1 layer III frame at 44.1 kHz, stereo, of a bitrate index, its
// side information and main data filled with `fill`.
Bytes frame(int bitrateIndex, uint8_t fill) {
    const uint8_t h[4] = {0xFF, 0xFB, uint8_t(bitrateIndex << 4), 0x44};
    MP3FrameHeader parsed;
    EXPECT_TRUE(ParseMP3FrameHeader(h, &parsed));
    Bytes f(parsed.frameBytes, fill);
    memcpy(f.data(), h, 4);
    return f;
}

sp<MetaData> mp3Format() {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
    return meta;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST(MP3WriterTest, MusicCrcMatchesTheBitwiseDefinitionAtAnyLengthAndSplit) {
    Bytes bytes(9000);
    uint32_t x = 7;
    for (auto& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 140; ++n) lengths.push_back(n);
    for (size_t n : {417u, 4095u, 4096u, 4097u, 8990u}) lengths.push_back(n);
    for (size_t offset = 0; offset < 3; ++offset) {
        for (size_t n : lengths) {
            ASSERT_EQ(MP3TagCrcReference(bytes.data() + offset, n), MP3TagCrc(bytes.data() + offset, n)) << n;
        }
    }
    // Frame by frame, as the writer sums, gives the sum of the whole.
    const uint16_t whole = MP3TagCrcReference(bytes.data(), bytes.size());
    for (size_t split : {1u, 15u, 17u, 417u, 8999u}) {
        EXPECT_EQ(whole, MP3TagCrc(bytes.data() + split, bytes.size() - split, MP3TagCrc(bytes.data(), split))) << split;
    }
}

TEST(MP3WriterTest, TagsFramesAndARebuiltInfoFrame) {
    ScratchFile file(".mp3");
    sp<MP3Writer> writer = new MP3Writer(file.fd);
    EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(new MediaAdapter(pcmFormat(2, 44100))));
    sp<MetaData> format = mp3Format();
    const Bytes front = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, end = {'T', 'A', 'G', 1, 2, 3};
    format->setData(kKeyMP3FrontTags, 0, front.data(), front.size());
    format->setData(kKeyMP3EndTags, 0, end.data(), end.size());
    format->setInt32(kKeyEncoderDelay, 529 + 1234);
    format->setInt32(kKeyEncoderPadding, 300);
    // A source info frame whose extension has a name, settings and a track peak.
    MP3InfoFields sourceFields;
    const Bytes first = frame(9, 0);
    uint8_t header[4];
    MP3FrameHeader infoHeader;
    ASSERT_TRUE(MP3InfoFrameHeader(first.data(), header, &infoHeader));
    std::vector<uint8_t> source = BuildMP3InfoFrame(header, sourceFields, {});
    MP3XingLayout x;
    ASSERT_TRUE(FindMP3Xing(source.data(), source.size(), infoHeader, &x));
    memcpy(&source[x.lame], "LAME3.100", 9);
    source[x.lame + 10] = 0xAB;  // lowpass
    source[x.lame + 11] = 0x7F;  // peak
    format->setData(kKeyMP3InfoFrame, 0, source.data(), source.size());
    sp<MediaAdapter> adapter = startWith(writer, format);

    Bytes frames, run;
    std::vector<size_t> starts;  // of each frame, from the info frame's
    for (int i = 0; i < 300; ++i) {
        const Bytes f = frame(i % 50 == 25 ? 11 : 9, uint8_t(i));
        // A frame at a time, then runs of seven whole frames in a buffer.
        run.insert(run.end(), f.begin(), f.end());
        if (i < 100 || i % 7 == 6 || i == 299) {
            push(adapter, run);
            run.clear();
        }
        starts.push_back(infoHeader.frameBytes + frames.size());
        frames.insert(frames.end(), f.begin(), f.end());
    }
    adapter->stop();
    ASSERT_EQ(OK, writer->stop());

    const Bytes out = file.bytes();
    ASSERT_EQ(out.size(), front.size() + infoHeader.frameBytes + frames.size() + end.size());
    EXPECT_TRUE(std::equal(front.begin(), front.end(), out.begin()));
    EXPECT_TRUE(std::equal(end.begin(), end.end(), out.end() - end.size()));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), out.begin() + front.size() + infoHeader.frameBytes));
    const uint8_t* info = out.data() + front.size();
    ASSERT_TRUE(FindMP3Xing(info, infoHeader.frameBytes, infoHeader, &x));
    EXPECT_EQ(0, memcmp(info + x.frames - 8, "Xing", 4));  // bitrates vary
    EXPECT_EQ(300u, be32(info + x.frames));
    EXPECT_EQ(infoHeader.frameBytes + frames.size(), be32(info + x.frames + 4));
    const uint8_t* toc = info + x.frames + 8;
    const size_t total = infoHeader.frameBytes + frames.size();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(starts[i * 3] * 256 / total, toc[i]) << i;
    const uint8_t* lame = info + x.lame;
    EXPECT_EQ(0, memcmp(lame, "LAME3.100", 9));
    EXPECT_EQ(0xAB, lame[10]);
    EXPECT_EQ(0, lame[11]);  // the whole source's peak is not the cut's
    EXPECT_EQ(1234, lame[21] << 4 | lame[22] >> 4);
    EXPECT_EQ(300 + 529, (lame[22] & 15) << 8 | lame[23]);
    EXPECT_EQ(be32(info + x.frames + 4), be32(lame + 28));
    EXPECT_EQ(MP3TagCrc(frames.data(), frames.size()), lame[32] << 8 | lame[33]);
    EXPECT_EQ(MP3TagCrc(info, size_t(lame + 34 - info)), lame[34] << 8 | lame[35]);

    // Read back: the delay and padding the extractor publishes.
    MP3StreamInfo read;
    ASSERT_TRUE(ReadMP3InfoFrame(info, infoHeader.frameBytes, infoHeader, &read));
    EXPECT_EQ(300u, read.frames);
    EXPECT_EQ(1234, read.delay);
}

TEST(MP3WriterTest, ReservoirBytesGoIntoASilentFrameOfTheirOwn) {
    ScratchFile file(".mp3");
    sp<MP3Writer> writer = new MP3Writer(file.fd);
    sp<MediaAdapter> adapter = startWith(writer, mp3Format());
    Bytes reservoir(500);
    for (size_t i = 0; i < reservoir.size(); ++i) reservoir[i] = uint8_t(i * 7 + 1);
    push(adapter, reservoir.data(), reservoir.size(), 0, true);
    const Bytes f = frame(1, 0x55);  // 32 kbit/s: too small to hold 500 bytes
    push(adapter, f);
    adapter->stop();
    ASSERT_EQ(OK, writer->stop());

    const Bytes out = file.bytes();
    MP3FrameHeader info, made;
    ASSERT_TRUE(ParseMP3FrameHeader(out.data(), &info));
    ASSERT_TRUE(ParseMP3FrameHeader(out.data() + info.frameBytes, &made));
    ASSERT_EQ(out.size(), info.frameBytes + made.frameBytes + f.size());
    const uint8_t* m = out.data() + info.frameBytes;
    EXPECT_TRUE(std::all_of(m + 4, m + 4 + made.sideInfoBytes(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(reservoir.begin(), reservoir.end(), m + made.frameBytes - reservoir.size()));
    EXPECT_TRUE(std::equal(f.begin(), f.end(), out.end() - f.size()));
    MP3XingLayout x;
    ASSERT_TRUE(FindMP3Xing(out.data(), info.frameBytes, info, &x));
    EXPECT_EQ(2u, be32(out.data() + x.frames));
    EXPECT_EQ(0, memcmp(out.data() + x.lame, "qnedit", 6));  // no source extension: our name
}

TEST(MP3WriterTest, WhatIsNotOneWholeFrameFailsTheFile) {
    const Bytes f = frame(9, 1);
    for (const Bytes& bad : {Bytes(f.begin(), f.end() - 1), Bytes(10, 0xFF), Bytes(600, 1)}) {
        ScratchFile file(".mp3");
        sp<MP3Writer> writer = new MP3Writer(file.fd);
        sp<MediaAdapter> adapter = startWith(writer, mp3Format());
        push(adapter, f);
        push(adapter, bad);
        adapter->stop();
        EXPECT_EQ(ERROR_MALFORMED, writer->stop()) << bad.size();
    }
}

}  // namespace
