#ifndef TESTS_WRAPPER_FAKE_MEDIA_H
#define TESTS_WRAPPER_FAKE_MEDIA_H

// A scripted extractor for the wrapper: sources that play a list of reads and
// count what they were asked, and a ledger of the samples not yet given back.

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <media/IMediaExtractor.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>

#include "LogCapture.h"
#include "QNMediaExtractorWrapper.h"

namespace wrappertest {

using namespace android;

struct BufferLedger : public MediaBufferObserver {
    std::atomic<int> outstanding{0};
    void signalBufferReturned(MediaBufferBase* buffer) override {
        --outstanding;
        buffer->setObserver(nullptr);
        buffer->release();
    }
};

// One scripted read: a failure status, or a sample.
struct Step {
    status_t status = OK;
    int64_t timeUs = 0;
    std::vector<uint8_t> bytes;
    bool hasValidSamples = false;
    int32_t validSamples = 0;
    size_t rangeOffset = 0;  // leading bytes of the buffer outside its range
};

inline Step sample(int64_t timeUs, std::vector<uint8_t> bytes = {1, 2, 3}) { return Step{OK, timeUs, std::move(bytes)}; }
inline Step failure(status_t status) { return Step{status}; }

// Plays its script; a seek moves to the first step at or after the time
// (failures count as time 0).
class FakeSource : public MediaSource {
public:
    FakeSource(const char* mime, std::vector<Step> steps, BufferLedger* ledger)
        : format(new MetaData), mSteps(std::move(steps)), mLedger(ledger) {
        format->setCString(kKeyMIMEType, mime);
    }
    status_t start(MetaData*) override { return ++starts, OK; }
    status_t stop() override { return ++stops, stopResult; }
    // A fresh copy each time, as sources in another process hand out.
    sp<MetaData> getFormat() override { return new MetaData(*format); }
    status_t read(MediaBufferBase** out, const ReadOptions* options) override {
        *out = nullptr;
        ++reads;
        readsWithoutOptions += options == nullptr;
        int64_t seekUs;
        if (options != nullptr && options->getSeekTo(&seekUs, &lastSeekMode)) {
            seeks.push_back(seekUs);
            for (mPos = 0; mPos < mSteps.size() && mSteps[mPos].timeUs < seekUs; ++mPos) {
            }
        }
        if (mPos >= mSteps.size()) return ERROR_END_OF_STREAM;
        const Step& s = mSteps[mPos++];
        if (s.status != OK) return s.status;
        MediaBuffer* b = new MediaBuffer(s.rangeOffset + s.bytes.size());
        if (!s.bytes.empty()) memcpy(static_cast<uint8_t*>(b->data()) + s.rangeOffset, s.bytes.data(), s.bytes.size());
        b->set_range(s.rangeOffset, s.bytes.size());
        b->meta_data().setInt64(kKeyTime, s.timeUs);
        if (s.hasValidSamples) b->meta_data().setInt32(kKeyValidSamples, s.validSamples);
        b->setObserver(mLedger);
        ++mLedger->outstanding;
        *out = b;
        return OK;
    }

    status_t stopResult = OK;
    int starts = 0, stops = 0, reads = 0, readsWithoutOptions = 0;
    std::vector<int64_t> seeks;
    ReadOptions::SeekMode lastSeekMode = ReadOptions::SEEK_CLOSEST_SYNC;
    sp<MetaData> format;

private:
    std::vector<Step> mSteps;
    size_t mPos = 0;
    BufferLedger* mLedger;
};

class FakeExtractor : public IMediaExtractor {
public:
    FakeExtractor() : fileMeta(new MetaData) { fileMeta->setCString(kKeyMIMEType, "video/mp4"); }
    // A track whose metadata carries the MIME type (and whatever the test adds).
    sp<MetaData> addTrack(const char* mime, std::vector<Step> steps, BufferLedger* ledger) {
        trackMeta.push_back(new MetaData);
        trackMeta.back()->setCString(kKeyMIMEType, mime);
        sources.push_back(new FakeSource(mime, std::move(steps), ledger));
        return trackMeta.back();
    }
    size_t countTracks() override { return trackMeta.size(); }
    sp<IMediaSource> getTrack(size_t i) override { return i < sources.size() ? sources[i] : nullptr; }
    sp<MetaData> getTrackMetaData(size_t i, uint32_t flags) override {
        lastMetaFlags = flags;
        return i < trackMeta.size() ? trackMeta[i] : nullptr;
    }
    sp<MetaData> getMetaData() override { return fileMeta; }
    uint32_t flags() const override { return 0; }
    const char* name() override { return "fake"; }
    status_t setOutputFormatFlag(uint32_t flag) override { return lastOutputFlag = flag, outputFlagResult; }

    std::vector<sp<MetaData>> trackMeta;
    std::vector<sp<FakeSource>> sources;
    sp<MetaData> fileMeta;
    uint32_t lastMetaFlags = 99, lastOutputFlag = 0;
    status_t outputFlagResult = OK;
};

class TestWrapper : public qnmediaeditor::QNMediaExtractorWrapper {
public:
    using QNMediaExtractorWrapper::setExtractorForTest;
};

// A wrapper over a fake extractor; the ledger outlives the wrapper.
class FakeWrapperTest : public ::testing::Test {
protected:
    sp<FakeSource> addTrack(const char* mime, std::vector<Step> steps = {}) {
        extractor->addTrack(mime, std::move(steps), &ledger);
        return extractor->sources.back();
    }
    // A fresh wrapper over the extractor, as if the file had `fileBytes` bytes.
    status_t reopen(size_t fileBytes = 7000) {
        wrapper = new TestWrapper;
        return wrapper->setExtractorForTest(new BufferDataSource(std::string(fileBytes, 'x').data(), fileBytes),
                                            extractor);
    }

    LogCapture log;  // keeps the expected warnings off the output
    BufferLedger ledger;
    sp<FakeExtractor> extractor = new FakeExtractor;
    sp<TestWrapper> wrapper = new TestWrapper;
};

}  // namespace wrappertest

#endif
