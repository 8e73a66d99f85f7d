#ifndef TESTS_MUXER_TEST_SUPPORT_H
#define TESTS_MUXER_TEST_SUPPORT_H

// A writer that records what the muxer gives it, and access to the muxer's
// insides so that the buffers it pushes can be looked at.

#include <vector>

#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaWriter.h>

#include "LogCapture.h"
#include "QNMediaMuxer.h"
#include "TestSupport.h"

namespace android {
namespace qnmediaeditor {

class QNMediaMuxerTestAccess {
public:
    // Only before addTrack; never for MP4 output, whose setters cast the writer.
    static void setWriter(const sp<QNMediaMuxer>& m, const sp<MediaWriter>& w) { m->mWriter = w; }
    static int64_t step(const sp<QNMediaMuxer>& m) { return m->mExpectedTimeScale.load(); }
};

}  // namespace qnmediaeditor
}  // namespace android

namespace muxertest {

using namespace android;

// What a writer saw of one buffer; time -1 when the track had ended.
struct Sample {
    int64_t timeUs = -1, decodingTimeUs = -1;
    int32_t sync = 0, codecConfig = 0;
    int64_t shownFromUs = -2, shownUntilUs = -2;  // -2: not given
    Bytes bytes;
};

class RecordingWriter : public MediaWriter {
public:
    status_t addSource(const sp<MediaSource>& source) override {
        if (addResult == OK) sources.push_back(source);
        return addResult;
    }
    bool reachedEOS() override { return true; }
    status_t start(MetaData* params) override {
        if (params != nullptr) startParams = new MetaData(*params);
        return startResult;
    }
    status_t stop() override { return ++stops, OK; }
    status_t pause() override { return OK; }
    void setWaveform(const uint8_t*, int count) override { waveformCount = count; }

    // Takes one pushed buffer of a track, as a writer would.
    Sample take(size_t track) {
        MediaBufferBase* b = nullptr;
        MediaTrack::ReadOptions options;
        Sample s;
        if (sources[track]->read(&b, &options) != OK) return s;
        b->meta_data().findInt64(kKeyTime, &s.timeUs);
        b->meta_data().findInt64(kKeyDecodingTime, &s.decodingTimeUs);
        b->meta_data().findInt32(kKeyIsSyncFrame, &s.sync);
        b->meta_data().findInt32(kKeyIsCodecConfig, &s.codecConfig);
        b->meta_data().findInt64(kKeyShownFromUs, &s.shownFromUs);
        b->meta_data().findInt64(kKeyShownUntilUs, &s.shownUntilUs);
        const uint8_t* p = static_cast<const uint8_t*>(b->data()) + b->range_offset();
        s.bytes.assign(p, p + b->range_length());
        b->release();
        return s;
    }

    status_t addResult = OK, startResult = OK;
    std::vector<sp<MediaSource>> sources;
    sp<MetaData> startParams;
    int stops = 0, waveformCount = -1;

protected:
    ~RecordingWriter() override {
        for (auto& s : sources) s->stop();
    }
};

inline sp<ABuffer> sampleOf(std::initializer_list<uint8_t> bytes) { return bufferOf(Bytes(bytes)); }

inline sp<AMessage> trackFormat(const char* mime, std::initializer_list<std::pair<const char*, int32_t>> ints = {}) {
    sp<AMessage> f = new AMessage;
    f->setString("mime", mime);
    for (const auto& [key, value] : ints) f->setInt32(key, value);
    return f;
}

// Exactly one error line with this text under the muxer's tag.
inline bool refused(const LogCapture& log, const std::string& message) {
    int n = 0;
    for (const auto& l : log.lines()) {
        if (l.message == message) n += (l.priority == ANDROID_LOG_ERROR && l.tag == "QNMediaMuxer") ? 1 : 100;
    }
    return n == 1;
}

}  // namespace muxertest

#endif
