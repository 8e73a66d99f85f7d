// What extractors say of a track from its index alone (sample and sync-sample
// counts, where a file cut short stops) against what reading the track gives.

#include <gtest/gtest.h>

#include <filesystem>

#include <media/stagefright/MediaExtractorFactory.h>

#include "extractor/SeekPolicy.h"
#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

using namespace android;
using namespace audiotest;

namespace {

struct Counted {
    int64_t samples = 0, syncs = 0;
    int64_t lastDecodingUs = -1;  // of the last sample read
    status_t end = OK;
};

Counted ReadCounting(const sp<IMediaExtractor>& extractor, size_t track) {
    Counted c;
    sp<IMediaSource> source = extractor->getTrack(track);
    if (source == nullptr || (c.end = source->start()) != OK) return c;
    std::vector<Sample> samples;
    c.end = ReadSamples(source, &samples);
    source->stop();
    c.samples = samples.size();
    for (const Sample& s : samples) c.syncs += s.sync != 0;
    if (!samples.empty()) c.lastDecodingUs = samples.back().decodingUs;
    return c;
}

// Every track's counts against a read of it; `needCounts` when the format
// always has them.
void ExpectCountsMatchReads(const sp<IMediaExtractor>& extractor, bool needCounts) {
    for (size_t t = 0; t < extractor->countTracks(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        sp<MetaData> meta = extractor->getTrackMetaData(t, 0);
        const int64_t samples = Int64Of(meta, kKeySampleCount), syncs = Int64Of(meta, kKeySyncSampleCount);
        EXPECT_EQ(Int64Of(meta, kKeyTruncatedAtUs), -1);
        if (samples < 0) {
            EXPECT_FALSE(needCounts);
            continue;
        }
        const Counted read = ReadCounting(extractor, t);
        EXPECT_EQ(read.end, ERROR_END_OF_STREAM);
        EXPECT_EQ(samples, read.samples);
        EXPECT_EQ(syncs, read.syncs);
    }
}

}  // namespace

TEST(IndexFactsTest, CountsAreWhatReadingTheTrackGives) {
    std::vector<std::string> files;
    for (const char* dir : {"mp4", "audio"}) {
        for (const auto& e : std::filesystem::directory_iterator(std::string(ME_TEST_MEDIA_DIR) + "/" + dir)) {
            const std::string ext = e.path().extension();
            if (ext == ".mp4" || ext == ".m4a" || ext == ".mov" || ext == ".3gp" || ext == ".flac" || ext == ".wav") {
                files.push_back(dir + ("/" + e.path().filename().string()));
            }
        }
    }
    ASSERT_GT(files.size(), 15u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(OpenMedia(file));
        if (extractor == nullptr) continue;  // files kept to be refused
        // FLAC of one block size, every MP4 and WAVE; vbs.flac would need its frames read.
        ExpectCountsMatchReads(extractor, file != "audio/vbs.flac");
    }
}

// A file cut inside its media data: the track whose samples run past the end
// says so, at the decoding time of the first sample a read cannot give.
TEST(IndexFactsTest, Mp4CutShortSaysWhereEachTrackStops) {
    const Bytes whole = ReadFile("mp4/avc_aac_faststart.mp4");
    ASSERT_FALSE(whole.empty());
    for (size_t percent : {35, 60, 90, 99}) {
        SCOPED_TRACE(percent);
        const Bytes cut(whole.begin(), whole.begin() + whole.size() * percent / 100);
        sp<IMediaExtractor> extractor = CreateMPEG4Extractor(MemorySource(cut));
        ASSERT_NE(extractor, nullptr);
        int stopped = 0;
        for (size_t t = 0; t < extractor->countTracks(); ++t) {
            const int64_t at = Int64Of(extractor->getTrackMetaData(t, 0), kKeyTruncatedAtUs);
            const Counted read = ReadCounting(extractor, t);
            EXPECT_EQ(at >= 0, read.end != ERROR_END_OF_STREAM) << "track " << t;
            if (at < 0) continue;
            ++stopped;
            EXPECT_LT(read.lastDecodingUs, at) << "track " << t;
        }
        EXPECT_GT(stopped, 0);
    }
}

TEST(IndexFactsTest, FlacEndIsFoundFromTheTail) {
    const Bytes whole = ReadFile("b4096.flac");
    const std::vector<Packet> frames = Packets("b4096.flac");
    ASSERT_GE(frames.size(), 2u);
    const size_t lastFrame = frames.back().size;
    const int64_t lastStartUs = TicksToUs(frames.back().pts, 44100);
    const int64_t wholeUs = TicksToUs(44100, 44100);

    Bytes tagged = whole;
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(tagged.size() + 125, ' ');
    // STREAMINFO without a total: the 36 bits after the sample format.
    Bytes noTotal = whole;
    noTotal[8 + 13] &= 0xF0;
    std::fill(noTotal.begin() + 8 + 14, noTotal.begin() + 8 + 18, 0);
    // Past a bounded tail the end is not looked for: taken as whole.
    Bytes trailer = whole;
    trailer.resize(whole.size() + 17 * 1024 * 1024);
    const size_t firstFrame = static_cast<size_t>(FactInt("b4096.flac", "frame_offset"));

    const struct {
        const char* name;
        Bytes bytes;
        int64_t truncatedAtUs;  // -1: whole
    } kCases[] = {
        {"whole", whole, -1},
        {"ID3v1 tag after the frames", tagged, -1},
        {"no total in STREAMINFO", noTotal, -1},
        {"cut inside the last frame", {whole.begin(), whole.end() - lastFrame / 2}, lastStartUs},
        {"cut before the last frame", {whole.begin(), whole.end() - lastFrame}, lastStartUs},
        {"no whole frame", {whole.begin(), whole.begin() + firstFrame + 100}, 0},
        {"a long trailer", trailer, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        sp<IMediaExtractor> extractor = CreateFLACExtractor(MemorySource(c.bytes));
        ASSERT_NE(extractor, nullptr);
        sp<MetaData> meta = extractor->getTrackMetaData(0, 0);
        EXPECT_EQ(Int64Of(meta, kKeyDuration), wholeUs);
        EXPECT_EQ(Int64Of(meta, kKeySampleCount), int64_t(frames.size()));
        EXPECT_EQ(Int64Of(meta, kKeyTruncatedAtUs), c.truncatedAtUs);
    }
}
