// The decoding source against ffmpeg's decode of the same files (AMR: the 3GPP
// reference decoder's; recorded by tests/media/gen/pcm_reference.sh) and the
// flac tool's, and on damaged samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <media/stagefright/MediaDefs.h>

#include "codec/AudioDecoder.h"
#include "codec/CodecTestSupport.h"
#include "extractors/AudioMediaFacts.h"

namespace codectest {
namespace {

std::string DecodedFact(const std::string& file, const std::string& key) {
    std::ifstream in(Path("codec/decoded.txt"));
    std::string f, k, v;
    while (in >> f >> k >> v) {
        if (f == file && k == key) return v;
    }
    return "";
}

std::string PcmFnv(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    memcpy(bytes.data(), pcm.data(), bytes.size());
    return audiotest::Hex64(audiotest::Fnv(bytes));
}

TEST(AudioDecoderSource, DecodesAsTheReferenceDecodersDo) {
    // AAC with an edit list's priming (also the audio of a video), AMR-NB in
    // 3GP and raw, AMR-WB with comfort-noise and lost frames, AMR with DTX
    // pauses (comfort noise carried over NO_DATA frames), Vorbis mono and
    // stereo (cut at the last granule position), MP3 in MP4 and in MP3 files
    // (LAME's delay and padding dropped; tags at the end not decoded).
    for (const char* file : {"mp4/aac.m4a", "mp4/avc_aac.mp4", "mp4/amr_nb.3gp", "audio/nb.amr", "audio/wb.awb",
                             "audio/dtx_nb.amr", "audio/dtx_wb.awb", "audio/mono.ogg", "audio/stereo.ogg", "codec/mp3.mp4", "mp3/vbr_tags.mp3",
                             "mp3/cbr_mpeg2.mp3", "mp3/mpeg25_ape.mp3", "mp3/gst_cbr.mp3"}) {
        SCOPED_TRACE(file);
        const Decoded d = DecodeAll(FirstTrack(file));
        ASSERT_EQ(d.status, ERROR_END_OF_STREAM);
        ASSERT_GT(d.channels, 0);
        const std::vector<int16_t>& pcm = d.pcm;
        EXPECT_EQ(pcm.size() / d.channels, std::stoull(DecodedFact(file, "frames")));
        if (kHostFloatRounding || strstr(file, "mp3") == nullptr) EXPECT_EQ(PcmFnv(pcm), DecodedFact(file, "pcm_fnv"));
        // Each buffer's time is where its first frame lies, within a frame.
        ASSERT_FALSE(d.timesUs.empty());
        EXPECT_EQ(d.timesUs[0], 0);
        for (size_t b = 0; b < d.timesUs.size(); ++b) {
            EXPECT_NEAR(d.timesUs[b], int64_t(d.offsets[b]) * 1000000 / d.rate, 1e6 / d.rate + 1) << "buffer " << b;
        }
    }
}

TEST(AudioDecoderSource, DecodesFlacAsTheFlacToolDoes) {
    for (const char* file : {"b4096.flac", "b1152.flac", "vbs.flac"}) {
        SCOPED_TRACE(file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(audiotest::OpenMedia(file));
        ASSERT_NE(extractor, nullptr);
        ASSERT_EQ(extractor->setOutputFormatFlag(5 /* FLAC frames as stored */), OK);
        const Decoded d = DecodeAll(extractor->getTrack(0));
        ASSERT_EQ(d.status, ERROR_END_OF_STREAM);
        EXPECT_EQ(int64_t(d.pcm.size() / d.channels), audiotest::FactInt(file, "frames"));
        EXPECT_EQ(PcmFnv(d.pcm), audiotest::Fact(file, "pcm_fnv"));
    }
}

TEST(AudioDecoderSource, DamagedSamplesBecomeSilenceOfTheirLength) {
    for (const char* file : {"mp4/aac.m4a", "audio/nb.amr", "audio/wb.awb", "audio/stereo.ogg", "codec/mp3.mp4"}) {
        const Decoded clean = DecodeAll(FirstTrack(file));
        for (auto damage : {DamagingSource::kFlipBytes, DamagingSource::kTruncate, DamagingSource::kEmpty,
                            DamagingSource::kGarbage}) {
            SCOPED_TRACE(std::string(file) + " damage " + std::to_string(damage));
            const Decoded d = DecodeAll(new DamagingSource(FirstTrack(file), damage, 6, 3));
            EXPECT_EQ(d.status, ERROR_END_OF_STREAM);
            EXPECT_EQ(d.channels, clean.channels);
            // Vorbis blocks vary in length, so its stand-ins may too.
            const size_t slack = strstr(file, ".ogg") != nullptr ? clean.pcm.size() / 4 : 0;
            EXPECT_NEAR(double(d.pcm.size()), double(clean.pcm.size()), double(slack));
        }
    }
}

// A 3GPP file's AMR samples may group frames: each frame decodes.
TEST(AudioDecoder, AmrSamplesOfSeveralFramesDecodeEveryFrame) {
    for (const auto& [file, magic] : {std::make_pair("audio/dtx_nb.amr", 6), std::make_pair("audio/wb.awb", 9)}) {
        SCOPED_TRACE(file);
        std::ifstream in(Path(file), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Create(*FirstTrack(file)->getFormat());
        ASSERT_NE(decoder, nullptr);
        std::vector<int16_t> pcm;
        EXPECT_EQ(decoder->decode(bytes.data() + magic, bytes.size() - magic, &pcm), OK);
        EXPECT_EQ(pcm, DecodeAll(FirstTrack(file)).pcm);
    }
}

TEST(AudioDecoderSource, SamplesMarkedEmptyGiveNothing) {
    const Decoded clean = DecodeAll(FirstTrack("audio/mono.ogg"));
    sp<DamagingSource> marked = new DamagingSource(FirstTrack("audio/mono.ogg"), DamagingSource::kNothingValid, 5, 7);
    const Decoded d = DecodeAll(marked);
    ASSERT_EQ(d.status, ERROR_END_OF_STREAM);
    ASSERT_GT(marked->removedSamples, 0);
    EXPECT_EQ(int64_t(d.pcm.size()), int64_t(clean.pcm.size()) - marked->removedSamples);
}

// Every link of a chain, whatever its Vorbis set-up, decodes as the link
// alone does: its decoder starts over.
TEST(AudioDecoderSource, ChainedOggDecodesLinkByLink) {
    const std::pair<const char*, std::vector<const char*>> kChains[] = {
        {"foreign/chain_three.ogg", {"foreign/link_a.ogg", "foreign/link_d.ogg", "foreign/link_b.ogg"}},
        {"foreign/phone_chain.oga", {"foreign/phone-outgoing-busy.oga", "foreign/phone-outgoing-calling.oga"}},
    };
    for (const auto& chain : kChains) {
        SCOPED_TRACE(chain.first);
        const Decoded whole = DecodeAll(FirstTrack(chain.first));
        EXPECT_EQ(whole.status, ERROR_END_OF_STREAM);
        std::vector<int16_t> links;
        for (const char* link : chain.second) {
            const Decoded d = DecodeAll(FirstTrack(link));
            links.insert(links.end(), d.pcm.begin(), d.pcm.end());
        }
        EXPECT_EQ(whole.pcm, links);
    }
}

// A seek lands on the exact time and decodes there what a reading from the
// start decodes (the pre-roll refills the codec's state); in a chain's second
// link twice, the second seek staying in the link.
TEST(AudioDecoderSource, SeeksToTheExactTime) {
    const std::vector<int64_t> kTimes = {500000, 0, 230000};
    const std::pair<const char*, std::vector<int64_t>> kFiles[] = {
        {"mp4/aac.m4a", kTimes}, {"mp4/amr_nb.3gp", kTimes}, {"audio/mono.ogg", kTimes}, {"codec/mp3.mp4", kTimes},
        {"foreign/chain_three.ogg", {1300000, 1500000}}, {"foreign/phone_chain.oga", {3200000, 3400000}}};
    for (const auto& [file, times] : kFiles) {
        SCOPED_TRACE(file);
        const Decoded whole = DecodeAll(FirstTrack(file));
        sp<AudioDecoderSource> decoder = AudioDecoderSource::Create(FirstTrack(file));
        ASSERT_NE(decoder, nullptr);
        ASSERT_EQ(decoder->start(), OK);
        for (int64_t seekUs : times) {
            MediaSource::ReadOptions seek;
            seek.setSeekTo(seekUs, MediaSource::ReadOptions::SEEK_CLOSEST);
            MediaBufferBase* buffer = nullptr;
            ASSERT_EQ(decoder->read(&buffer, &seek), OK);
            int64_t t = -1;
            buffer->meta_data().findInt64(kKeyTime, &t);
            EXPECT_EQ(t, seekUs);
            const size_t at = size_t((seekUs * whole.rate + 500000) / 1000000) * whole.channels;
            const int16_t* p = static_cast<const int16_t*>(buffer->data());
            int maxDiff = 0;
            for (size_t i = 0; i < std::min(buffer->range_length() / 2, whole.pcm.size() - at); ++i) {
                maxDiff = std::max(maxDiff, std::abs(p[i] - whole.pcm[at + i]));
            }
            // AMR's predictors take longer than the pre-roll to agree: only
            // its start over is compared.
            if (seekUs == 0 || strstr(file, "amr") == nullptr) EXPECT_LE(maxDiff, 1) << "at " << seekUs;
            buffer->release();
        }
        EXPECT_EQ(decoder->stop(), OK);
    }
}

TEST(AudioDecoderSource, RefusesWhatItCannotDecode) {
    for (const char* mime : {MEDIA_MIMETYPE_AUDIO_RAW, "audio/x-ape", MEDIA_MIMETYPE_VIDEO_AVC, "",
                             static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(AudioDecoderSource::CanDecode(mime)) << (mime ? mime : "null");
    }
    EXPECT_EQ(AudioDecoderSource::Create(FirstTrack("audio/s16_stereo.wav")), nullptr);
    // AAC, Vorbis and Opus tracks without their configuration.
    for (const char* mime : {MEDIA_MIMETYPE_AUDIO_AAC, MEDIA_MIMETYPE_AUDIO_VORBIS, MEDIA_MIMETYPE_AUDIO_OPUS}) {
        EXPECT_EQ(AudioDecoderSource::Create(new PcmSource({}, 44100, 2, 16, mime)), nullptr) << mime;
    }
}

}  // namespace
}  // namespace codectest
