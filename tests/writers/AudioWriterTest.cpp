// The audio writers (AMR, WAVE, FLAC): files checked byte by byte and by the
// independent tools (ffprobe, ffmpeg, flac) where they are installed.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <map>

#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/FLACWriter.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/QNWAVEWriter.h>
#include <media/stagefright/Utils.h>

#include "amr/AMRFrames.h"
#include "extractor/Sniffers.h"
#include "flac/FlacStreamHeader.h"
#include "writers/WaveChunks.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

// One stored frame of a type: its header byte (quality bit set) and payload.
Bytes frame(bool wideband, unsigned type, uint8_t fill) {
    const uint8_t header = uint8_t((type << 3) | 0x04);
    Bytes f(AMRFrameSize(wideband, header), fill);
    f[0] = header;
    return f;
}

TEST(AMRWriterTest, FramesFollowTheMagicOfTheirKindAndDecode) {
    // Narrow and wide band, and a wide-band stream without a sample.
    for (const auto& [wideband, samples] : {std::pair<bool, int>{false, 100}, {true, 100}, {true, 0}}) {
        SCOPED_TRACE(std::to_string(wideband) + " x" + std::to_string(samples));
        const std::string magic = wideband ? "#!AMR-WB\n" : "#!AMR\n", rate = wideband ? "16000" : "8000";
        const char* mime = wideband ? MEDIA_MIMETYPE_AUDIO_AMR_WB : MEDIA_MIMETYPE_AUDIO_AMR_NB;
        ScratchFile file(wideband ? ".awb" : ".amr");
        sp<AMRWriter> writer = new AMRWriter(file.fd);
        ASSERT_EQ(OK, writer->initCheck());
        EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(new MediaAdapter(format(MEDIA_MIMETYPE_AUDIO_AAC))));
        sp<MediaAdapter> source = startWith(writer, format(mime, wideband ? 16000 : 8000));
        Bytes expected(magic.begin(), magic.end());
        int frames = 0;
        for (int i = 0; i < samples; ++i) {
            // Speech frames of every mode, some samples with a second frame
            // (NO_DATA: the header byte alone).
            const Bytes speech = frame(wideband, i % (wideband ? 9 : 8), uint8_t(i));
            Bytes sample = speech;
            if (i % 7 == 0) sample.push_back(frame(wideband, 15, 0)[0]);
            frames += i % 7 == 0 ? 2 : 1;
            push(source, sample, i * 20000);
            expected.insert(expected.end(), sample.begin(), sample.end());
            // Malformed samples are left out: cut short, a second frame cut
            // short, a reserved frame type, and nothing at all.
            Bytes bad = speech;
            switch (i % 4) {
                case 0: bad.pop_back(); break;
                case 1: bad.push_back(0x3C); break;
                case 2: bad = {0x4C, 1}; break;
                default: bad.clear();
            }
            push(source, bad, i * 20000);
        }
        ASSERT_EQ(OK, writer->stop());
        EXPECT_TRUE(writer->reachedEOS());
        EXPECT_TRUE(file.bytes() == expected);

        if (!haveTool("ffprobe") || samples == 0) continue;
        EXPECT_EQ(std::string("codec_name=") + (wideband ? "amr_wb" : "amr_nb") + "\nsample_rate=" + rate +
                      "\nnb_read_packets=" + std::to_string(frames) + "\n",
                  probeEntries(file.path(), "stream=codec_name,sample_rate,nb_read_packets", "-count_packets"));
    }
}

// The chunk bodies of a RIFF/WAVE file by id; fails the test on a broken
// layout.
std::map<std::string, Bytes> riffChunks(const Bytes& f) {
    std::map<std::string, Bytes> chunks;
    EXPECT_TRUE(f.size() >= 12 && !memcmp(f.data(), "RIFF", 4) && !memcmp(f.data() + 8, "WAVE", 4));
    EXPECT_EQ(f.size() - 8, le(f.data() + 4, 4)) << "RIFF size";
    size_t pos = 12;
    for (size_t size; pos + 8 <= f.size(); pos += 8 + size + (size & 1)) {
        size = le(f.data() + pos + 4, 4);
        chunks.emplace(std::string(&f[pos], &f[pos + 4]),
                       Bytes(f.begin() + long(pos + 8), f.begin() + long(std::min(f.size(), pos + 8 + size))));
    }
    EXPECT_EQ(pos, f.size()) << "chunks must fill the file exactly";
    return chunks;
}

// Starts a writer, pushes `pcm` in pieces and stops.
status_t writeWave(const sp<QNWAVEWriter>& writer, const sp<MetaData>& format, const Bytes& pcm, size_t piece) {
    pushInPieces(startWith(writer, format), pcm, piece);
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
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 37 + (i >> 7));
        for (size_t i = 0; c.encoding == kAudioEncodingPcmFloat && i < pcm.size() / 4; ++i) {
            const float v = std::sin(float(i) * 0.01f) * 0.8f;
            memcpy(&pcm[4 * i], &v, 4);
        }
        ScratchFile file(".wav");
        sp<QNWAVEWriter> writer = new QNWAVEWriter(file.fd);
        sp<MetaData> format = pcmFormat(c.channels, 48000, c.encoding);
        if (c.editorBits > 0) format->setInt32('bPsp', c.editorBits);
        ASSERT_EQ(OK, writeWave(writer, format, pcm, 999));
        EXPECT_TRUE(writer->reachedEOS());
        const Bytes f = file.bytes();
        auto chunks = riffChunks(f);
        const Bytes& fmt = chunks["fmt "];
        ASSERT_EQ(extensible ? 40u : 16u, fmt.size());
        EXPECT_EQ(extensible ? 0xFFFEu : 1u, le(&fmt[0], 2));
        EXPECT_EQ(unsigned(c.channels * c.bytesPerSample), le(&fmt[12], 2));  // block align
        if (c.channels == 6) EXPECT_EQ(0x3Fu, le(&fmt[20], 4));              // 5.1 mask
        EXPECT_EQ(c.encoding == kAudioEncodingPcmFloat, chunks.count("fact") == 1);
        if (chunks.count("fact")) EXPECT_EQ(frames, le(chunks["fact"].data(), 4));
        EXPECT_TRUE(chunks["data"] == pcm);

        if (!tools) continue;
        EXPECT_EQ("codec_name=" + std::string(c.codec) + "\nsample_rate=48000\nchannels=" +
                      std::to_string(c.channels) + "\n",
                  probeEntries(file.path(), "stream=codec_name,sample_rate,channels"));
        std::string decoded;
        ASSERT_EQ(0, run("ffmpeg -v error -i " + file.path() + " -f " + c.rawFormat + " -", &decoded));
        EXPECT_TRUE(Bytes(decoded.begin(), decoded.end()) == pcm);
    }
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
    sp<MediaAdapter> source = startWith(writer, pcmFormat(1, 8000, kAudioEncodingPcm8bit));
    EXPECT_EQ(INVALID_OPERATION, writer->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
    // 3 bytes of 8-bit mono and an empty buffer: the pad byte keeps the
    // items that follow on even offsets.
    const Bytes pcm = {0x80, 0x81, 0x7F};
    push(source, pcm.data(), 2);
    push(source, pcm.data(), 0);
    push(source, pcm.data() + 2, 1);
    const uint8_t waveform[] = {0x01, 0x02, 0x7F, 0xFF, 0x00, 0x10};
    writer->setWaveform(waveform, 3);  // computed during the write
    ASSERT_EQ(OK, writer->stop());

    const Bytes f = file.bytes();
    auto chunks = riffChunks(f);
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_EQ(pcm, chunks["data"]);
    EXPECT_EQ(Bytes({0x14, 0x1A, 0x99, 0xBE, 0x1C, 0, 0, 0}), chunks["bksz"]);  // 123456789012
    EXPECT_EQ(text("hello there"), chunks["umsg"]);
    EXPECT_EQ(text("vr:1"), chunks["rmod"]);
    EXPECT_EQ(Bytes(waveform, waveform + 6), chunks["wafm"]);
}

TEST(WAVEWriterTest, RefusalsAndTheEmptyStream) {
    ScratchFile file(".wav");
    sp<QNWAVEWriter> writer = new QNWAVEWriter(file.fd);
    sp<MetaData> noChannels = pcmFormat(2, 44100);
    noChannels->remove(kKeyChannelCount);
    EXPECT_EQ(BAD_VALUE, writer->addSource(new MediaAdapter(noChannels)));
    EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(new MediaAdapter(pcmFormat(2, 44100, 7))));
    EXPECT_EQ(INVALID_OPERATION, writer->start());  // no track
    // No samples at all: a complete file with an empty data chunk.
    ASSERT_EQ(OK, writeWave(writer, pcmFormat(1, 8000, kAudioEncodingPcm16bit), Bytes(), 1));
    auto chunks = riffChunks(file.bytes());
    EXPECT_EQ(2u, chunks.size());
    EXPECT_TRUE(chunks.count("data") && chunks["data"].empty());
    if (haveTool("ffprobe")) EXPECT_EQ(0, run("ffprobe -v error " + file.path()));
}

TEST(WAVEWriterTest, DataIsCappedSoTheRiffSizeFits) {
    // 44-byte header, 100 bytes of items, 4-byte frames.
    const uint64_t max = WaveChunks::maxDataBytes(44, 100, 4);
    EXPECT_EQ(0u, max % 4);
    EXPECT_LE(36 + max + 1 + 100, 0xFFFFFFFFull);
    EXPECT_GT(36 + max + 4 + 1 + 100, 0xFFFFFFFFull);
    EXPECT_EQ(0u, WaveChunks::maxDataBytes(44, 0xFFFFFFFFull, 4));
}

TEST(WAVEWriterTest, AWriteFailureMidStreamIsReportedAndNeverBlocksTheProducer) {
    ScratchFile file(".wav");
    {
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
    const uint64_t data = le(f.data() + 40, 4);
    EXPECT_GT(data, 0u);
    EXPECT_EQ(0u, data % 4096);
    EXPECT_LE(44u + data, f.size());
    EXPECT_EQ(36u + data, le(f.data() + 4, 4));
}

// The metadata blocks of a FLAC file by type (application blocks by their
// id), bodies without the id; `framesAt` receives where the frames start.
std::map<std::string, Bytes> flacBlocks(const Bytes& f, size_t* framesAt = nullptr) {
    std::map<std::string, Bytes> blocks;
    EXPECT_TRUE(f.size() >= 4 && memcmp(f.data(), "fLaC", 4) == 0);
    size_t pos = 4;
    for (bool last = false; !last && pos + 4 <= f.size();) {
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
    const uint8_t* s = &f[8];
    return (uint64_t(s[13] & 0x0F) << 32) | (uint64_t(s[14]) << 24) | (s[15] << 16) | (s[16] << 8) | s[17];
}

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
        const Bytes tone = tone16(c.channels, 2 * 44100 + 77);
        Bytes pcm = c.encoding == kAudioEncodingPcm16bit ? tone : Bytes();
        for (size_t i = 0; pcm.empty() && i < tone.size(); i += 2) pcm.insert(pcm.end(), {uint8_t(i), tone[i], tone[i + 1]});
        Bytes waveform(2 * c.waveformCount);
        for (size_t i = 0; i < waveform.size(); ++i) waveform[i] = uint8_t(i);
        ScratchFile file(".flac");
        sp<FLACWriter> writer = new FLACWriter(file.fd);
        ASSERT_EQ(OK, writer->setUserMessage(reinterpret_cast<const uint8_t*>("message")));
        ASSERT_EQ(OK, writer->setAudioRecodingMeta(0, String8("vr")));
        sp<AMessage> params = new AMessage;
        params->setInt32("bookmark-size", -2);
        ASSERT_EQ(OK, writer->setRecodingParams(params));
        writer->setWaveform(reinterpret_cast<const uint8_t*>("\x11\x22"), 1);  // replaced below when late
        if (!c.lateWaveform) writer->setWaveform(waveform.data(), c.waveformCount);
        sp<MediaAdapter> source = startWith(writer, pcmFormat(c.channels, 44100, c.encoding));
        EXPECT_EQ(INVALID_OPERATION, writer->setUserMessage(reinterpret_cast<const uint8_t*>("late")));
        pushInPieces(source, pcm, 1001);  // pieces cut through sample frames
        if (c.lateWaveform) writer->setWaveform(waveform.data(), c.waveformCount);
        ASSERT_EQ(OK, writer->stop());

        const Bytes f = file.bytes();
        const auto blocks = flacBlocks(f);
        EXPECT_EQ(pcm.size() / c.channels / (c.encoding == kAudioEncodingPcm16bit ? 2 : 3), totalSamples(f));
        EXPECT_FALSE(md5IsZero(f));
        EXPECT_TRUE(blocks.count("wafm") && blocks.at("wafm") == waveform);
        EXPECT_TRUE(flacDecode(file.path()) == pcm);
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
    sp<MetaData> bare = new MetaData;
    bare->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);

    struct Case {
        const char* name;
        sp<MetaData> format;
        std::vector<Bytes> configs;
    };
    const Case cases[] = {
        {"the track format", fromCsd, {}},
        {"config samples (the second is dropped)", bare, {header, header}},
        {"the first frame", bare, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file(".flac");
        sp<FLACWriter> writer = new FLACWriter(file.fd);
        sp<MediaAdapter> source = startWith(writer, c.format);
        for (const Bytes& config : c.configs) push(source, config.data(), config.size(), 0, true);
        for (size_t i = 0; i < frames.size(); ++i) {
            push(source, frames[i], int64_t(i) * 26122);
            if (i == 3) push(source, Bytes(100, 0x55));  // not a frame: dropped
        }
        ASSERT_EQ(OK, writer->stop());

        const Bytes f = file.bytes();
        EXPECT_EQ(pcm.size() / 4, totalSamples(f));
        EXPECT_TRUE(md5IsZero(f));
        // Block sizes: all frames 1152 but a short last one.
        EXPECT_EQ(Bytes({0x04, 0x80, 0x04, 0x80}), Bytes(f.begin() + 8, f.begin() + 12));
        if (!c.configs.empty()) EXPECT_EQ(1u, flacBlocks(f).count("4"));  // the config's VORBIS_COMMENT is kept
        EXPECT_TRUE(flacDecode(file.path()) == pcm);
    }
}

TEST(FLACWriterTest, EmptyStreamsAndAWaveformWithoutRoom) {
    if (!haveTool("flac")) GTEST_SKIP() << "flac missing";
    {
        // No samples: PCM gives an empty stream; frames need the track's
        // audio parameters or there is nothing to describe.
        ScratchFile pcmFile(".flac"), framesFile(".flac");
        sp<FLACWriter> writer = new FLACWriter(pcmFile.fd);
        EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(new MediaAdapter(pcmFormat(2, 44100, kAudioEncodingPcmFloat))));
        startWith(writer, pcmFormat(2, 48000, kAudioEncodingPcm16bit));
        ASSERT_EQ(OK, writer->stop());
        EXPECT_TRUE(flacTests(pcmFile.path()));
        sp<MetaData> bare = new MetaData;
        bare->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
        writer = new FLACWriter(framesFile.fd);
        startWith(writer, bare);
        EXPECT_EQ(ERROR_MALFORMED, writer->stop());
    }
    ScratchFile file(".flac");
    const int writeOnly = open(file.path().c_str(), O_WRONLY);
    // A late waveform with no room and frames that cannot be read back to
    // move: reported lost, and the file stays whole.
    sp<FLACWriter> writer = new FLACWriter(writeOnly);
    sp<MediaAdapter> source = startWith(writer, pcmFormat(1, 44100, kAudioEncodingPcm16bit));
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
    info[10] = 0x0A, info[11] = 0xC4, info[12] = 0x42, info[13] = 0xF0;
    Bytes full = {'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22};  // last flag clear, nothing after
    full.insert(full.end(), info.begin(), info.end());
    Bytes withComment = full;
    withComment.insert(withComment.end(), {0x84, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    FlacStreamHeader h;
    ASSERT_TRUE(FlacStreamHeader::parse(withComment.data(), withComment.size(), &h));
    EXPECT_EQ(1u, h.kept.size());
    // Cut anywhere but after a block or to the bare STREAMINFO body: a
    // block running past the end. Then a first block that is not STREAMINFO.
    for (size_t cut = 1; cut < withComment.size(); ++cut) {
        EXPECT_EQ(cut == full.size() || cut == 34, FlacStreamHeader::parse(withComment.data(), cut, &h)) << cut;
    }
    full[4] = 0x04;
    EXPECT_FALSE(FlacStreamHeader::parse(full.data(), full.size(), &h));
}

}  // namespace
