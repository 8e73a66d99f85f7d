// Choosing the extractor by content, and what every audio extractor
// publishes the same way.
#include <gtest/gtest.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>

#include "extractor/DeviceKeys.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

// The bytes go to the factory with no file name, so only content can pick the extractor. Each case
// also checks the container MIME type in the file-level metadata and expects exactly one track.
// Both the .amr and the .awb file are expected to report the AMR container type.
TEST(MediaExtractorFactoryTest, ChoosesTheExtractorByContent) {
    const std::pair<const char*, const char*> kCases[] = {
        {"s16_stereo.wav", MEDIA_MIMETYPE_CONTAINER_WAV}, {"b1152.flac", MEDIA_MIMETYPE_CONTAINER_FLAC},
        {"nb.amr", MEDIA_MIMETYPE_CONTAINER_AMR},         {"wb.awb", MEDIA_MIMETYPE_CONTAINER_AMR},
        {"mono.ogg", MEDIA_MIMETYPE_CONTAINER_OGG},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.first);
        // The bytes without any name.
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(MemorySource(ReadFile(c.first)), nullptr);
        ASSERT_NE(extractor, nullptr);
        EXPECT_EQ(TextOf(extractor->getMetaData(), kKeyMIMEType), c.second);
        EXPECT_EQ(extractor->countTracks(), 1u);
    }
}

// Every input here must give a null extractor rather than a failed or crashing one.
TEST(MediaExtractorFactoryTest, AnswersNullWhenNothingAccepts) {
    EXPECT_EQ(MediaExtractorFactory::Create(nullptr, nullptr), nullptr);
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource({}), nullptr), nullptr);
    Bytes noise(4096);
    // Byte i is (i * 7 + 3) mod 256: 3, 10, 17, and so on, wrapping after 255, so i = 37 gives 6.
    // The pattern holds no format's magic at its start.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource(noise), nullptr), nullptr);
    // Sniffed as WAVE, but without the chunks the extractor needs.
    EXPECT_EQ(MediaExtractorFactory::Create(MemorySource({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), nullptr),
              nullptr);
    EXPECT_EQ(MediaExtractorFactory::Create(new FileSource(-1, 0, 0), nullptr), nullptr);  // cannot be read
}

// Both files carry the same device blocks. The waveform, message and record mode appear in the
// file-level metadata, and the bookmark size in track 0's metadata.
TEST(MediaExtractorFactoryTest, DeviceBlocksArePublishedAndAreNotAudio) {
    for (const char* file : {"items.flac", "items.wav"}) {
        SCOPED_TRACE(file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(OpenMedia(file));
        ASSERT_NE(extractor, nullptr);
        sp<MetaData> meta = extractor->getMetaData();
        EXPECT_EQ(DataOf(meta, kKeyDeviceWaveForm), (Bytes{0x00, 0x01, 0xFF, 0xFE, 0x7F, 0xFF}));
        EXPECT_EQ(TextOf(meta, kKeyDeviceUserMessage), "hello-device");
        EXPECT_EQ(TextOf(meta, kKeyDeviceRecMode), "vr180");
        EXPECT_EQ(Int64Of(extractor->getTrackMetaData(0, 0), kKeyDeviceBookmarkSize), 4660);
        // The FNV hash of all samples joined together must equal the recorded PCM hash, so no
        // device block bytes may show up in the audio read from the track.
        EXPECT_EQ(Hex64(Fnv(Concat(ReadTrack(extractor)))), Fact(file, "pcm_fnv"));
    }
}
