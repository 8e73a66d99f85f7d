// Compressed recordings cut short and with single bytes damaged, decoded as the
// waveform, mix and picture commands decode them: each case ends in bounded
// time with bounded heap, whatever the decoder is fed.
#include <gtest/gtest.h>

#include "../../fuzz/DecoderTarget.h"
#include "reliability/ResourceBounds.h"

using namespace reliability;

namespace {

TEST(DecoderSweepTest, CutAndDamagedRecordingsDecodeToAnEnd) {
    QuietLogs quiet;
    Watchdog watchdog(std::chrono::seconds(60));
    // One file of each decoder: H.264 (B-frames, 4:4:4), HEVC Main 10, AAC,
    // (in MP4 and ADTS), MP3, AMR-NB and Vorbis.
    for (const char* name : {"video/avc_bpyramid.mp4", "video/avc_444.mp4", "video/hevc_main10.mp4", "mp4/aac.m4a",
                             "adts/stereo.aac", "mp3/vbr_tags.mp3", "audio/nb.amr", "audio/stereo.ogg"}) {
        Bytes bytes = readFile(std::string(ME_TEST_MEDIA_DIR) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        constexpr size_t kCases = 24;  // fewer than the extractor sweep: each one runs a codec
        for (size_t i = 1; i <= kCases; ++i) {
            const size_t at = bytes.size() * i / (kCases + 1);
            watchdog.arm(std::string(name) + " cut at " + std::to_string(at));
            fuzztargets::fuzzDecoder(bytes.data(), at);
            bytes[at] = static_cast<uint8_t>(~bytes[at]);
            watchdog.arm(std::string(name) + " byte " + std::to_string(at) + " inverted");
            fuzztargets::fuzzDecoder(bytes.data(), bytes.size());
            bytes[at] = static_cast<uint8_t>(~bytes[at]);
            watchdog.disarm();
        }
        EXPECT_LE(watchdog.peakHeapGrowth(), size_t(256) << 20) << name;
    }
}

}  // namespace
