// The ADTS writer: each access unit behind a header made from the
// AudioSpecificConfig, and the configurations a header cannot state refused.
// Decoded trims are checked in tests/tool/qnedit_classic_audio_test.py.
#include <gtest/gtest.h>

#include <media/stagefright/ADTSWriter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "media/CodecSpecificData.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

sp<MetaData> aacFormat(const Bytes& asc) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    const Bytes esds = makeEsds(0x40, 5, 0, 0, asc.data(), asc.size());
    meta->setData(kKeyESDS, kTypeESDS, esds.data(), esds.size());
    return meta;
}

TEST(ADTSWriterTest, EachUnitBehindAHeaderOfItsConfiguration) {
    // AAC-LC 44.1 kHz stereo, and HE-AAC signalled explicitly (24 kHz core,
    // LC core object): the header names the core.
    const struct {
        Bytes asc;
        uint8_t byte2, byte3;
    } kCases[] = {
        {{0x12, 0x10}, 0x50, 0x80},
        {{0x2B, 0x12, 0x88, 0x00}, 0x58, 0x80},
    };
    for (const auto& c : kCases) {
        ScratchFile file(".aac");
        sp<ADTSWriter> writer = new ADTSWriter(file.fd);
        sp<MediaAdapter> adapter = startWith(writer, aacFormat(c.asc));
        const Bytes unit(300, 0x5A);
        push(adapter, unit);
        adapter->stop();
        EXPECT_EQ(OK, writer->stop());
        const Bytes out = file.bytes();
        ASSERT_EQ(out.size(), 307u);
        const Bytes header(out.begin(), out.begin() + 7);
        EXPECT_EQ(header, (Bytes{0xFF, 0xF1, c.byte2, c.byte3, 0x26, 0x7F, 0xFC}));
        EXPECT_TRUE(std::equal(unit.begin(), unit.end(), out.begin() + 7));
    }
}

TEST(ADTSWriterTest, AUnitLargerThanAFrameHoldsFailsTheFile) {
    ScratchFile file(".aac");
    sp<ADTSWriter> writer = new ADTSWriter(file.fd);
    sp<MediaAdapter> adapter = startWith(writer, aacFormat({0x12, 0x10}));
    push(adapter, Bytes(8185, 1));  // 13 bits of frame length, header included
    adapter->stop();
    EXPECT_EQ(ERROR_MALFORMED, writer->stop());
}

TEST(ADTSWriterTest, ConfigurationsAHeaderCannotStateAreRefused) {
    // Channels from a program config element; an 80 kHz-style explicit rate;
    // an object ADTS has no profile for (ER AAC-LD); no configuration.
    for (const Bytes& asc : {Bytes{0x12, 0x00}, Bytes{0x17, 0x80, 0x00, 0x00}, Bytes{0xBA, 0x10}, Bytes{}}) {
        ScratchFile file(".aac");
        sp<ADTSWriter> writer = new ADTSWriter(file.fd);
        EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(new MediaAdapter(aacFormat(asc)))) << asc.size();
    }
}

}  // namespace
