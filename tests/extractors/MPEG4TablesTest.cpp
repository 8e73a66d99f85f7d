// Files built box by box: table layouts, NAL prefixes, edits and the
// device's items that encoders at hand do not produce.

#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "MPEG4TestFile.h"
#include "MPEG4TestRead.h"

using namespace android;
using namespace mp4test;

namespace {

Track VideoTrack(int nalLengthSize, size_t count) {
    Track t;
    t.sampleEntry = AvcEntry(uint8_t(nalLengthSize));
    for (size_t i = 0; i < count; ++i) {
        Sample s;
        // Each sample holds a lettered three-byte unit and a two-byte unit, so it is 2 × width + 5
        // bytes long.
        s.bytes = NalSample({std::string("\x65\x88", 2) + char('a' + i), "\x06\x05"}, nalLengthSize);
        s.sync = i % 3 == 0;
        t.samples.push_back(s);
    }
    return t;
}

TEST(MPEG4TablesTest, NalPrefixesOfEveryWidthBecomeStartCodesAndBadLengthsFailTheirReadOnly) {
    for (int width : {1, 2, 4}) {
        SCOPED_TRACE(width);
        File f;
        f.tracks.push_back(VideoTrack(width, 5));
        // For width 2 the prefix claims 4 bytes but only two follow.
        f.tracks[0].samples[1].bytes = BE(width + 2, width) + "\x65\x88";  // claims more than is left
        // Width 1 is left out: a lone zero byte there is a complete one-byte prefix of an empty
        // unit, not a cut one.
        if (width > 1) f.tracks[0].samples[2].bytes = NalSample({"\x41\x9a"}, width) + '\0';  // cut in a prefix
        sp<IMediaExtractor> extractor = OpenBytes(Build(f));
        ASSERT_NE(nullptr, extractor);
        sp<IMediaSource> source = extractor->getTrack(0);
        ASSERT_EQ(OK, source->start());
        const int32_t maxInput = IntOf(extractor->getTrackMetaData(0), kKeyMaxInputSize);
        for (size_t i = 0; i < 5; ++i) {
            Read r;
            if (i == 1 || (i == 2 && width > 1)) {
                EXPECT_EQ(kCorruptNal, ReadOne(source, &r)) << i;
                continue;
            }
            ASSERT_EQ(OK, ReadOne(source, &r)) << i;
            // Prefixes of every width come out as 4-byte start codes.
            EXPECT_EQ(std::string("\0\0\0\1\x65\x88", 6) + char('a' + i) + std::string("\0\0\0\1\x06\x05", 6), Text(r.bytes));
            // A width-1 sample of 7 bytes grows to 13 here, so the declared max input size has to
            // cover the converted output, not the stored bytes.
            EXPECT_LE(r.bytes.size(), size_t(maxInput));
        }
    }
}

TEST(MPEG4TablesTest, CompactSizesWideOffsetsAndNegativeCompositionOffsets) {
    File f;
    Track t = VideoTrack(4, 7);
    t.compactSizes = true;
    t.co64 = true;
    t.cttsVersion = 1;
    t.samplesPerChunk = 3;
    // At 100 ticks a second one tick is 10000 µs.
    t.timescale = 100;
    const int32_t offsets[] = {0, 3, -1, 2, -2, 0, 1};
    for (size_t i = 0; i < t.samples.size(); ++i) {
        t.samples[i].duration = uint32_t(1 + i);
        t.samples[i].ctsOffset = offsets[i];
    }
    f.tracks.push_back(t);
    std::vector<Read> samples = ReadTrack(OpenBytes(Build(f)), 0);
    ASSERT_EQ(7u, samples.size());
    int64_t dts = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dts * 10000, samples[i].decodingUs);
        // Sample 2: decode time 1 + 2 = 3 ticks, 30000 µs; its offset of -1 puts presentation at
        // 20000 µs.
        EXPECT_EQ((dts + offsets[i]) * 10000, samples[i].timeUs);
        EXPECT_EQ(i % 3 == 0, samples[i].sync != 0);
        EXPECT_EQ(t.samples[i].bytes.size(), samples[i].bytes.size());
        // Byte 6 is the letter: four bytes of start code, then the unit's first two bytes.
        EXPECT_EQ(char('a' + i), samples[i].bytes[6]);
        dts += t.samples[i].duration;
    }
}

// The 32-bit field `offset` bytes into the first `box` set to `value`.
std::string WithField(std::string file, const std::string& box, size_t offset, uint32_t value) {
    // The file is taken by value, so every call patches a fresh copy and the caller's bytes stay
    // as built.
    const size_t at = FindBox(file, box);
    EXPECT_NE(std::string::npos, at) << box;
    return file.replace(at + offset, 4, BE32(value));
}

TEST(MPEG4TablesTest, IndexesThatCannotHoldTheirClaimsAreRefused) {
    File f;
    f.tracks.push_back(VideoTrack(4, 6));
    const std::string good = Build(f);
    ASSERT_NE(nullptr, OpenBytes(good));
    const struct {
        const char* box;
        size_t offset;
        uint32_t value;
    } kCases[] = {
        // Entry counts beyond their box.
        {"stts", 12, 1000}, {"ctts", 12, 0xFFFFFFFF}, {"stss", 12, 0x40000000}, {"stsc", 12, 1000},
        {"stsz", 16, 0xFFFFFFFF}, {"stco", 12, 1000},
        {"mdhd", 20, 0},           // timescale
        {"stsz", 20, 0x7FFFFFFF},  // a 2 GB sample
        {"moov", 0, 0x7FFFFFF0},   // index larger than the file
        {"trak", 0, 3},            // size smaller than a header
        {"avcC", 8, 0x0242001E},   // unknown record version
    };
    // A full box header is 12 bytes, so entry counts sit at 12; 'stsz' keeps its constant size at
    // 12, its count at 16 and its first entry at 20; a version 0 'mdhd' has two 32-bit times
    // before its timescale at 20.
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.box << " " << c.value);
        EXPECT_EQ(nullptr, OpenBytes(WithField(good, c.box, c.offset, c.value)));
    }
    // A constant sample size with a huge count: the chunks cannot hold them.
    EXPECT_EQ(nullptr, OpenBytes(WithField(WithField(good, "stsz", 12, 1000), "stsz", 16, 0xFFFFFFFF)));
}

TEST(MPEG4TablesTest, SamplesOutsideTheFileFailOnlyTheirRead) {
    File f;
    f.tracks.push_back(VideoTrack(4, 6));
    // One sample per chunk gives every sample its own offset entry, so a bad offset or size fails
    // only that sample's read.
    f.tracks[0].samplesPerChunk = 1;
    // 'stco' entries start at 16, so 20 is the second chunk, holding sample 1.
    std::string bad = WithField(Build(f), "stco", 20, 0xFFFFFF00);  // second chunk
    // 'stsz' entries start at 20, so 32 is sample 3.
    bad = WithField(bad, "stsz", 32, 0x100000);                      // fourth sample: 1 MB in a tiny file
    sp<IMediaSource> source = OpenBytes(bad)->getTrack(0);
    ASSERT_EQ(OK, source->start());
    Read r;
    const status_t kExpected[] = {OK, ERROR_MALFORMED, OK, ERROR_MALFORMED, OK, OK, ERROR_END_OF_STREAM};
    for (status_t want : kExpected) EXPECT_EQ(want, ReadOne(source, &r));
}

TEST(MPEG4TablesTest, TopLevelBoxesAreWalkedWithinBounds) {
    File f;
    f.tracks.push_back(VideoTrack(4, 2));
    std::string manyBoxes;
    // 5000 empty boxes are 40000 bytes of top-level walking before the movie box.
    for (int i = 0; i < 5000; ++i) manyBoxes += Box("free", "");
    EXPECT_EQ(nullptr, OpenBytes(manyBoxes + Build(f)));
    // A box with a 64-bit size in front is walked over like any other; the
    // chunk offsets do not know about it, so only the index is checked.
    EXPECT_NE(nullptr, OpenBytes(BE32(1) + "free" + BE64(20) + "abcd" + Build(f)));
}

TEST(MPEG4TablesTest, RotationComesFromTheTrackMatrix) {
    const struct {
        int32_t m[4];  // a, b, c, d
        int32_t degrees;
    } kCases[] = {{{0, 0x10000, -0x10000, 0}, 90}, {{-0x10000, 0, 0, -0x10000}, 180},
                  {{0, -0x10000, 0x10000, 0}, 270}, {{0x10000, 0, 0, 0x10000}, 0}};
    for (const auto& c : kCases) {
        File f;
        f.tracks.push_back(VideoTrack(4, 1));
        // Entries are 16.16 fixed point, 0x10000 being 1.0; for example b = 1 and c = -1 read as
        // 90 degrees.
        std::copy(c.m, c.m + 4, f.tracks[0].matrix);
        int32_t rotation = 0;
        OpenBytes(Build(f))->getTrackMetaData(0)->findInt32(kKeyRotation, &rotation);
        EXPECT_EQ(c.degrees, rotation);
    }
}

File AudioVideoFile() {
    File f;
    f.tracks.push_back(VideoTrack(4, 2));
    Track audio;
    audio.handler = "soun";
    // The declared bitrate is read back as kKeyBitRate of track 1.
    audio.sampleEntry = AacEntry(96000);
    audio.timescale = 44100;
    // Aggregate order: bytes, duration 1024, composition offset 0, sync.
    for (int i = 0; i < 3; ++i) audio.samples.push_back({std::string(20 + i, char('x' + i)), 1024, 0, true});
    f.tracks.push_back(audio);
    return f;
}

TEST(MPEG4TablesTest, DeviceItemsArePublishedUnderTheEditorKeys) {
    File f = AudioVideoFile();
    // The location box's 16-bit length, 18, equals the length of the text after the language code.
    f.udta = Box("\xA9xyz", BE16(18) + BE16(0x15C7) + "+35.6812+139.7671/") + Box("qnrt", "slow") +
             Box("wafm", std::string("\x00\x01\x7f\xff", 4)) + Box("waf2", "\x01\x02") + Box("umsg", "hello") +
             Box("rmod", "vr180") + Box("bksz", BE64(4096)) + BE32(0);
    // The 16 characters fill the 'uuid' extended type; the three bytes after them are the payload.
    f.trailing = Box("uuid", "QNED-SPHEREVIEW1" + std::string("\x01\x02\x03", 3));
    sp<IMediaExtractor> extractor = OpenBytes(Build(f));
    ASSERT_NE(nullptr, extractor);
    sp<MetaData> meta = extractor->getMetaData();
    const std::pair<uint32_t, std::string> kItems[] = {
        {kKeyLocation, "+35.6812+139.7671/"}, {'vrty', "slow"}, {'umsg', "hello"}, {'rmod', "vr180"}};
    for (const auto& item : kItems) EXPECT_EQ(item.second, TextOf(meta, item.first));
    const std::pair<uint32_t, std::string> kBlobs[] = {
        {'wafm', std::string("\x00\x01\x7f\xff", 4)}, {'waf2', "\x01\x02"}, {'svdt', std::string("\x01\x02\x03\x00", 4)}};
    for (const auto& blob : kBlobs) {
        const audiotest::Bytes data = DataOf(meta, blob.first);
        EXPECT_EQ(blob.second, std::string(data.begin(), data.end()));
    }
    // The 'bksz' value lands only on the audio track; the video track reads -1.
    EXPECT_EQ(-1, Int64Of(extractor->getTrackMetaData(0), 'bkSz'));
    EXPECT_EQ(4096, Int64Of(extractor->getTrackMetaData(1), 'bkSz'));
    EXPECT_EQ(96000, IntOf(extractor->getTrackMetaData(1), kKeyBitRate));
}

TEST(MPEG4TablesTest, EveryTrackIsListedWithItsEntryAndItsSamplesAsStored) {
    File f = AudioVideoFile();
    f.tracks[0].handler = "tmcd";  // in fragments its data comes first
    f.tracks[0].sampleEntry = Box("tmcd", std::string(6, '\0') + BE16(1) + std::string(18, '\7'));
    for (const std::string& bytes : {Build(f), BuildFragmented(f, Fragmenting())}) {
        sp<IMediaExtractor> extractor = OpenBytes(bytes);
        ASSERT_NE(nullptr, extractor);
        ASSERT_EQ(2u, extractor->countTracks());
        const sp<MetaData> meta = extractor->getTrackMetaData(0);
        EXPECT_EQ("application/x-fourcc-tmcd", TextOf(meta, kKeyMIMEType));
        EXPECT_EQ(int32_t('tmcd'), IntOf(meta, kKeyHandlerType));
        // The whole sample entry box comes back byte for byte.
        EXPECT_EQ(f.tracks[0].sampleEntry, Text(audiotest::DataOf(meta, kKeySampleEntry)));
        // Length-prefixed units stay so: only AVC and HEVC samples get start codes.
        const std::vector<Read> got = ReadTrack(extractor, 0);
        ASSERT_EQ(2u, got.size());
        // Samples keep their 4-byte length prefixes.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(f.tracks[0].samples[i].bytes, Text(got[i].bytes));
        EXPECT_EQ(MEDIA_MIMETYPE_AUDIO_AAC, TextOf(extractor->getTrackMetaData(1), kKeyMIMEType));
    }
    // An entry too short to read is carried all the same when nothing decodes it.
    f.tracks[0].handler = "vide";
    // Eight bytes of body: reserved bytes and the data reference index, with nothing after them.
    f.tracks[0].sampleEntry = Box("vp08", std::string(6, '\0') + BE16(1));
    sp<IMediaExtractor> extractor = OpenBytes(Build(f));
    ASSERT_NE(nullptr, extractor);
    EXPECT_EQ("video/x-fourcc-vp08", TextOf(extractor->getTrackMetaData(0), kKeyMIMEType));
    f.tracks[0].sampleEntry = Box("avc1", std::string(6, '\0') + BE16(1));
    // The same short body under 'avc1' makes the whole file refused.
    EXPECT_EQ(nullptr, OpenBytes(Build(f)));
}

// Uncompressed audio stored a sample per frame is read in groups of frames
// back to back (100 ms of them at 8 kHz), within the piece of the edit list
// played; a seek lands on the frame; a table listing sizes one by one is
// read as it is.
TEST(MPEG4TablesTest, PcmFramesAreReadInGroups) {
    File f;
    Track t;
    t.handler = "soun";
    t.sampleEntry = AudioEntry("sowt", 2, 8000, "");  // 16-bit stereo: 4 bytes a frame
    t.timescale = 8000;
    t.fixedSize = true;
    t.samplesPerChunk = 1000;
    std::string all;
    // Each frame holds its own index big-endian, so any frame dropped, doubled or moved shows up
    // in the joined bytes.
    for (int i = 0; i < 10000; ++i) {
        Sample s;
        s.bytes = BE32(uint32_t(i));
        s.duration = 1;
        all += s.bytes;
        t.samples.push_back(s);
    }
    f.tracks.push_back(t);
    const std::string file = Build(f);
    sp<IMediaExtractor> extractor = OpenBytes(file);
    ASSERT_NE(nullptr, extractor);
    // 800 frames of 4 bytes: 3200 bytes.
    EXPECT_GE(IntOf(extractor->getTrackMetaData(0), kKeyMaxInputSize), 800 * 4);
    std::vector<Read> got = ReadTrack(extractor, 0);
    // 10000 frames in groups of 800 is 12.5 groups: 13 reads, the last of 400 frames.
    ASSERT_EQ(13u, got.size());
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(int64_t(i) * 100000, got[i].timeUs);
        EXPECT_TRUE(got[i].sync);
        joined += Text(got[i].bytes);
    }
    EXPECT_TRUE(all == joined);
    sp<IMediaSource> source = extractor->getTrack(0);
    ASSERT_EQ(OK, source->start());
    MediaBufferBase* buffer = nullptr;
    MediaTrack::ReadOptions seek;
    // 62600 µs × 8000 Hz = 500.8 frames; the seek lands on frame 500, at 62500 µs.
    seek.setSeekTo(62600, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);  // 500.8 frames in
    ASSERT_EQ(OK, source->read(&buffer, &seek));
    int64_t timeUs = -1, durationUs = -1;
    buffer->meta_data().findInt64(kKeyTime, &timeUs);
    buffer->meta_data().findInt64(kKeyDuration, &durationUs);
    EXPECT_EQ(62500, timeUs);
    EXPECT_EQ(100000, durationUs);
    // The read returns the 800 frames starting at frame 500.
    EXPECT_TRUE(all.substr(500 * 4, 800 * 4) ==
                std::string(static_cast<const char*>(buffer->data()) + buffer->range_offset(), buffer->range_length()));
    buffer->release();
    source->stop();

    // An edit showing 0.65 s: 5200 frames. A file cut short: its whole frames.
    f.tracks[0].edts = EditList({{650, 0}});
    // 650 at the movie timescale of 1000 is 0.65 s, or 5200 frames: six groups of 800 and one of
    // 400.
    got = ReadTrack(OpenBytes(Build(f)), 0);
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(400u * 4, got[6].bytes.size());
    f.tracks[0].edts.clear();
    // The media box ends the file, so dropping 8002 bytes removes frames 8000 to 9999 (8000 bytes)
    // and two of frame 7999's four.
    extractor = OpenBytes(file.substr(0, file.size() - 2001 * 4 + 2));  // half of frame 7999 left
    // 7999 whole frames × 125 µs = 999875 µs.
    EXPECT_EQ(999875, Int64Of(extractor->getTrackMetaData(0), kKeyTruncatedAtUs));
    // Reading stops with ERROR_MALFORMED, not end of stream.
    got = ReadTrack(extractor, 0, ERROR_MALFORMED);
    joined.clear();
    for (const Read& r : got) joined += Text(r.bytes);
    EXPECT_TRUE(all.substr(0, 7999 * 4) == joined);

    f.tracks[0].fixedSize = false;
    // With sizes listed one by one, each of the 10000 samples is its own read.
    EXPECT_EQ(10000u, ReadTrack(OpenBytes(Build(f)), 0).size());
}

// QuickTime sound descriptions: the layout of PCM, from the format, 'enda'
// and a version 2 description's flags (files from ffmpeg cover the rest);
// other codecs by their names.
TEST(MPEG4TablesTest, AudioEntriesGiveTheirCodecAndPcmLayout) {
    // The rate is a double whose bit pattern is copied out with memcpy and written big-endian in 8
    // bytes; the flags argument is the only field that varies between cases.
    auto v2 = [](uint32_t flags) {
        uint64_t rate;
        const double hz = 96000;
        memcpy(&rate, &hz, sizeof(rate));
        const std::string fixed = std::string(6, '\0') + BE16(1) + BE16(2) + BE16(0) + BE32(0) + BE16(3) + BE16(16) +
                                  BE16(0xFFFE) + BE16(0) + BE32(0x10000) + BE32(72) + BE(rate, 8) + BE32(2) +
                                  BE32(0x7F000000) + BE32(32) + BE32(flags) + BE32(8) + BE32(1);
        return Box("lpcm", fixed);
    };
    struct Case {
        std::string entry, mime;
        int32_t bits, encoding, bigEndian, rate, channels;  // -1: not set
    } const cases[] = {
        {AudioEntry("in24", 1, 8000, Box("wave", Box("enda", BE16(1)))), "audio/x-fourcc-in24", 24,
         kAudioEncodingPcm24bitPacked, 0, 8000, 1},
        {v2(1 | 2), "audio/x-fourcc-lpcm", 32, kAudioEncodingPcmFloat, 1, 96000, 2},
        {v2(4), "audio/x-fourcc-lpcm", 32, kAudioEncodingPcm32bit, 0, 96000, 2},
        {AudioEntry("raw ", 1, 8000, ""), "audio/x-fourcc-raw_", 8, kAudioEncodingPcm8bit, -1, 8000, 1},
        {AudioEntry("ac-3", 2, 48000, ""), "audio/x-fourcc-ac-3", -1, -1, -1, 48000, 2},
        {AudioEntry(".mp3", 2, 44100, ""), MEDIA_MIMETYPE_AUDIO_MPEG, -1, -1, -1, 44100, 2},
    };
    // Flags 1 | 2 read as big-endian float, 4 as little-endian 32-bit integer; 'enda' 1 makes
    // 'in24' little-endian, and 'raw ' has no endianness at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        File f = AudioVideoFile();
        // Only the audio track's entry changes; the video track stays as AudioVideoFile built it.
        f.tracks[1].sampleEntry = c.entry;
        sp<IMediaExtractor> extractor = OpenBytes(Build(f));
        ASSERT_NE(nullptr, extractor);
        const sp<MetaData> meta = extractor->getTrackMetaData(1);
        EXPECT_EQ(c.mime, TextOf(meta, kKeyMIMEType));
        // -1 marks a key that was not set.
        EXPECT_EQ(c.bits, IntOf(meta, kKeyBitsPerSample));
        EXPECT_EQ(c.encoding, IntOf(meta, kKeyPcmEncoding));
        EXPECT_EQ(c.bigEndian, IntOf(meta, kKeyPcmBigEndian));
        EXPECT_EQ(c.rate, IntOf(meta, kKeySampleRate));
        EXPECT_EQ(c.channels, IntOf(meta, kKeyChannelCount));
    }
}

}  // namespace
