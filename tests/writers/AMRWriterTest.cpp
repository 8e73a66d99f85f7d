/*
 * Tests the AMR writer on narrow-band, wide-band and empty wide-band tracks. A non-AMR source is
 * refused, and each well-formed sample is written after the magic string of its kind. Each
 * malformed sample is dropped, so the file must equal the magic plus the good samples exactly.
 * When ffprobe is installed, it confirms the codec, rate and frame count.
 */
#include <gtest/gtest.h>

#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/MediaErrors.h>

#include "amr/AMRFrames.h"
#include "writers/WriterTestSupport.h"

using namespace android;
using namespace writertest;

namespace {

// A mono track whose rate follows its kind: 16000 Hz for AMR-WB, 8000 Hz for anything else.
sp<MetaData> amrFormat(const char* mime) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, mime);
    meta->setInt32(kKeyChannelCount, 1);
    meta->setInt32(kKeySampleRate, strcmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB) == 0 ? 16000 : 8000);
    return meta;
}

// One stored frame of a type: its header byte (quality bit set) and payload.
Bytes frame(bool wideband, unsigned type, uint8_t fill) {
    // The type sits in bits 3 to 6 beside the quality bit, so type 2 gives 0x14 and type 15 gives
    // 0x7C.
    const uint8_t header = uint8_t((type << 3) | 0x04);
    Bytes f(AMRFrameSize(wideband, header), fill);
    f[0] = header;
    return f;
}

TEST(AMRWriterTest, FramesFollowTheMagicOfTheirKindAndDecode) {
    struct Case {
        const char* mime;
        bool wideband;
        const char *magic, *codec, *rate;
        int samples;
    };
    // The third case has no samples, so the file must be the magic alone and the ffprobe check is
    // skipped.
    for (const Case& c : {Case{MEDIA_MIMETYPE_AUDIO_AMR_NB, false, "#!AMR\n", "amr_nb", "8000", 100},
                          Case{MEDIA_MIMETYPE_AUDIO_AMR_WB, true, "#!AMR-WB\n", "amr_wb", "16000", 100},
                          Case{MEDIA_MIMETYPE_AUDIO_AMR_WB, true, "#!AMR-WB\n", "", "", 0}}) {
        SCOPED_TRACE(std::string(c.mime) + " x" + std::to_string(c.samples));
        ScratchFile file(c.wideband ? ".awb" : ".amr");
        sp<AMRWriter> writer = new AMRWriter(file.fd);
        ASSERT_EQ(OK, writer->initCheck());
        // The AAC source is offered first and must be refused before the AMR source is accepted.
        EXPECT_EQ(ERROR_UNSUPPORTED, writer->addSource(makeSource(amrFormat(MEDIA_MIMETYPE_AUDIO_AAC))));
        sp<MediaAdapter> source = makeSource(amrFormat(c.mime));
        ASSERT_EQ(OK, writer->addSource(source));
        ASSERT_EQ(OK, writer->start());
        Bytes expected(c.magic, c.magic + strlen(c.magic));
        int frames = 0;
        for (int i = 0; i < c.samples; ++i) {
            // Speech frames of every mode, some samples with a second frame
            // (NO_DATA: the header byte alone).
            const Bytes speech = frame(c.wideband, i % (c.wideband ? 9 : 8), uint8_t(i));
            Bytes sample = speech;
            if (i % 7 == 0) sample.push_back(frame(c.wideband, 15, 0)[0]);
            // Counted as ffprobe counts packets: for 100 samples, the 15 multiples of 7 from 0 to
            // 98 add one each, giving 115.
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
            // The bad sample shares the good one's timestamp and never enters `expected`, so any
            // byte of it in the file fails the comparison.
            push(source, bad, i * 20000);
        }
        ASSERT_EQ(OK, writer->stop());
        EXPECT_TRUE(writer->reachedEOS());
        EXPECT_TRUE(file.bytes() == expected);

        if (!haveTool("ffprobe") || c.samples == 0) continue;
        EXPECT_EQ("codec_name=" + std::string(c.codec) + "\nsample_rate=" + c.rate +
                      "\nnb_read_packets=" + std::to_string(frames) + "\n",
                  probeEntries(file.path(), "stream=codec_name,sample_rate,nb_read_packets", "-count_packets"));
    }
}

}  // namespace
