// Track formats between the container's keys and the codec's message keys,
// and the codec records (avcC, hvcC, esds) to and from Annex-B and back.
#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>

#include "LogCapture.h"
#include "TestSupport.h"
#include "extractors/AudioMediaFacts.h"
#include "media/CodecSpecificData.h"

using namespace android;
using audiotest::DataOf;

namespace {

// A codec-specific buffer of the message, which must be flagged as one.
Bytes csd(const sp<AMessage>& msg, const char* name) {
    // Returns an empty Bytes when the key is missing or holds a null buffer, so the caller's
    // comparison fails rather than dereferencing null. The csd flag of 1 and timeUs of 0 are
    // non-fatal checks, so the bytes are still returned for comparison.
    sp<ABuffer> b;
    if (!msg->findBuffer(name, &b) || b == nullptr) return {};
    int32_t flag = 0;
    int64_t time = -1;
    EXPECT_TRUE(b->meta()->findInt32("csd", &flag) && flag == 1) << name;
    EXPECT_TRUE(b->meta()->findInt64("timeUs", &time) && time == 0) << name;
    return bytesOf(b);
}

// A status other than OK is recorded as a non-fatal failure, and whatever msg holds is returned
// anyway.
sp<AMessage> toMessage(const sp<MetaData>& meta) {
    sp<AMessage> msg;
    EXPECT_EQ(OK, convertMetaDataToMessage(meta, &msg));
    return msg;
}

// The conversion returns nothing that is checked here; tests inspect which keys appear in the
// fresh MetaData instead.
sp<MetaData> toMetaData(const sp<AMessage>& msg) {
    sp<MetaData> meta = new MetaData;
    convertMessageToMetaData(msg, meta);
    return meta;
}

// The message carries only a mime and csd-0, so the reverse conversion has to work from the
// codec-specific data alone.
sp<AMessage> csdMessage(const char* mime, const Bytes& csd0) {
    sp<AMessage> msg = new AMessage;
    msg->setString("mime", mime);
    msg->setBuffer("csd-0", bufferOf(csd0));
    return msg;
}

// kSps and kPps repeat the two parameter sets found inside this record, each behind a 4-byte start
// code.
const Bytes kAvcc = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x09, 0x67, 0x42, 0xC0, 0x1E, 0xDA,
                     0x02, 0x80, 0xF6, 0x40, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xF6, 0x40};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
// AAC LC at 44.1 kHz stereo, 128 kb/s.
const Bytes kEsds = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x05, 0x02, 0x12, 0x10, 0x06, 0x01, 0x02};

}  // namespace

// The message must hold every key under the codec's names, and converting back must give an
// identical toString(). A key dropped or renamed in only one direction shows up as a mismatch of
// the two strings.
TEST(FormatConversionTest, PlainKeysSurviveTheRoundTripUnderTheCodecsNames) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
    meta->setCString(kKeyMediaLanguage, "eng");
    meta->setInt64(kKeyDuration, 12345678);
    meta->setRect(kKeyCropRect, 0, 0, 1919, 1079);
    // Colour codes of the container (ISO/IEC 23091-2) become the platform's.
    const std::pair<uint32_t, int32_t> kSet[] = {
        {kKeyChannelCount, 2},      {kKeySampleRate, 48000},  {kKeyBitRate, 1536000},
        {kKeyMaxInputSize, 8192},   {kKeyBitsPerSample, 24},  {'bPsp', 32},
        {kKeyPcmEncoding, kAudioEncodingPcm32bit},            {kKeyEncoderDelay, 1024},
        {kKeyEncoderPadding, 7},    {kKeyRotation, 90},       {kKeyColorRange, 0},
        {kKeyColorPrimaries, 9},    {kKeyColorMatrix, 9},     {kKeyTransferFunction, 16},
    };
    // Every entry is stored as int32, including the PCM encoding and the colour codes, so only the
    // conversion decides which of them are renamed or translated.
    for (const auto& k : kSet) meta->setInt32(k.first, k.second);

    sp<AMessage> msg = toMessage(meta);
    // Only the keys whose names or values change are checked one by one; the rest are covered by
    // the toString comparison below. 'bPsp' must arrive as bit-per-sample, separate from the
    // bits-per-sample key.
    const std::pair<const char*, int32_t> kInts[] = {
        {"bits-per-sample", 24}, {"bit-per-sample", 32}, {"pcm-encoding", 101}, {"rotation-degrees", 90},
        {"color-range", 2 /* limited */}, {"color-standard", 6 /* BT.2020 */}, {"color-transfer", 6 /* ST 2084 */},
    };
    for (const auto& k : kInts) {
        int32_t v = -1;
        EXPECT_TRUE(msg->findInt32(k.first, &v) && v == k.second) << k.first << " " << v;
    }
    AString mime;
    int64_t d;
    EXPECT_TRUE(msg->findString("mime", &mime) && mime == "audio/raw");
    EXPECT_TRUE(msg->findInt64("durationUs", &d) && d == 12345678);
    // No codec record was set, so the conversion must not produce any csd-0.
    EXPECT_FALSE(msg->contains("csd-0"));
    EXPECT_EQ(meta->toString(), toMetaData(msg)->toString());

    // A primaries code with no mapping must produce no color-standard key at all.
    sp<MetaData> unknown = new MetaData;
    unknown->setInt32(kKeyColorPrimaries, 77);
    EXPECT_FALSE(toMessage(unknown)->contains("color-standard"));
}

// avcC is split into separate csd-0 and csd-1 buffers and then rebuilt byte for byte. AAC goes the
// other way, from two bytes of csd-0 and a bitrate to the whole of kEsds. Vorbis, FLAC and Opus
// headers must come back unchanged.
TEST(FormatConversionTest, CodecRecordsBecomeAnnexBAndBack) {
    sp<MetaData> avc = new MetaData;
    avc->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    avc->setData(kKeyAVCC, kTypeAVCC, kAvcc.data(), kAvcc.size());
    sp<AMessage> msg = toMessage(avc);
    EXPECT_EQ(kSps, csd(msg, "csd-0"));
    EXPECT_EQ(kPps, csd(msg, "csd-1"));
    EXPECT_EQ(kAvcc, DataOf(toMetaData(msg), kKeyAVCC));
    // Both kinds of parameter set in csd-0 alone give the same record.
    Bytes both = kSps;
    // Each set keeps its own start code after joining, so the record can be rebuilt only if csd-0
    // is split at the start codes.
    both.insert(both.end(), kPps.begin(), kPps.end());
    EXPECT_EQ(kAvcc, DataOf(toMetaData(csdMessage(MEDIA_MIMETYPE_VIDEO_AVC, both)), kKeyAVCC));

    // The expected kEsds is the exact descriptor the two bytes and the bitrate must become.
    // Converting back must return just those two bytes as csd-0.
    sp<AMessage> aacMsg = csdMessage(MEDIA_MIMETYPE_AUDIO_AAC, {0x12, 0x10});
    aacMsg->setInt32("bitrate", 128000);
    sp<MetaData> aac = toMetaData(aacMsg);
    EXPECT_EQ(kEsds, DataOf(aac, kKeyESDS));
    EXPECT_EQ((Bytes{0x12, 0x10}), csd(toMessage(aac), "csd-0"));

    // info and books must come out as csd-0 and csd-1 in that order; on the way back only the
    // books key is compared.
    const Bytes info = {1, 'v', 'o', 'r', 'b', 'i', 's'}, books = {5, 'v', 'o', 'r', 'b', 'i', 's', 9};
    sp<MetaData> vorbis = new MetaData;
    vorbis->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_VORBIS);
    vorbis->setData(kKeyVorbisInfo, 0, info.data(), info.size());
    vorbis->setData(kKeyVorbisBooks, 0, books.data(), books.size());
    msg = toMessage(vorbis);
    EXPECT_EQ(info, csd(msg, "csd-0"));
    EXPECT_EQ(books, csd(msg, "csd-1"));
    EXPECT_EQ(books, DataOf(toMetaData(msg), kKeyVorbisBooks));

    // FLAC and Opus headers are checked only for surviving the round trip unchanged, not for their
    // form in the message.
    const Bytes flac = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    sp<MetaData> f = new MetaData;
    f->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
    f->setData(kKeyFlacMetadata, 0, flac.data(), flac.size());
    EXPECT_EQ(flac, DataOf(toMetaData(toMessage(f)), kKeyFlacMetadata));

    const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
    sp<MetaData> opus = new MetaData;
    opus->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
    opus->setData(kKeyOpusHeader, 0, head.data(), head.size());
    EXPECT_EQ(head, DataOf(toMetaData(toMessage(opus)), kKeyOpusHeader));
}

TEST(FormatConversionTest, HevcRecordIsBuiltFromTheSequenceParameterSet) {
    // The 1080p HEVC parameter sets, with emulation prevention in the SPS.
    const Bytes csd0 = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x01, 0x42, 0x01, 0x01,
                        0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x78,
                        0xA0, 0x03, 0xC0, 0x80, 0x11, 0x07, 0xCB, 0x00, 0x00, 0x00, 0x01, 0x44, 0x01, 0xC1, 0x72};
    sp<MetaData> meta = toMetaData(csdMessage(MEDIA_MIMETYPE_VIDEO_HEVC, csd0));
    // The record is built from csd-0 alone, with no other keys in the message. The converse
    // conversion below must give back csd-0 exactly.
    const Bytes hvcc = DataOf(meta, kKeyHVCC);
    // At least 23 bytes guarantee that index 22, the highest one read below, exists. The check is
    // fatal so that no read falls outside the record.
    ASSERT_GE(hvcc.size(), 23u);
    // Version; Main profile, main tier; compatibility flags 1 and 2; progressive,
    // frame only; level 4; 4:2:0; 8-bit; one temporal layer, nested, 4-byte lengths; 3 arrays.
    const std::pair<size_t, uint8_t> kFields[] = {{0, 1},     {1, 0x01},  {2, 0x60},  {6, 0x90}, {12, 0x78},
                                                  {16, 0xFD}, {17, 0xF8}, {21, 0x0F}, {22, 3}};
    for (const auto& f : kFields) EXPECT_EQ(f.second, hvcc[f.first]) << f.first;
    EXPECT_EQ(csd0, csd(toMessage(meta), "csd-0"));

    LogCapture quiet;
    // The first 8 bytes hold only the leading parameter set and its start code, so no record may
    // be made from them.
    EXPECT_FALSE(toMetaData(csdMessage(MEDIA_MIMETYPE_VIDEO_HEVC, Bytes(csd0.begin(), csd0.begin() + 8)))
                     ->hasData(kKeyHVCC));  // no SPS
}

TEST(FormatConversionTest, MalformedRecordsAreSkippedAndTheRestConverted) {
    LogCapture quiet;
    // Every proper prefix of a valid record is refused without reading past it.
    for (size_t n = 0; n < kAvcc.size(); ++n) {
        // Width is set in every pass so that each run shows the other keys still convert while the
        // cut record is dropped; n = 0 gives an empty record.
        sp<MetaData> meta = new MetaData;
        meta->setInt32(kKeyWidth, 640);
        const Bytes cut(kAvcc.begin(), kAvcc.begin() + n);
        meta->setData(kKeyAVCC, kTypeAVCC, cut.data(), cut.size());
        sp<AMessage> msg = toMessage(meta);
        EXPECT_FALSE(msg->contains("csd-0")) << n;
        EXPECT_TRUE(msg->contains("width")) << n;
    }
    // The record ends with the four bytes expected back behind a start code. Every shorter cut
    // must be refused, down to the empty one.
    const Bytes hvcc = {1, 1, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x78, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8,
                        0, 0, 0x0F, 1, 0xA0, 0, 1, 0, 4, 0x40, 0x01, 0x0C, 0x01};
    Bytes out;
    for (size_t n = 0; n < hvcc.size(); ++n) EXPECT_FALSE(hvccToAnnexB(hvcc.data(), n, &out)) << n;
    ASSERT_TRUE(hvccToAnnexB(hvcc.data(), hvcc.size(), &out));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01}), out);

    const uint8_t* dsi;
    size_t size;
    // Every cut of kEsds shorter than 24 bytes must be refused.
    for (size_t n = 0; n < 24; ++n) EXPECT_FALSE(esdsDecoderSpecificInfo(kEsds.data(), n, &dsi, &size)) << n;
    // A descriptor with every optional ES field, 4-byte sizes, inside the
    // box's version and flags.
    const Bytes full = {0x00, 0x00, 0x00, 0x00, 0x03, 0x80, 0x80, 0x80, 0x20, 0x00, 0x01, 0xE0, 0x00, 0x02,
                        0x02, 'a',  'b',  0x00, 0x03, 0x04, 0x80, 0x80, 0x80, 0x11, 0x40, 0x15, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x11, 0x90};
    ASSERT_TRUE(esdsDecoderSpecificInfo(full.data(), full.size(), &dsi, &size));
    // The expected result is the last two bytes of the descriptor.
    EXPECT_EQ((Bytes{0x11, 0x90}), Bytes(dsi, dsi + size));
}
