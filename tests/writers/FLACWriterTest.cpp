/*
 * Checks the FLAC writer by feeding it samples through a MediaAdapter, stopping it and reading the
 * finished file back. flacBlocks splits the written metadata into a map keyed by block type number
 * or, for application blocks, by their four-byte id. totalSamples and md5IsZero read fixed
 * STREAMINFO offsets, so they assume STREAMINFO is the first block. Tests that need the external
 * flac tool are skipped when it is absent, while the last test drives the stream-header parser
 * directly on hand-built headers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <media/stagefright/FLACWriter.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/Utils.h>

#include "QNMediaFlacFrameConverter.h"
#include "extractor/Sniffers.h"
#include "flac/FlacStreamHeader.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

// The metadata blocks of a FLAC file by type (application blocks by their
// id), bodies without the id; `framesAt` receives where the frames start.
std::map<std::string, Bytes> flacBlocks(const Bytes& f, size_t* framesAt = nullptr) {
    std::map<std::string, Bytes> blocks;
    EXPECT_TRUE(f.size() >= 4 && memcmp(f.data(), "fLaC", 4) == 0);
    size_t pos = 4;
    // Stops at the block with the last-metadata flag, or when fewer than four header bytes remain;
    // a repeated key overwrites the earlier block.
    for (bool last = false; !last && pos + 4 <= f.size();) {
        // The size is a 24-bit big-endian count after the type byte: 0x00 0x00 0x22 gives 34, the
        // STREAMINFO length.
        const size_t size = (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3], body = pos + 4;
        EXPECT_LE(body + size, f.size());
        const int type = f[pos] & 0x7F;
        last = f[pos] & 0x80;
        const bool app = type == 2 && size >= 4;
        blocks[app ? std::string(&f[body], &f[body + 4]) : std::to_string(type)] =
            Bytes(f.begin() + long(body + (app ? 4 : 0)), f.begin() + long(std::min(f.size(), body + size)));
        pos = body + size;
        EXPECT_TRUE(last || pos + 4 <= f.size()) << "no last-metadata-block flag";
    }
    if (framesAt) *framesAt = pos;
    return blocks;
}

uint64_t totalSamples(const Bytes& f) {
    // Offset 8 skips the four-byte marker and the first block's header, landing on the STREAMINFO
    // body.
    const uint8_t* s = &f[8];
    // The total sample count is 36 bits: the low nibble of body byte 13 followed by bytes 14 to
    // 17, big-endian.
    return (uint64_t(s[13] & 0x0F) << 32) | (uint64_t(s[14]) << 24) | (s[15] << 16) | (s[16] << 8) | s[17];
}

// File bytes 26 to 41 are body bytes 18 to 33, the 16-byte MD5 signature of the decoded audio.
bool md5IsZero(const Bytes& f) { return std::all_of(&f[26], &f[42], [](uint8_t b) { return b == 0; }); }

bool flacTests(const std::string& path) { return run("flac -s -t " + path) == 0; }

// What the flac tool decodes; nothing unless it also finds the stream sound.
Bytes flacDecode(const std::string& path) {
    std::string out;
    if (flacTests(path)) run("flac -s -d -c --force-raw-format --endian=little --sign=signed " + path, &out);
    return Bytes(out.begin(), out.end());
}

TEST(FLACWriterTest, EncodedPcmWithItemsPassesTheFlacToolAndDecodesBack) {
    if (!haveTool("flac")) GTEST_SKIP() << "flac missing";
    struct Case {
        int channels, encoding, waveformCount;
        bool lateWaveform;  // given while the samples arrive
    };
    const Case cases[] = {
        {2, kAudioEncodingPcm16bit, 2, false},
        {1, kAudioEncodingPcm24bitPacked, 100, true},  // fits the padding
        {1, kAudioEncodingPcm16bit, 20000, true},      // does not: the frames move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveformCount);
        // Two seconds plus 77 frames, so the stream does not end on a round number of samples.
        const Bytes tone = tone16(c.channels, 2 * 44100 + 77);
        Bytes pcm = c.encoding == kAudioEncodingPcm16bit ? tone : Bytes();
        // For the 24-bit case each 16-bit sample becomes three bytes: a low byte taken from the
        // index, then the original two, so the upper 16 bits carry the tone.
        for (size_t i = 0; pcm.empty() && i < tone.size(); i += 2) pcm.insert(pcm.end(), {uint8_t(i), tone[i], tone[i + 1]});
        // The waveform count is in two-byte units, so 100 gives 200 bytes and 20000 gives 40000.
        Bytes waveform(2 * c.waveformCount);
        for (size_t i = 0; i < waveform.size(); ++i) waveform[i] = uint8_t(i);
        ScratchFile file(".flac");
        sp<FLACWriter> writer = new FLACWriter(file.fd);
        ASSERT_EQ(OK, writer->setUserMessage(reinterpret_cast<const uint8_t*>("message")));
        ASSERT_EQ(OK, writer->setAudioRecodingMeta(0, String8("vr")));
        sp<AMessage> params = new AMessage;
        // -2 is expected back as the eight-byte big-endian two's complement FF FF FF FF FF FF FF
        // FE in the bksz block.
        params->setInt32("bookmark-size", -2);
        ASSERT_EQ(OK, writer->setRecodingParams(params));
        // The later call replaces this one-unit waveform, so the wafm check below shows that a
        // second setWaveform wins, whether it comes before start or during recording.
        writer->setWaveform(reinterpret_cast<const uint8_t*>("\x11\x22"), 1);  // replaced below when late
        if (!c.lateWaveform) writer->setWaveform(waveform.data(), c.waveformCount);
        sp<MediaAdapter> source = makeSource(pcmFormat(c.channels, 44100, c.encoding));
        ASSERT_EQ(OK, writer->addSource(source));
        ASSERT_EQ(OK, writer->start());
        EXPECT_EQ(INVALID_OPERATION, writer->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
        // 1001 is odd and not a multiple of three, so pieces split the 2-byte mono and 4-byte
        // stereo 16-bit frames as well as the 3-byte 24-bit samples.
        pushInPieces(source, pcm, 1001);  // pieces cut through sample frames
        if (c.lateWaveform) writer->setWaveform(waveform.data(), c.waveformCount);
        ASSERT_EQ(OK, writer->stop());

        const Bytes f = file.bytes();
        const auto blocks = flacBlocks(f);
        // Expected samples per channel: for the stereo 16-bit case, 4 × 88277 bytes / 2 / 2 =
        // 88277.
        EXPECT_EQ(pcm.size() / c.channels / (c.encoding == kAudioEncodingPcm16bit ? 2 : 3), totalSamples(f));
        // Encoding from PCM gives a non-zero MD5 signature, unlike the ready frames in the next
        // test.
        EXPECT_FALSE(md5IsZero(f));
        EXPECT_TRUE(blocks.count("wafm") && blocks.at("wafm") == waveform);
        EXPECT_TRUE(flacDecode(file.path()) == pcm);
        // The message is stored without its terminating zero: seven bytes.
        EXPECT_EQ(Bytes({'m', 'e', 's', 's', 'a', 'g', 'e'}), blocks.at("umsg"));
        EXPECT_EQ(Bytes({'v', 'r'}), blocks.at("rmod"));
        EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), blocks.at("bksz"));
    }
}

// Frames of the flac tool's stream, with the stream header from each place
// a writer may find it.
TEST(FLACWriterTest, FramesWithTheStreamHeaderFromTheFormatAConfigSampleOrTheFirstFrame) {
    if (!haveTool("flac")) GTEST_SKIP() << "flac missing";
    // A stream made by the flac tool, cut into its frames by the FLAC extractor.
    ScratchFile raw(".raw"), encoded(".flac");
    const Bytes pcm = tone16(2, 44100 + 300);
    writeFile(raw.path(), pcm);
    ASSERT_EQ(0, run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                     "--sample-rate=44100 --blocksize=1152 -o " + encoded.path() + " " + raw.path()));
    size_t framesAt = 0;
    Bytes header = encoded.bytes();
    flacBlocks(header, &framesAt);
    header.resize(framesAt);  // "fLaC" and every metadata block
    sp<IMediaExtractor> extractor = CreateFLACExtractor(new FileSource(encoded.path().c_str()));
    ASSERT_TRUE(extractor != nullptr && extractor->setOutputFormatFlag(5) == OK);
    std::vector<Bytes> frames;
    for (audiotest::Sample& sample : audiotest::ReadTrack(extractor)) frames.push_back(std::move(sample.bytes));
    ASSERT_GT(frames.size(), 30u);

    // As the muxer builds the track format from a message with "csd-0".
    sp<AMessage> message = new AMessage;
    message->setString("mime", MEDIA_MIMETYPE_AUDIO_FLAC);
    message->setInt32("channel-count", 2);
    message->setInt32("sample-rate", 44100);
    message->setBuffer("csd-0", bufferOf(header));
    sp<MetaData> fromCsd = new MetaData;
    convertMessageToMetaData(message, fromCsd);
    // The frame converter's header from the first 42 bytes (marker and
    // STREAMINFO) and its trimmed frames.
    sp<AMessage> trackFormat = new AMessage;
    // 42 bytes are the four-byte marker, the block header and the 34-byte STREAMINFO body, leaving
    // out any later blocks.
    trackFormat->setBuffer("csd-0", bufferOf(Bytes(header.begin(), header.begin() + 42)));
    sp<qnmediaeditor::QNMediaFlacFrameConverter> converter = new qnmediaeditor::QNMediaFlacFrameConverter(trackFormat);
    sp<ABuffer> csd;
    ASSERT_TRUE(converter->getCSDBuffer(&csd, 0));
    std::vector<Bytes> converted;
    for (size_t i = 5; i <= 20; ++i) {
        sp<ABuffer> in = bufferOf(frames[i]), out;
        in->meta()->setInt64("timeUs", 0);
        ASSERT_TRUE(converter->convert(in, &out));
        converted.push_back(bytesOf(out));
    }
    sp<MetaData> bare = new MetaData;
    bare->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);

    struct Case {
        const char* name;
        sp<MetaData> format;
        std::vector<Bytes> configs, frames;
        Bytes pcm;
    };
    // One 1152-sample block of 16-bit stereo takes 4 bytes per frame, 4608 bytes.
    const size_t frameBytes = 4 * 1152;
    const Case cases[] = {
        {"the track format", fromCsd, {}, frames, pcm},
        {"config samples (the second is dropped)", bare, {bytesOf(csd), bytesOf(csd)}, converted,
         Bytes(pcm.begin() + 5 * frameBytes, pcm.begin() + 21 * frameBytes)},
        {"the first frame", bare, {}, frames, pcm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file(".flac");
        sp<FLACWriter> writer = new FLACWriter(file.fd);
        sp<MediaAdapter> source = makeSource(c.format);
        ASSERT_EQ(OK, writer->addSource(source));
        ASSERT_EQ(OK, writer->start());
        for (const Bytes& config : c.configs) push(source, config.data(), config.size(), 0, true);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // 26122 µs is one 1152-sample block at 44.1 kHz, rounded down from 26122.4.
            push(source, c.frames[i], int64_t(i) * 26122);
            if (i == 3) push(source, Bytes(100, 0x55));  // not a frame: dropped
        }
        ASSERT_EQ(OK, writer->stop());

        const Bytes f = file.bytes();
        EXPECT_EQ(c.pcm.size() / 4, totalSamples(f));
        // The MD5 stays zero when ready frames are written, unlike the encoded PCM above.
        EXPECT_TRUE(md5IsZero(f));
        // Block sizes: all frames 1152 but a short last one.
        EXPECT_EQ(Bytes({0x04, 0x80, 0x04, 0x80}), Bytes(f.begin() + 8, f.begin() + 12));
        if (!c.configs.empty()) EXPECT_EQ(1u, flacBlocks(f).count("4"));  // the converter's VORBIS_COMMENT is kept
        EXPECT_TRUE(flacDecode(file.path()) == c.pcm);
    }
}

TEST(FLACWriterTest, EmptyStreamsAndAWaveformWithoutRoom) {
    if (!haveTool("flac")) GTEST_SKIP() << "flac missing";
    {
        // No samples: PCM gives an empty stream; frames need the track's
        // audio parameters or there is nothing to describe.
        ScratchFile pcmFile(".flac"), framesFile(".flac");
        sp<FLACWriter> writer = new FLACWriter(pcmFile.fd);
        EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(makeSource(pcmFormat(2, 44100, kAudioEncodingPcmFloat))));
        // A refused source leaves the writer free to take another.
        ASSERT_EQ(OK, writer->addSource(makeSource(pcmFormat(2, 48000, kAudioEncodingPcm16bit))));
        ASSERT_EQ(OK, writer->start());
        ASSERT_EQ(OK, writer->stop());
        EXPECT_TRUE(flacTests(pcmFile.path()));
        sp<MetaData> bare = new MetaData;
        bare->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
        writer = new FLACWriter(framesFile.fd);
        ASSERT_EQ(OK, writer->addSource(makeSource(bare)));
        ASSERT_EQ(OK, writer->start());
        EXPECT_EQ(ERROR_MALFORMED, writer->stop());
    }
    ScratchFile file(".flac");
    // A second, write-only descriptor, so the writer cannot read back the frames it has written.
    const int writeOnly = open(file.path().c_str(), O_WRONLY);
    // A late waveform with no room and frames that cannot be read back to
    // move: reported lost, and the file stays whole.
    sp<FLACWriter> writer = new FLACWriter(writeOnly);
    sp<MediaAdapter> source = makeSource(pcmFormat(1, 44100, kAudioEncodingPcm16bit));
    ASSERT_EQ(OK, writer->addSource(source));
    ASSERT_EQ(OK, writer->start());
    pushInPieces(source, tone16(1, 44100), 4096);
    const Bytes waveform(40000, 0x5A);
    writer->setWaveform(waveform.data(), 20000);
    EXPECT_EQ(ERROR_IO, writer->stop());
    close(writeOnly);
    EXPECT_EQ(0u, flacBlocks(file.bytes()).count("wafm"));
    EXPECT_TRUE(flacTests(file.path()));
}

TEST(FLACWriterTest, StreamHeaderFormsAndDamagedHeaders) {
    // STREAMINFO: blocks 4096, 44100 Hz, 2 channels, 16 bits.
    Bytes info(34, 0);
    info[0] = 0x10, info[2] = 0x10;
    // Bytes 10 to 13 pack 20 bits of rate, 3 of channels minus one and 5 of bits minus one:
    // 0x0AC44 is 44100, then 001 gives 2 channels and 01111 gives 16 bits.
    info[10] = 0x0A, info[11] = 0xC4, info[12] = 0x42, info[13] = 0xF0;
    Bytes full = {'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22};  // last flag clear, nothing after
    full.insert(full.end(), info.begin(), info.end());
    Bytes withComment = full;
    withComment.insert(withComment.end(), {0x84, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes block(full.begin() + 4, full.end());
    for (const Bytes* form : {&info, &block, &full, &withComment}) {
        FlacStreamHeader h;
        ASSERT_TRUE(FlacStreamHeader::parse(form->data(), form->size(), &h));
        EXPECT_EQ(44100u, h.info.sampleRate);
        EXPECT_EQ(2u, h.info.channels);
        EXPECT_EQ(16u, h.info.bitsPerSample);
        EXPECT_EQ(form == &withComment ? 1u : 0u, h.kept.size());
    }
    // A block running past the end, a first block that is not STREAMINFO.
    FlacStreamHeader h;
    for (size_t cut = 1; cut < withComment.size(); ++cut) {
        // Only two lengths parse: 42, the complete header with nothing after, and 34, the length
        // of a bare STREAMINFO body.
        EXPECT_EQ(cut == full.size() || cut == 34, FlacStreamHeader::parse(withComment.data(), cut, &h)) << cut;
    }
    // Turning the first block's type into 4 means STREAMINFO is no longer the first block.
    full[4] = 0x04;
    EXPECT_FALSE(FlacStreamHeader::parse(full.data(), full.size(), &h));
}

}  // namespace
