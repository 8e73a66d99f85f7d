// Replays every input a fuzzer once failed on through the same harness, so
// the fix stays in the normal suite (and under the sanitizer builds).
#include <gtest/gtest.h>

#include <map>

#include <media/MediaCodecBuffer.h>

#include "../../fuzz/BitstreamTarget.h"
#include "../../fuzz/ExtractorTarget.h"
#include "../../fuzz/FlacConverterTarget.h"
#include "../../fuzz/MetadataTarget.h"
#include "../../fuzz/Mp3WriterTarget.h"
#include "../../fuzz/WaveformTarget.h"
#include "reliability/ReliabilitySupport.h"
#include "wrapper/WrapperMedia.h"

using namespace android;
using namespace reliability;

namespace {

// Maps each directory name under the regressions directory to the harness its saved inputs are fed
// to.
const std::map<std::string, void (*)(const uint8_t*, size_t)> kHarnesses = {
    {"fuzz_bitstream", fuzztargets::fuzzBitstream},   {"fuzz_extractor", fuzztargets::fuzzExtractor},
    {"fuzz_flac_converter", fuzztargets::fuzzFlacConverter}, {"fuzz_metadata", fuzztargets::fuzzMetadata},
    {"fuzz_waveform", fuzztargets::fuzzWaveform},     {"fuzz_mp3_writer", fuzztargets::fuzzMp3Writer},
};

TEST(FuzzRegressionTest, SavedInputsRunToTheEnd) {
    // The loop below visits only names in the map, so a saved directory without a harness fails
    // here instead of being skipped without notice.
    for (const std::string& dir : listDir(regressionsDir())) {
        EXPECT_EQ(1u, kHarnesses.count(dir)) << "inputs under " << dir << " would never run";
    }
    QuietLogs quiet;
    for (const auto& [name, harness] : kHarnesses) {
        const std::string dir = regressionsDir() + "/" + name;
        for (const std::string& file : listDir(dir)) {
            // The trace names the input in any failure, and the test passes as long as every
            // harness call returns.
            SCOPED_TRACE(name + "/" + file);
            const Bytes input = readFile(dir + "/" + file);
            harness(input.data(), input.size());
        }
    }
}

// Sizes of the samples of one track, read with each of the three read forms.
std::vector<std::vector<size_t>> sampleSizes(const std::string& path, size_t track) {
    std::vector<std::vector<size_t>> sizes(3);
    for (int form = 0; form < 3; ++form) {
        // Each form reopens the file so all three start at the first sample. A file that cannot be
        // opened or a bad track returns empty, and the caller's size assertion catches that.
        sp<qnmediaeditor::QNMediaExtractorWrapper> w = wrappertest::OpenWrapper(path);
        if (w == nullptr || w->selectTrack(track) != OK) return {};
        sp<ABuffer> own = new ABuffer(1 << 16), fresh;
        sp<MediaCodecBuffer> codec = new MediaCodecBuffer(new AMessage, new ABuffer(1 << 16));
        for (;; w->advance()) {
            // Form 0 gets a fresh buffer, form 1 fills its own 64 KiB ABuffer, and form 2 fills a
            // MediaCodecBuffer.
            const status_t err = form == 0   ? w->readSampleData(&fresh)
                                 : form == 1 ? w->readSampleData(own)
                                             : w->readSampleData(codec);
            // Any status other than OK, including the end, stops this form.
            if (err != OK) break;
            sizes[form].push_back(form == 0 ? fresh->size() : form == 1 ? own->size() : codec->size());
        }
    }
    return sizes;
}

TEST(FuzzRegressionTest, AStoredSizeOfZeroGivesOneEmptySample) {
    // One audio sample size in the sample-size table set to 0.
    const auto whole = sampleSizes(std::string(ME_TEST_MEDIA_DIR) + "/mp4/avc_aac.mp4", 1);
    // This is the same recording and track with one sample size in the table zeroed.
    const auto damaged = sampleSizes(regressionsDir() + "/fuzz_extractor/mp4-zero-size-sample.mp4", 1);
    ASSERT_EQ(3u, damaged.size());
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE("read form " + std::to_string(form));
        // The zeroed entry must still yield a sample, so the counts match, every other size equals
        // the intact file's, and exactly one sample is empty.
        ASSERT_EQ(whole[form].size(), damaged[form].size());
        size_t empty = 0;
        for (size_t i = 0; i < damaged[form].size(); ++i) {
            if (damaged[form][i] == 0) {
                ++empty;
            } else {
                EXPECT_EQ(whole[form][i], damaged[form][i]) << "sample " << i;
            }
        }
        EXPECT_EQ(1u, empty);
    }
}

}  // namespace
