/*
 * Drives the wrapper's reading side over scripted fake sources whose buffers a ledger counts while
 * they are held. The tests cover selection and the buffers given back on unselect or destruction,
 * and the abort on a source format without MIME type. They also cover seeking, retries of corrupt
 * NAL reads, the Vorbis valid-sample trailer, copying into caller buffers, buffers the wrapper
 * makes, and packing marked 32-bit PCM to 24 bits. Each test scripts tracks, reopens to attach
 * them, selects, then reads.
 */
#include <gtest/gtest.h>

#include <media/MediaCodecBuffer.h>

#include "FakeMedia.h"
#include "QNMediaEditorDefs.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace wrappertest;

namespace {

class WrapperReadTest : public FakeWrapperTest {
protected:
    // Reads to the end: "track:time" of every sample, in delivery order.
    std::vector<std::string> drain() {
        std::vector<std::string> order;
        size_t track;
        int64_t timeUs;
        // Stops at the first failed query, then confirms that advance also reports end of stream.
        while (wrapper->getSampleTrackIndex(&track) == OK && wrapper->getSampleTime(&timeUs) == OK) {
            order.push_back(std::to_string(track) + ":" + std::to_string(timeUs));
            EXPECT_EQ(OK, wrapper->advance());
        }
        EXPECT_EQ(ERROR_END_OF_STREAM, wrapper->advance());
        return order;
    }
};

std::vector<Step> samplesAt(std::initializer_list<int64_t> times) {
    std::vector<Step> steps;
    // Each sample's single byte is its time truncated to 8 bits, e.g. time 40 gives byte 40.
    for (int64_t t : times) steps.push_back(sample(t, {uint8_t(t)}));
    return steps;
}

TEST_F(WrapperReadTest, UnselectAndDestructionGiveBackThePendingSample) {
    sp<FakeSource> video = addTrack("video/avc", samplesAt({0, 40}));
    sp<FakeSource> audio = addTrack("audio/raw", samplesAt({10}));
    audio->stopResult = ERROR_IO;  // survived
    ASSERT_EQ(OK, reopen());
    EXPECT_EQ(ERROR_END_OF_STREAM, wrapper->advance());  // nothing selected yet
    // Selecting track 0 twice is accepted, and its source is started only once.
    for (size_t i : {0, 0, 1}) ASSERT_EQ(OK, wrapper->selectTrack(i));
    EXPECT_EQ(-ERANGE, wrapper->selectTrack(2));
    EXPECT_EQ(1, video->starts);
    // The seek leaves one pending buffer for each selected track.
    ASSERT_EQ(OK, wrapper->seekTo(0));
    EXPECT_EQ(2, ledger.outstanding);
    // Unselecting video gives back its pending buffer and stops its source.
    EXPECT_EQ(OK, wrapper->unselectTrack(0));
    EXPECT_EQ(1, ledger.outstanding);
    EXPECT_EQ(1, video->stops);
    EXPECT_EQ((std::vector<std::string>{"1:10"}), drain());
    ASSERT_EQ(OK, wrapper->seekTo(0));
    // Dropping the last reference gives back audio's pending sample and stops it despite the stop
    // error.
    wrapper.clear();
    EXPECT_EQ(0, ledger.outstanding);
    EXPECT_EQ(1, audio->stops);
}

TEST_F(WrapperReadTest, SourceFormatWithoutMimeTypeIsABrokenContract) {
    // The threadsafe style runs the death test by re-executing the binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    addTrack("audio/raw", {})->format->remove(kKeyMIMEType);
    ASSERT_EQ(OK, reopen());
    EXPECT_DEATH(wrapper->selectTrack(0), "CHECK\\(source->getFormat\\(\\)->findCString\\(kKeyMIMEType, &mime\\)\\) failed\\.");
}

TEST_F(WrapperReadTest, SeekRevivesEndedTracksAndPassesModeOnce) {
    sp<FakeSource> s = addTrack("video/avc", samplesAt({0, 40, 80}));
    ASSERT_EQ(OK, reopen());
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    EXPECT_EQ(3u, drain().size());
    ASSERT_EQ(OK, wrapper->seekTo(40, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC));
    // After the end of stream, a seek restarts the track and hands its time and mode to the source
    // once.
    EXPECT_EQ((std::vector<int64_t>{40}), s->seeks);
    EXPECT_EQ(MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, s->lastSeekMode);
    EXPECT_EQ((std::vector<std::string>{"0:40", "0:80"}), drain());
    // Seeking past every sample leaves no track with a sample, so seekTo reports end of stream.
    EXPECT_EQ(ERROR_END_OF_STREAM, wrapper->seekTo(1000));
}

TEST_F(WrapperReadTest, CorruptNalIsRetried101TimesWithoutRepeatingTheSeekThenEndsTheTrack) {
    // 101 corrupt reads followed by a sample succeed; 102 corrupt reads exhaust the retries.
    std::vector<Step> retried(101, failure(EDITOR_ERROR_CORRUPT_NAL)), exhausted(102, failure(EDITOR_ERROR_CORRUPT_NAL));
    retried.push_back(sample(0));
    exhausted.push_back(sample(0));
    sp<FakeSource> ok = addTrack("video/avc", retried), lost = addTrack("video/avc", exhausted);
    addTrack("audio/raw", {sample(5), failure(ERROR_IO), sample(50)});
    ASSERT_EQ(OK, reopen());
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    EXPECT_EQ(OK, wrapper->seekTo(0));
    EXPECT_EQ(102, ok->reads);
    // Only the first read carries the seek; the 101 retries pass no options.
    EXPECT_EQ(101, ok->readsWithoutOptions);
    EXPECT_EQ(1u, ok->seeks.size());
    ASSERT_EQ(OK, wrapper->unselectTrack(0));
    for (size_t i : {1, 2}) ASSERT_EQ(OK, wrapper->selectTrack(i));
    EXPECT_EQ((std::vector<std::string>{"2:5"}), drain());  // any other error ends the track too
    // The lost track was read 102 times, the first read plus 101 retries, and then given up before
    // its sample.
    EXPECT_EQ(102, lost->reads);
}

TEST_F(WrapperReadTest, VorbisSamplesCarryTheValidSampleCount) {
    Step counted = sample(0, Bytes(100, 0xAB));
    counted.hasValidSamples = true;
    counted.validSamples = 0x01020304;
    // An upper-case MIME type is still treated as Vorbis, as the trailer below shows.
    addTrack("AUDIO/VORBIS", {counted, sample(10, Bytes(100, 0xCD))});
    ASSERT_EQ(OK, reopen());
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    // 100 data bytes plus the 4-byte count need 104, so a 103-byte buffer is refused and the
    // sample stays pending.
    EXPECT_EQ(NO_MEMORY, wrapper->readSampleData(sp<ABuffer>(new ABuffer(103))));
    EXPECT_TRUE(log.contains("capacity(103) < samplesize(104)"));
    sp<ABuffer> out, exact = new ABuffer(104);
    ASSERT_EQ(OK, wrapper->readSampleData(&out));  // still pending
    EXPECT_EQ(108u, out->capacity());
    // The count follows the 100 data bytes, low byte first.
    EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}), Bytes(out->data() + 100, out->data() + out->size()));
    ASSERT_EQ(OK, wrapper->advance());
    ASSERT_EQ(OK, wrapper->readSampleData(exact));
    EXPECT_EQ(0xCD, exact->data()[99]);
    // A sample without a count gets -1, which is four 0xFF bytes.
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(exact->data() + 100, exact->data() + 104));
}

TEST_F(WrapperReadTest, CopiesTheSampleRangeToTheBaseOfBuffersWhateverTheirOffset) {
    Step s = sample(0, {1, 2, 3, 4, 5, 6});
    // The sample sits 3 bytes into its media buffer; only its range is copied.
    s.rangeOffset = 3;
    addTrack("video/avc", {s});
    ASSERT_EQ(OK, reopen());
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    sp<ABuffer> buffer = new ABuffer(8);
    // The caller's range is ignored: data goes to offset 0 and the range becomes the sample.
    buffer->setRange(5, 3);
    ASSERT_EQ(OK, wrapper->readSampleData(buffer));
    EXPECT_EQ(0u, buffer->offset());
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), bytesOf(buffer));
    sp<MediaCodecBuffer> codec = new MediaCodecBuffer(new AMessage, new ABuffer(8));
    codec->setRange(4, 2);
    ASSERT_EQ(OK, wrapper->readSampleData(codec));
    EXPECT_EQ(0u, codec->offset());
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), Bytes(codec->data(), codec->data() + codec->size()));
    // A 5-byte codec buffer cannot hold the 6-byte sample.
    EXPECT_EQ(NO_MEMORY, wrapper->readSampleData(sp<MediaCodecBuffer>(new MediaCodecBuffer(new AMessage, new ABuffer(5)))));
}

TEST_F(WrapperReadTest, MadeBufferHoldsTheSampleItShowsPastAdvanceUntilReleased) {
    Step first = sample(0, {1, 2, 3});
    first.rangeOffset = 1;
    addTrack("video/avc", {first, sample(40, {4, 5})});
    ASSERT_EQ(OK, reopen());
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    sp<ABuffer> a, b;
    ASSERT_EQ(OK, wrapper->readSampleData(&a));
    ASSERT_EQ(OK, wrapper->advance());
    ASSERT_EQ(OK, wrapper->readSampleData(&b));
    ASSERT_EQ(OK, wrapper->advance());
    // Buffers the wrapper makes still show their sample after advance, without the leading offset.
    EXPECT_EQ((Bytes{1, 2, 3}), bytesOf(a));
    EXPECT_EQ((Bytes{4, 5}), bytesOf(b));
    // Each made buffer holds its sample in the ledger until it is cleared.
    EXPECT_EQ(2, ledger.outstanding);
    a.clear();
    EXPECT_EQ(1, ledger.outstanding);
    b.clear();
    EXPECT_EQ(0, ledger.outstanding);
}

TEST_F(WrapperReadTest, MarkedPcmTrackIsPackedTo24BitsOnRead) {
    Bytes words(4096);
    // Byte i of the sample is i mod 256, so which bytes survive packing is visible.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 2; ++i) {
        sp<MetaData> meta = extractor->addTrack("audio/raw", {sample(0, words)}, &ledger);
        meta->setInt32(kEditorKeyBitsPerSample, 32);
        meta->setInt32(kEditorKeyPcmEncoding, kEditorAudioEncodingPcm32bit);
    }
    ASSERT_EQ(OK, reopen());
    sp<AMessage> f;
    sp<MediaCodecBuffer> codec = new MediaCodecBuffer(new AMessage, new ABuffer(4096));
    ASSERT_EQ(OK, wrapper->getTrackFormat(0, &f));
    ASSERT_EQ(OK, wrapper->selectTrack(0));
    ASSERT_EQ(OK, wrapper->readSampleData(codec));
    // 4096 bytes are 1024 32-bit words; keeping 3 bytes of each gives 3072.
    ASSERT_EQ(3072u, codec->size());
    // Each little-endian word loses its lowest byte: 00 01 02 03 and 04 05 06 07 become 01 02 03
    // and 05 06 07.
    EXPECT_EQ((Bytes{1, 2, 3, 5, 6, 7}), Bytes(codec->data(), codec->data() + 6));
    // The mark moves to the track asked last.
    ASSERT_EQ(OK, wrapper->getTrackFormat(1, &f));
    ASSERT_EQ(OK, wrapper->readSampleData(codec));
    // Track 0 is no longer marked, so its still-pending sample now comes through whole.
    EXPECT_EQ(4096u, codec->size());
    ASSERT_EQ(OK, wrapper->unselectTrack(0));
    ASSERT_EQ(OK, wrapper->selectTrack(1));
    ASSERT_EQ(OK, wrapper->readSampleData(codec));
    // Track 1 carries the mark, so its sample is packed.
    EXPECT_EQ(3072u, codec->size());
}

}  // namespace
