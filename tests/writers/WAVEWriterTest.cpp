/*
 * Tests QNWAVEWriter by writing PCM through a MediaAdapter and splitting the output file into its
 * RIFF chunks. Each sample format must get the expected fmt layout, plain or extensible, and a
 * fact chunk only for float. The data must be stored unchanged, and ffprobe and ffmpeg confirm
 * this when they are installed. Other tests cover the items that follow an odd-sized data chunk,
 * setups the writer refuses, the data cap that keeps the RIFF size within 32 bits, and a write
 * failure partway through the stream.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>

#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/QNWAVEWriter.h>

#include "writers/WriterTestSupport.h"
#include "writers/WaveChunks.h"

using namespace android;
using namespace writertest;

namespace {

// The chunk bodies of a RIFF/WAVE file by id; fails the test on a broken
// layout.
std::map<std::string, Bytes> riffChunks(const Bytes& f) {
    std::map<std::string, Bytes> chunks;
    EXPECT_TRUE(f.size() >= 12 && !memcmp(f.data(), "RIFF", 4) && !memcmp(f.data() + 8, "WAVE", 4));
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(f.size() - 8, le(f.data() + 4, 4)) << "RIFF size";
    size_t pos = 12;
    // Each chunk is an 8-byte id and size followed by a body padded to an even length: a 3-byte
    // body moves pos by 8 + 3 + 1 = 12.
    for (size_t size; pos + 8 <= f.size(); pos += 8 + size + (size & 1)) {
        size = le(f.data() + pos + 4, 4);
        chunks.emplace(std::string(&f[pos], &f[pos + 4]),
                       Bytes(f.begin() + long(pos + 8), f.begin() + long(std::min(f.size(), pos + 8 + size))));
    }
    // pos lands exactly on the end only if the sizes and pad bytes tile the file with nothing left
    // over.
    EXPECT_EQ(pos, f.size()) << "chunks must fill the file exactly";
    return chunks;
}

// Starts a writer, pushes `pcm` in pieces and stops.
status_t writeWave(const sp<QNWAVEWriter>& writer, const sp<MetaData>& format, const Bytes& pcm, size_t piece) {
    sp<MediaAdapter> source = makeSource(format);
    status_t err = writer->addSource(source);
    if (err == OK) err = writer->start();
    if (err != OK) return err;
    pushInPieces(source, pcm, piece);
    return writer->stop();
}

TEST(WAVEWriterTest, EverySampleFormatIsStoredAsFfmpegReadsIt) {
    struct Case {
        int encoding, editorBits, channels, bytesPerSample;
        const char *codec, *rawFormat;
    };
    const Case cases[] = {
        {kAudioEncodingPcm16bit, -1, 2, 2, "pcm_s16le", "s16le"},
        {kAudioEncodingPcm8bit, -1, 1, 1, "pcm_u8", "u8"},
        {kAudioEncodingPcm24bitPacked, -1, 2, 3, "pcm_s24le", "s24le"},
        {-1, 24, 1, 3, "pcm_s24le", "s24le"},  // the muxer's bits-per-sample alone
        {kAudioEncodingPcm32bit, -1, 2, 4, "pcm_s32le", "s32le"},
        {kAudioEncodingPcmFloat, -1, 2, 4, "pcm_f32le", "f32le"},
        {kAudioEncodingPcm16bit, -1, 6, 2, "pcm_s16le", "s16le"},
    };
    const bool tools = haveTool("ffprobe") && haveTool("ffmpeg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec + std::string(" x") + std::to_string(c.channels));
        // Plain PCM for up to two channels of 8 or 16 bits, extensible beyond.
        const bool extensible = c.channels > 2 || c.bytesPerSample > 2;
        const size_t frames = 12345;
        Bytes pcm(frames * c.channels * c.bytesPerSample);
        // The byte pattern varies so that any misplaced byte shows up; for float the bytes are
        // then replaced with sine values within ±0.8.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 37 + (i >> 7));
        for (size_t i = 0; c.encoding == kAudioEncodingPcmFloat && i < pcm.size() / 4; ++i) {
            const float v = std::sin(float(i) * 0.01f) * 0.8f;
            memcpy(&pcm[4 * i], &v, 4);
        }
        ScratchFile file(".wav");
        sp<QNWAVEWriter> writer = new QNWAVEWriter(file.fd);
        sp<MetaData> format = pcmFormat(c.channels, 48000, c.encoding);
        // With encoding -1, pcmFormat sets no encoding, so only this bits-per-sample key says that
        // the samples are 24-bit.
        if (c.editorBits > 0) format->setInt32('bPsp', c.editorBits);
        // 999-byte pieces do not divide the frame sizes (999 / 6 = 166.5 for 24-bit stereo), so
        // frames are split across buffers.
        ASSERT_EQ(OK, writeWave(writer, format, pcm, 999));
        EXPECT_TRUE(writer->reachedEOS());
        const Bytes f = file.bytes();
        auto chunks = riffChunks(f);
        const Bytes& fmt = chunks["fmt "];
        ASSERT_EQ(extensible ? 40u : 16u, fmt.size());
        // 0xFFFE is WAVE_FORMAT_EXTENSIBLE and 1 is plain PCM; block align sits at offset 12 and
        // the channel mask at offset 20 of the extensible layout.
        EXPECT_EQ(extensible ? 0xFFFEu : 1u, le(&fmt[0], 2));
        EXPECT_EQ(unsigned(c.channels * c.bytesPerSample), le(&fmt[12], 2));  // block align
        if (c.channels == 6) EXPECT_EQ(0x3Fu, le(&fmt[20], 4));              // 5.1 mask
        EXPECT_EQ(c.encoding == kAudioEncodingPcmFloat, chunks.count("fact") == 1);
        // The fact chunk holds the frame count, here 12345.
        if (chunks.count("fact")) EXPECT_EQ(frames, le(chunks["fact"].data(), 4));
        EXPECT_TRUE(chunks["data"] == pcm);

        if (!tools) continue;
        EXPECT_EQ("codec_name=" + std::string(c.codec) + "\nsample_rate=48000\nchannels=" +
                      std::to_string(c.channels) + "\n",
                  probeEntries(file.path(), "stream=codec_name,sample_rate,channels"));
        std::string decoded;
        // Decoding to the raw format must give back exactly the bytes that were pushed.
        ASSERT_EQ(0, run("ffmpeg -v error -i " + file.path() + " -f " + c.rawFormat + " -", &decoded));
        EXPECT_TRUE(Bytes(decoded.begin(), decoded.end()) == pcm);
    }
    // The skip comes after the loop so that the layout checks still run without the tools.
    if (!tools) GTEST_SKIP() << "ffmpeg tools missing; layout checked only";
}

TEST(WAVEWriterTest, ItemsFollowAnOddSizedDataChunkAndReadBack) {
    ScratchFile file(".wav");
    sp<QNWAVEWriter> writer = new QNWAVEWriter(file.fd);
    ASSERT_EQ(OK, writer->setUserMessage(reinterpret_cast<const uint8_t*>("hello there")));
    ASSERT_EQ(OK, writer->setAudioRecodingMeta(0, String8("vr:1")));
    sp<AMessage> params = new AMessage;
    params->setInt64("bookmark-size", 123456789012LL);
    ASSERT_EQ(OK, writer->setRecodingParams(params));
    sp<MediaAdapter> source = makeSource(pcmFormat(1, 8000, kAudioEncodingPcm8bit));
    ASSERT_EQ(OK, writer->addSource(source));
    ASSERT_EQ(OK, writer->start());
    // Once started, the writer refuses to change the user message.
    EXPECT_EQ(INVALID_OPERATION, writer->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
    // 3 bytes of 8-bit mono and an empty buffer: the pad byte keeps the
    // items that follow on even offsets.
    const Bytes pcm = {0x80, 0x81, 0x7F};
    push(source, pcm.data(), 2);
    // An empty buffer must add nothing to the data.
    push(source, pcm.data(), 0);
    push(source, pcm.data() + 2, 1);
    const uint8_t waveform[] = {0x01, 0x02, 0x7F, 0xFF, 0x00, 0x10};
    writer->setWaveform(waveform, 3);  // computed during the write
    ASSERT_EQ(OK, writer->stop());

    const Bytes f = file.bytes();
    auto chunks = riffChunks(f);
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_EQ(pcm, chunks["data"]);
    // 123456789012 is 0x1CBE991A14, stored as eight little-endian bytes.
    EXPECT_EQ(Bytes({0x14, 0x1A, 0x99, 0xBE, 0x1C, 0, 0, 0}), chunks["bksz"]);  // 123456789012
    EXPECT_EQ(text("hello there"), chunks["umsg"]);
    EXPECT_EQ(text("vr:1"), chunks["rmod"]);
    EXPECT_EQ(Bytes(waveform, waveform + 6), chunks["wafm"]);
}

TEST(WAVEWriterTest, RefusalsAndTheEmptyStream) {
    // A descriptor open for reading only: start fails, stop repeats it.
    ScratchFile file(".wav");
    const int readOnly = open(file.path().c_str(), O_RDONLY);
    sp<QNWAVEWriter> writer = new QNWAVEWriter(readOnly);
    ASSERT_EQ(OK, writer->addSource(makeSource(pcmFormat(2, 44100, kAudioEncodingPcm16bit))));
    const status_t err = writer->start();
    EXPECT_NE(OK, err);
    // stop() reports the same error that start() hit.
    EXPECT_EQ(err, writer->stop());
    close(readOnly);

    writer = new QNWAVEWriter(file.fd);
    sp<MetaData> noChannels = pcmFormat(2, 44100);
    noChannels->remove(kKeyChannelCount);
    // Without a channel count the format is refused as BAD_VALUE; encoding 7 is refused as
    // unsupported.
    EXPECT_EQ(BAD_VALUE, writer->addSource(makeSource(noChannels)));
    EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(makeSource(pcmFormat(2, 44100, 7))));
    // Both sources were refused, so there is no track to start.
    EXPECT_EQ(INVALID_OPERATION, writer->start());  // no track
    // No samples at all: a complete file with an empty data chunk.
    ASSERT_EQ(OK, writeWave(writer, pcmFormat(1, 8000, kAudioEncodingPcm16bit), Bytes(), 1));
    auto chunks = riffChunks(file.bytes());
    // Only the fmt and data chunks; no items were set.
    EXPECT_EQ(2u, chunks.size());
    EXPECT_TRUE(chunks.count("data") && chunks["data"].empty());
    if (haveTool("ffprobe")) EXPECT_EQ(0, run("ffprobe -v error " + file.path()));
}

TEST(WAVEWriterTest, DataIsCappedSoTheRiffSizeFits) {
    // 44-byte header, 100 bytes of items, 4-byte frames.
    const uint64_t max = WaveChunks::maxDataBytes(44, 100, 4);
    EXPECT_EQ(0u, max % 4);
    // With the pad byte, 36 + data + 1 + items must fit in 32 bits, and one more 4-byte frame must
    // not.
    EXPECT_LE(36 + max + 1 + 100, 0xFFFFFFFFull);
    EXPECT_GT(36 + max + 4 + 1 + 100, 0xFFFFFFFFull);
    // When the items alone fill the 32-bit range, no data fits.
    EXPECT_EQ(0u, WaveChunks::maxDataBytes(44, 0xFFFFFFFFull, 4));
}

TEST(WAVEWriterTest, AWriteFailureMidStreamIsReportedAndNeverBlocksTheProducer) {
    ScratchFile file(".wav");
    {
        // Caps the file at 64 KiB while the cap object is alive; the writer is destroyed inside
        // the same scope.
        FileSizeCap cap(64 * 1024);
        ASSERT_TRUE(cap.active());
        sp<QNWAVEWriter> writer = new QNWAVEWriter(file.fd);
        // Far more buffers than the adapter queues: the writer keeps taking them.
        EXPECT_EQ(-EFBIG, writeWave(writer, pcmFormat(2, 44100, kAudioEncodingPcm16bit), Bytes(300 * 4096, 1), 4096));
    }
    // The header describes the samples that were written in full (a
    // partly written one may follow them).
    const Bytes f = file.bytes();
    ASSERT_GE(f.size(), 44u);
    // Offset 40 is the data chunk's size in the 44-byte header.
    const uint64_t data = le(f.data() + 40, 4);
    EXPECT_GT(data, 0u);
    // Each pushed buffer is one 4096-byte sample, so the recorded size counts whole samples only.
    EXPECT_EQ(0u, data % 4096);
    EXPECT_LE(44u + data, f.size());
    // The RIFF size is 36 + data, so no items follow the data.
    EXPECT_EQ(36u + data, le(f.data() + 4, 4));
}

}  // namespace
