#include <gtest/gtest.h>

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
        const bool flac = strstr(name, ".flac") != nullptr, vorbis = strstr(name, ".ogg") != nullptr;
        sp<QNMediaExtractorWrapper> wrapper = OpenWrapper(MediaPath(name));
        ASSERT_NE(nullptr, wrapper);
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
            if (!vorbis) EXPECT_EQ(packets[i].pts * 1000000 / rate, samples[i].timeUs) << i;
            int32_t valid = 0;
            if (vorbis) memcpy(&valid, samples[i].bytes.data() + packets[i].size, sizeof(valid));
            kept += valid;
        }
        // The last granule position trims the stream to its frame count.
        if (vorbis) EXPECT_EQ(FactInt(name, "frames"), kept);
    }
}

}  // namespace
