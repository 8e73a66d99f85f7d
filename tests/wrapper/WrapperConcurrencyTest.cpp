// One wrapper per sample file shared by consumers, each with its own read
// form, while lookers ask everything a caller can ask: every sample is
// consumed exactly once, and whatever a consumer copies out is one whole
// sample of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <media/MediaCodecBuffer.h>

#include "QNMediaEditorDefs.h"
#include "WrapperMedia.h"
#include "reliability/ReliabilitySupport.h"

using namespace android;
using namespace android::qnmediaeditor;
using namespace wrappertest;

namespace {

// Opens a sample file and selects every track, giving null if the open or any selection fails; in
// raw FLAC mode both flags are set and their results are ignored.
sp<QNMediaExtractorWrapper> openAll(const reliability::SampleFile& f, bool flacRaw) {
    sp<QNMediaExtractorWrapper> w = OpenWrapper(f.path);
    if (w != nullptr && flacRaw) {
        w->setFlacRaw(true);
        w->setOutputFormatFlag(kEditorExtractorOutputFormat_FlacRaw);
    }
    for (size_t i = 0; w != nullptr && i < w->countTracks(); ++i) {
        sp<AMessage> format;
        w->getTrackFormat(i, &format);  // marks 32-bit PCM for re-packing, as the editor does
        if (w->selectTrack(i) != OK) return nullptr;
    }
    return w;
}

TEST(WrapperConcurrencyTest, ConsumersSharingAWrapperTakeEverySampleOnce) {
    reliability::QuietLogs quiet;
    for (const reliability::SampleFile& f : reliability::sampleFiles()) {
        for (bool flacRaw : {false, true}) {
            if (flacRaw && !f.flac) continue;
            SCOPED_TRACE(f.name + (flacRaw ? " (raw frames)" : ""));
            // Single-threaded reference: the multiset of every sample's bytes, with repeated
            // samples kept as often as they occur.
            std::multiset<Bytes> alone;
            sp<QNMediaExtractorWrapper> w = openAll(f, flacRaw);
            ASSERT_NE(nullptr, w);
            for (const Delivered& d : ReadAll(w)) alone.insert(d.bytes);
            ASSERT_FALSE(alone.empty());

            // A fresh wrapper, so the shared pass starts again at the first sample.
            w = openAll(f, flacRaw);
            std::atomic<size_t> advanced{0};
            std::atomic<bool> done{false};
            std::vector<Bytes> copies[3];
            std::vector<std::thread> threads;
            for (int k = 0; k < 5; ++k) {
                // Threads 0 to 2 consume, each with its own read form: a buffer the wrapper makes,
                // a caller ABuffer, or a MediaCodecBuffer. Threads 3 and 4 only query, until the
                // consumers finish.
                threads.emplace_back([&, k] {
                    sp<ABuffer> own = new ABuffer(1 << 20), fresh;
                    sp<MediaCodecBuffer> codec = new MediaCodecBuffer(new AMessage, new ABuffer(1 << 20));
                    sp<AMessage> format;
                    sp<MetaData> meta;
                    int64_t t;
                    size_t track;
                    while (k >= 3 && !done) {
                        w->getFileFormat(&format);
                        w->getTrackFormat(0, &format);
                        w->getTrackMeta(0, 0);
                        w->getSampleMeta(&meta);
                        w->getSampleTrackIndex(&track);
                        w->getSampleTime(&t);
                        w->getTotalBitrate(&t);
                    }
                    // advanced counts each pass whose read and advance both succeeded; a consumer
                    // leaves on its first failure, such as end of stream.
                    for (; k < 3; ++advanced) {
                        const status_t err = k == 0 ? w->readSampleData(&fresh)
                                           : k == 1 ? w->readSampleData(own)
                                                    : w->readSampleData(codec);
                        if (err != OK) return;
                        copies[k].push_back(k == 0 ? bytesOf(fresh)
                                            : k == 1 ? bytesOf(own)
                                                     : Bytes(codec->data(), codec->data() + codec->size()));
                        if (w->advance() != OK) return;
                    }
                });
            }
            // Consumers must finish within the reliability time limit; only after that are the
            // lookers told to stop.
            reliability::runWithin(reliability::kThreadTestLimit, f.name.c_str(), [&] {
                for (int k = 0; k < 3; ++k) threads[k].join();
            });
            done = true;
            for (int k = 3; k < 5; ++k) threads[k].join();
            // Advances across all consumers must add up to the file's sample count. Each copy must
            // match some whole sample byte for byte.
            EXPECT_EQ(alone.size(), advanced.load());
            for (const auto& list : copies) {
                for (const Bytes& copy : list) EXPECT_TRUE(alone.count(copy)) << copy.size() << " bytes are no sample";
            }
        }
    }
}

}  // namespace
