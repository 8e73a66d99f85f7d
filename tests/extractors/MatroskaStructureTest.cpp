#include <gtest/gtest.h>

#include <unistd.h>

#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "TestSupport.h"
#include "extractor/Sniffers.h"
#include "mpeg4/MPEG4Source.h"

using namespace android;

namespace {

// Elements written as a muxer writes them: the ID, an 8-byte size (or the
// unknown-size marker), the payload.
Bytes El(uint32_t id, const Bytes& payload, bool unknownSize = false) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0 || shift == 0) out.push_back(uint8_t(id >> shift));
    }
    out.push_back(0x01);
    for (int i = 6; i >= 0; --i) out.push_back(unknownSize ? 0xFF : uint8_t(uint64_t(payload.size()) >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Uint(uint32_t id, uint64_t v) {
    Bytes b;
    for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    return El(id, b);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Track 1, 16-bit PCM, mono, 8 kHz; each frame lasts 1 ms by default.
Bytes PcmTrackEntry() {
    const Bytes rate = {0x40, 0xBF, 0x40, 0, 0, 0, 0, 0};  // 8000.0 as a double
    return El(0xAE, Cat({Uint(0xD7, 1), Uint(0x83, 2), El(0x86, {'A', '_', 'P', 'C', 'M', '/', 'I', 'N', 'T', '/', 'L', 'I', 'T'}),
                         Uint(0x23E383, 1000000),
                         El(0xE1, Cat({El(0xB5, rate), Uint(0x9F, 1), Uint(0x6264, 16)}))}));
}

Bytes File(const Bytes& tracks, const Bytes& clusters) {
    const Bytes header = El(0x1A45DFA3, El(0x4282, {'w', 'e', 'b', 'm'}));
    return Cat({header, El(0x18538067, Cat({El(0x1549A966, Uint(0x2AD7B1, 1000000)), tracks, clusters}), true)});
}

// A SimpleBlock of track 1: time, flags (lacing in bits 1-2), lacing head, frame bytes.
Bytes SimpleBlock(int16_t time, uint8_t flags, const Bytes& lacing, size_t frameBytes) {
    Bytes b = {0x81, uint8_t(time >> 8), uint8_t(time), flags};
    b.insert(b.end(), lacing.begin(), lacing.end());
    for (size_t i = 0; i < frameBytes; ++i) b.push_back(uint8_t(i));
    return El(0xA3, b);
}

sp<IMediaExtractor> OpenBytes(const Bytes& bytes, const char* name) {
    const std::string path = ::testing::TempDir() + name;
    writeFile(path, bytes);
    sp<IMediaExtractor> extractor = CreateMatroskaExtractor(new FileSource(path.c_str()));
    unlink(path.c_str());  // the source keeps its descriptor
    return extractor;
}

struct Read {
    status_t status;
    size_t size;
    int64_t timeUs;
    int32_t sync;
};

std::vector<Read> ReadAll(const sp<IMediaSource>& track) {
    std::vector<Read> reads;
    track->start();
    for (int n = 0; n < 100; ++n) {
        MediaBufferBase* buffer = nullptr;
        Read r{track->read(&buffer), 0, -1, -1};
        if (buffer != nullptr) {
            r.size = buffer->range_length();
            buffer->meta_data().findInt64(kKeyTime, &r.timeUs);
            buffer->meta_data().findInt32(kKeyIsSyncFrame, &r.sync);
            buffer->release();
        }
        reads.push_back(r);
        if (r.status != OK && r.status != MPEG4Source::kErrorCorruptNal) break;
    }
    track->stop();
    return reads;
}

}  // namespace

// Clusters of unknown size; Xiph, EBML and fixed lacing split into frames
// timed by the track's default duration; a block group; a block whose lace
// sizes run past it is reported and skipped, and reading goes on. A video
// track between them: its blocks are left to it, and a group with a
// ReferenceBlock or a SimpleBlock without the key flag is no sync frame.
TEST(MatroskaStructureTest, LacedBlocksInUnknownSizeClustersSplitIntoTimedFrames) {
    const Bytes clusters = Cat({
        El(0x1F43B675, Cat({Uint(0xE7, 0),
                            SimpleBlock(0, 0x80, {}, 4),
                            SimpleBlock(10, 0x82, {2, 2, 4}, 12),          // Xiph: 2, 4, then 6
                            SimpleBlock(20, 0x86, {2, 0x84, 0xBD}, 12),    // EBML: 4, 4-2, then 6
                            SimpleBlock(30, 0x84, {1}, 8),                // fixed: 4, 4
                            El(0xA0, El(0xA1, {0x82, 0, 0, 0, 9})),
                            El(0xA0, Cat({El(0xA1, {0x82, 0, 40, 0, 9}), Uint(0xFB, 40)})),
                            El(0xA3, {0x82, 0, 80, 0x80, 9}), El(0xA3, {0x82, 0, 90, 0, 9})}),
           true),
        El(0x1F43B675, Cat({Uint(0xE7, 100),
                            El(0xA0, Cat({El(0xA1, {0x81, 0, 5, 0, 1, 2}), Uint(0x9B, 3)})),
                            SimpleBlock(10, 0x82, {1, 200}, 10),           // 200 of 10 bytes
                            SimpleBlock(20, 0x80, {}, 2)}),
           true),
    });
    const Bytes video = El(0xAE, Cat({Uint(0xD7, 2), Uint(0x83, 1), El(0x86, {'V', '_', 'V', 'P', '8'})}));
    sp<IMediaExtractor> extractor =
        OpenBytes(File(El(0x1654AE6B, Cat({PcmTrackEntry(), video})), clusters), "laced.webm");
    ASSERT_NE(extractor, nullptr);
    const std::vector<Read> reads = ReadAll(extractor->getTrack(0));
    const std::vector<std::pair<size_t, int64_t>> want = {
        {4, 0},      {2, 10000},  {4, 11000},  {6, 12000},  {4, 20000}, {2, 21000},
        {6, 22000},  {4, 30000},  {4, 31000},  {2, 105000}, {2, 120000}};
    std::vector<std::pair<size_t, int64_t>> got;
    int corrupt = 0;
    for (const Read& r : reads) {
        if (r.status == OK) got.emplace_back(r.size, r.timeUs);
        corrupt += r.status == MPEG4Source::kErrorCorruptNal;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(corrupt, 1);
    EXPECT_EQ(reads.back().status, ERROR_END_OF_STREAM);
    int64_t durationUs = 0;
    extractor->getMetaData()->findInt64(kKeyDuration, &durationUs);
    EXPECT_EQ(durationUs, 121000);  // no Duration: the last block's end
    std::vector<int32_t> syncs;
    for (const Read& r : ReadAll(extractor->getTrack(1))) {
        if (r.status == OK) syncs.push_back(r.sync);
    }
    EXPECT_EQ(syncs, (std::vector<int32_t>{1, 0, 1, 0}));
    // Without cues every block header is read at open: the counts come free.
    int64_t samples = 0, syncSamples = 0;
    extractor->getTrackMetaData(1)->findInt64(kKeySampleCount, &samples);
    extractor->getTrackMetaData(1)->findInt64(kKeySyncSampleCount, &syncSamples);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(syncSamples, 2);
}

// A child larger than its parent, a header of unknown size, another EBML
// document type: refused at open. A file cut inside a cluster reads up to
// the last whole block.
TEST(MatroskaStructureTest, DamagedHeadersAreRefusedAndACutFileEndsAtItsLastWholeBlock) {
    Bytes overrun = El(0x1654AE6B, PcmTrackEntry());
    overrun[12 + 8] += 1;  // the entry's size now runs past Tracks (the size's last byte)
    EXPECT_EQ(OpenBytes(File(overrun, {}), "overrun.webm"), nullptr);
    EXPECT_EQ(peekRefusalReason(), "damaged Matroska/WebM file");
    EXPECT_EQ(OpenBytes(File(El(0x1654AE6B, PcmTrackEntry(), true), {}), "unknown.webm"), nullptr);
    EXPECT_EQ(peekRefusalReason(), "damaged Matroska/WebM file");
    Bytes other = File(El(0x1654AE6B, PcmTrackEntry()), {});
    other[4 + 8 + 2 + 8] = 'x';  // DocType "xebm"
    EXPECT_EQ(OpenBytes(other, "doctype.webm"), nullptr);
    EXPECT_EQ(takeRefusalReason(), "EBML document of type 'xebm' is not supported");

    Bytes cut = File(El(0x1654AE6B, PcmTrackEntry()),
                     El(0x1F43B675, Cat({Uint(0xE7, 0), SimpleBlock(0, 0x80, {}, 40), SimpleBlock(5, 0x80, {}, 40)})));
    cut.resize(cut.size() - 10);
    sp<IMediaExtractor> extractor = OpenBytes(cut, "cut.webm");
    ASSERT_NE(extractor, nullptr);
    const std::vector<Read> reads = ReadAll(extractor->getTrack(0));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].size, 40u);
    EXPECT_EQ(reads[1].status, ERROR_END_OF_STREAM);
}
