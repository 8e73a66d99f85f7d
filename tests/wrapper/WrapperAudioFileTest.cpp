/*
 * Reads real audio sample files through the wrapper and checks what it delivers against the facts
 * recorded for each file. One test compares AMR, raw FLAC and Vorbis samples with the packet list
 * by size and time; each Vorbis sample carries its packet followed by a four-byte valid-sample
 * count. The other test reads 64-bit float WAV and AIFC twice. By default the samples are narrowed
 * to the same 32-bit floats the stock extractor gives. With setKeepPcm32 on, they keep full width.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "QNMediaEditorDefs.h"
#include "WrapperMedia.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace audiotest;
using namespace wrappertest;

namespace {

TEST(WrapperAudioFileTest, CompressedPacketsMatchThePacketList) {
    // AMR frames; FLAC frames raw; Vorbis packets with their valid sample
    // count behind them.
    for (const char* name : {"nb.amr", "wb.awb", "b4096.flac", "b1152.flac", "stereo.ogg"}) {
        SCOPED_TRACE(name);
        // Vorbis samples are the packet plus a trailing count and have no checked time, so both
        // checks below branch on this.
        const bool flac = strstr(name, ".flac") != nullptr, vorbis = strstr(name, ".ogg") != nullptr;
        sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(MediaPath(name));
        ASSERT_NE(nullptr, wrapper);
        // Raw FLAC frames are asked of both the extractor, through the output flag, and the
        // wrapper itself.
        if (flac) ASSERT_EQ(OK, wrapper->setOutputFormatFlag(kEditorExtractorOutputFormat_FlacRaw));
        if (flac) ASSERT_EQ(OK, wrapper->setFlacRaw(true));
        sp<AMessage> format;
        int32_t rate = 0;
        ASSERT_EQ(OK, wrapper->getTrackFormat(0, &format));
        ASSERT_TRUE(format->findInt32("sample-rate", &rate));
        ASSERT_EQ(OK, wrapper->selectTrack(0));
        const std::vector<Delivered> samples = ReadAll(wrapper);
        const std::vector<Packet> packets = Packets(name);
        ASSERT_EQ(packets.size(), samples.size());
        int64_t kept = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            ASSERT_EQ(packets[i].size + (vorbis ? 4 : 0), samples[i].bytes.size()) << i;
            // Packet pts counts samples, so e.g. pts 4096 at 44100 Hz expects 4096*1000000/44100 =
            // 92879 µs after integer truncation.
            if (!vorbis) EXPECT_EQ(packets[i].pts * 1000000 / rate, samples[i].timeUs) << i;
            int32_t valid = 0;
            // The count sits right after the packet bytes and is read in host byte order; it stays
            // 0 for other formats.
            if (vorbis) memcpy(&valid, samples[i].bytes.data() + packets[i].size, sizeof(valid));
            kept += valid;
        }
        // The last granule position trims the stream to its frame count.
        if (vorbis) EXPECT_EQ(FactInt(name, "frames"), kept);
    }
}

TEST(WrapperAudioFileTest, Float64IsKeptOnlyWhenAskedForAsStored) {
    // As stored: the samples the track narrows to 32-bit float, at full
    // width and little-endian whatever the file's byte order.
    for (const char* name : {"aiff/ff_f64.wav", "aiff/sox_f64.aifc"}) {
        SCOPED_TRACE(name);
        // Reference values: the track as the stock extractor delivers it, reinterpreted as 32-bit
        // floats.
        const Bytes narrowedBytes = Concat(ReadTrack(MediaExtractorFactory::Create(OpenMedia(name))));
        std::vector<float> narrowed(narrowedBytes.size() / 4);
        memcpy(narrowed.data(), narrowedBytes.data(), narrowed.size() * 4);
        std::vector<double> kept;
        for (bool asStored : {false, true}) {
            sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(MediaPath(name));
            ASSERT_NE(nullptr, wrapper);
            ASSERT_EQ(OK, wrapper->setKeepPcm32(asStored));
            sp<AMessage> format;
            int32_t encoding = 0, bits = 0, maxInput = 0;
            ASSERT_EQ(OK, wrapper->getTrackFormat(0, &format));
            ASSERT_TRUE(format->findInt32("pcm-encoding", &encoding) && format->findInt32("bits-per-sample", &bits) &&
                        format->findInt32("max-input-size", &maxInput));
            // Everyone else still gets what they got before.
            EXPECT_EQ(asStored, encoding == kAudioEncodingPcmFloat64);
            // Encoding and width must both say 64-bit float exactly when asked for as stored, and
            // neither otherwise.
            EXPECT_EQ(asStored, bits == 64);
            ASSERT_EQ(OK, wrapper->selectTrack(0));
            Bytes all;
            for (const Delivered& d : ReadAll(wrapper)) {
                // Every delivered buffer fits within the max-input-size the format advertises.
                EXPECT_LE(d.bytes.size(), size_t(maxInput));
                all.insert(all.end(), d.bytes.begin(), d.bytes.end());
            }
            // Buffers as wide as the format says.
            EXPECT_EQ(narrowed.size() * bits / 8, all.size());
            // Only the as-stored pass is kept for the value comparison below.
            if (!asStored) continue;
            kept.resize(all.size() / 8);
            memcpy(kept.data(), all.data(), kept.size() * 8);
        }
        ASSERT_EQ(narrowed.size(), kept.size());
        bool wider = false;
        for (size_t i = 0; i < kept.size(); ++i) {
            // Each kept double must narrow to exactly the float the stock path delivered.
            ASSERT_EQ(narrowed[i], static_cast<float>(kept[i])) << i;
            // At least one kept value must differ from its float widened back, or the file would
            // not show that precision is kept.
            wider |= kept[i] != static_cast<double>(narrowed[i]);
        }
        EXPECT_TRUE(wider) << "no sample needs 64 bits: the file does not test keeping them";
    }
}

}  // namespace
