/*
 * Drives the wrapper over a scripted fake extractor to check how it builds formats from metadata.
 * The tests cover refusals while nothing is open, the total-bitrate survey, copies of track
 * metadata, the bookmark size bound, FLAC codec data from a STREAMINFO block, and editor items
 * copied into the file format. The fixture adds tracks whose metadata the test then fills. reopen
 * builds a fresh wrapper over the same extractor. The metadata objects are shared with the fake,
 * so later edits also show in later format calls.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "FakeMedia.h"
#include "QNMediaEditorDefs.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace wrappertest;

namespace {

class WrapperFormatTest : public FakeWrapperTest {
protected:
    // Adds a track with no scripted reads and returns its metadata for the test to fill.
    sp<MetaData> addMeta(const char* mime = "audio/mp4a-latm") { return extractor->addTrack(mime, {}, &ledger); }
    // Fetches one track format, marking a failed call without stopping the test.
    sp<AMessage> format(size_t index) {
        sp<AMessage> f;
        EXPECT_EQ(OK, wrapper->getTrackFormat(index, &f));
        return f;
    }
};

// 38-byte STREAMINFO block: header (last-block flag set) and a 34-byte body.
Bytes streamInfo(uint16_t minBlock, uint16_t maxBlock) {
    Bytes item(38);
    // Filler bytes counting up from 0x10 let the copy into codec data be checked byte for byte.
    for (size_t i = 0; i < item.size(); ++i) item[i] = static_cast<uint8_t>(0x10 + i);
    // The header byte carries only the last-block bit, so the block type is 0, STREAMINFO; the
    // next three bytes give the 34-byte length.
    item[0] = 0x80;
    item[1] = 0, item[2] = 0, item[3] = 34;
    // Minimum and maximum block sizes are the first two body fields, each big-endian.
    item[4] = minBlock >> 8, item[5] = minBlock & 0xFF, item[6] = maxBlock >> 8, item[7] = maxBlock & 0xFF;
    return item;
}

}  // namespace

TEST_F(WrapperFormatTest, ClosedWrapperRefusesEverythingAndASecondOpenIsRefused) {
    sp<AMessage> track = new AMessage, file = new AMessage;
    int64_t v;
    // Before any open, both format calls fail with BAD_VALUE and also clear the caller's message
    // pointer.
    EXPECT_EQ(BAD_VALUE, wrapper->getTrackFormat(0, &track));
    EXPECT_EQ(BAD_VALUE, wrapper->getFileFormat(&file));
    EXPECT_TRUE(track == nullptr && file == nullptr && wrapper->getTrackMeta(0, 0) == nullptr);
    for (status_t err : {wrapper->selectTrack(0), wrapper->unselectTrack(0), wrapper->setOutputFormatFlag(5)}) {
        EXPECT_EQ(BAD_VALUE, err);
    }
    EXPECT_EQ(ERROR_END_OF_STREAM, wrapper->getSampleTime(&v));
    // getTotalBitrate answers with a bool rather than a status.
    EXPECT_FALSE(wrapper->getTotalBitrate(&v));

    // A failed open leaves it reusable.
    EXPECT_NE(OK, wrapper->setDataSource(-1, 0, 100));
    const int fd = memfd_create("junk", 0);
    ASSERT_EQ(64, write(fd, Bytes(64, 'j').data(), 64));
    // 64 bytes of junk are recognised by no extractor, which gives ERROR_UNSUPPORTED.
    EXPECT_EQ(ERROR_UNSUPPORTED, wrapper->setDataSource(fd, 0, 64));
    close(fd);
    addMeta();
    // After two failed opens the same wrapper still accepts an extractor.
    ASSERT_EQ(OK, wrapper->setExtractorForTest(new BufferDataSource("x", 1), extractor));
    // A second attachment, here with a null source, gets BAD_VALUE and leaves the single track in
    // place.
    EXPECT_EQ(BAD_VALUE, wrapper->setExtractorForTest(nullptr, new FakeExtractor));
    EXPECT_EQ(1u, wrapper->countTracks());
    extractor->outputFlagResult = ERROR_UNSUPPORTED;
    // A failure from the extractor is handed back, and the flag still reaches it.
    EXPECT_EQ(ERROR_UNSUPPORTED, wrapper->setOutputFormatFlag(kEditorExtractorOutputFormat_FlacRaw));
    EXPECT_EQ(5u, extractor->lastOutputFlag);
}

TEST_F(WrapperFormatTest, BitrateSurveyFallsBackToFileSizeOverLongestDuration) {
    sp<MetaData> a = addMeta(), b = addMeta(), c = addMeta();
    a->setInt32(kKeyBitRate, 128000), b->setInt32(kKeyBitRate, 64000), c->setInt32(kKeyBitRate, 8000);
    a->setInt64(kKeyDuration, 5000000), b->setInt64(kKeyDuration, 7000000);
    ASSERT_EQ(OK, reopen());
    int64_t bitrate = 0;
    EXPECT_TRUE(wrapper->getTotalBitrate(&bitrate));
    // With every track carrying a bitrate the survey sums them: 128000 + 64000 + 8000 = 200000.
    EXPECT_EQ(200000, bitrate);

    // One track without a bitrate: 7000 bytes over the 7 s track.
    c->remove(kKeyBitRate);
    extractor->trackMeta.push_back(nullptr);  // a track without metadata is skipped
    ASSERT_EQ(OK, reopen(7000));
    EXPECT_TRUE(wrapper->getTotalBitrate(&bitrate));
    // 7000 bytes * 8 / 7 s = 8000 bit/s; the 7 s track wins over the 5 s one as the longest.
    EXPECT_EQ(8000, bitrate);

    // No duration, or a zero one: no rate.
    for (int64_t duration : {-1, 0}) {
        // Only the three real tracks are touched; the fourth entry is null.
        for (int i = 0; i < 3; ++i) {
            extractor->trackMeta[i]->remove(kKeyDuration);
            if (duration == 0) extractor->trackMeta[i]->setInt64(kKeyDuration, 0);
        }
        ASSERT_EQ(OK, reopen());
        EXPECT_FALSE(wrapper->getTotalBitrate(&bitrate)) << duration;
    }
}

TEST_F(WrapperFormatTest, FormatsComeFromACopyOfTheTrackMetaAskedWithoutFlags) {
    sp<MetaData> meta = addMeta("audio/raw");
    meta->setInt32(kEditorKeyBitsPerSample, 32);
    meta->setInt32(kEditorKeyPcmEncoding, kEditorAudioEncodingPcmFloat);
    ASSERT_EQ(OK, reopen());
    format(0);
    // Building a format asks the extractor's track metadata with flags 0.
    EXPECT_EQ(0u, extractor->lastMetaFlags);
    int32_t bits = 0;  // the extractor's own metadata keeps its 32 bits
    EXPECT_TRUE(wrapper->getTrackMeta(0, 0)->findInt32(kEditorKeyBitsPerSample, &bits) && bits == 32);
    // getTrackMeta reaches the extractor with flag value 1 even when called with 0.
    EXPECT_EQ(1u, extractor->lastMetaFlags);
    sp<AMessage> none;
    // Only one track exists, so index 1 gives -ERANGE.
    EXPECT_EQ(-ERANGE, wrapper->getTrackFormat(1, &none));
}

TEST_F(WrapperFormatTest, BookmarkSizeIsPublishedOnlyWithinBounds) {
    sp<MetaData> meta = addMeta();
    ASSERT_EQ(OK, reopen());
    // 1000000 is the largest size published; one more, or a negative size, leaves the key out.
    for (auto [size, kept] : {std::pair<int64_t, bool>{1000000, true}, {1000001, false}, {-1, false}}) {
        meta->setInt64(kEditorKeyBookmarkSize, size);
        int32_t published = 0;
        EXPECT_EQ(kept, format(0)->findInt32("AM-bookmarksize", &published)) << size;
        if (kept) EXPECT_EQ(size, published);
    }
}

TEST_F(WrapperFormatTest, FlacCodecDataOnlyFromFixedBlockSizeStreamInfo) {
    sp<MetaData> meta = addMeta("audio/flac");
    const Bytes item = streamInfo(4096, 4096);
    // The raw STREAMINFO block goes under the 'FRAW' key.
    meta->setData('FRAW', 0, item.data(), item.size());
    ASSERT_EQ(OK, reopen());
    EXPECT_FALSE(format(0)->contains("csd-0"));  // only in raw mode

    wrapper->setFlacRaw(true);
    sp<AMessage> f = format(0);
    sp<ABuffer> csd;
    ASSERT_TRUE(f->findBuffer("csd-0", &csd));
    Bytes expected = item;
    // Expected csd-0: the "fLaC" marker, then the block with its header byte cleared, 4 + 38 = 42
    // bytes.
    expected[0] = 0;
    expected.insert(expected.begin(), {'f', 'L', 'a', 'C'});
    EXPECT_EQ(expected, bytesOf(csd));
    int32_t trim = 0, isCsd = 0;
    int64_t timeUs = -1;
    // The format also carries editor-flactrim = 1, and the buffer is tagged as codec data at time
    // 0.
    EXPECT_TRUE(f->findInt32("editor-flactrim", &trim) && trim == 1);
    EXPECT_TRUE(csd->meta()->findInt32("csd", &isCsd) && isCsd == 1);
    EXPECT_TRUE(csd->meta()->findInt64("timeUs", &timeUs) && timeUs == 0);

    // Anything else leaves the format without them.
    for (const Bytes& bad : {Bytes(), Bytes(8, 0x10), streamInfo(0, 4096), streamInfo(1152, 4608)}) {
        meta->remove('FRAW');
        if (!bad.empty()) meta->setData('FRAW', 0, bad.data(), bad.size());
        f = format(0);
        ASSERT_NE(nullptr, f);
        EXPECT_FALSE(f->contains("csd-0") || f->contains("editor-flactrim")) << bad.size();
    }
    sp<AMessage> none;
    // makeFlacCSD itself also returns false, here for the last, variable-size block.
    EXPECT_FALSE(wrapper->makeFlacCSD(meta, &none));
}

TEST_F(WrapperFormatTest, FileFormatCopiesEditorItems) {
    addMeta();
    ASSERT_EQ(OK, reopen());
    sp<AMessage> f;
    ASSERT_EQ(OK, wrapper->getFileFormat(&f));
    EXPECT_EQ(1u, f->countEntries());  // only "mime"

    sp<MetaData> m = extractor->fileMeta;
    // uuid-data takes the sphere view without its last byte, so 5 bytes give 4.
    const uint8_t sphere[5] = {1, 2, 3, 4, 0}, wave[4] = {0, 1, 0, 2}, pssh[3] = {9, 8, 7};
    m->setData(kKeyPssh, 0, pssh, 3);
    m->setCString(kEditorKeyVideoRecordType, "slow");
    m->setData(kEditorKeySphereView, 0, sphere, 5);
    m->setData(kEditorKeyWaveForm, 0, wave, 4);
    // Only the first 2 bytes are stored for the second waveform, and exactly those are copied.
    m->setData(kEditorKeyWaveForm2, 0, wave, 2);
    m->setCString(kEditorKeyUserMessage, "hello");
    m->setCString(kEditorKeyRecMode, "vr180");
    ASSERT_EQ(OK, wrapper->getFileFormat(&f));
    for (const auto& [key, bytes] : std::map<std::string, Bytes>{
             {"uuid-data", {1, 2, 3, 4}}, {"AM-waveform1", {0, 1, 0, 2}}, {"AM-waveform2", {0, 1}}, {"pssh", {9, 8, 7}}}) {
        sp<ABuffer> b;
        EXPECT_TRUE(f->findBuffer(key.c_str(), &b) && bytesOf(b) == bytes) << key;
    }
    AString text;
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"recording-type", "slow"}, {"qn-usermessage", "hello"}, {"qn-vrmeta", "vr180"}}) {
        EXPECT_TRUE(f->findString(key.c_str(), &text) && value == text.c_str()) << key;
    }

    // A one-byte sphere view yields no uuid-data at all.
    m->setData(kEditorKeySphereView, 0, sphere, 1);
    ASSERT_EQ(OK, wrapper->getFileFormat(&f));
    EXPECT_FALSE(f->contains("uuid-data"));
}
