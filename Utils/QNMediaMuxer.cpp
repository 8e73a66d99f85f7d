// Collects encoded samples into one output file through a MediaWriter chosen by the output format.
// Each addTrack call makes a MediaAdapter that the writer pulls from. writeSampleData wraps each
// sample in a MediaBuffer with its times, flags and show window, and pushes it into that track's
// adapter. The state runs UNINITIALIZED (no writer), INITIALIZED (tracks and file settings),
// STARTED (samples), then STOPPED, and the public calls under mMuxerLock check it. mTrackListLock
// lets forceTrackStop look up a track without waiting behind a blocked push; the destructor and
// addTrack take the two locks in the same order.
#define LOG_TAG "QNMediaMuxer"
#include "QNMediaMuxer.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/Utils.h>

#include "QNMediaEditorAdapter.h"
#include "QNMediaEditorDefs.h"

namespace android {
namespace qnmediaeditor {

namespace {

// The switch has no default, so a value outside the list falls through to the null return instead
// of reaching a writer.
sp<MediaWriter> createWriter(int fd, OutputFileFormat format) {
    switch (format) {
        case OUTPUT_FILE_FORMAT_MPEG_4: return new MPEG4Writer(fd);
        case OUTPUT_FILE_FORMAT_AMR_A:
        case OUTPUT_FILE_FORMAT_AMR_B: return new AMRWriter(fd);
        case OUTPUT_FILE_FORMAT_WAVE: return Adapter::CreateWAVEWriter(fd);
        case OUTPUT_FILE_FORMAT_FLAC: return Adapter::CreateFLACWriter(fd);
        case OUTPUT_FILE_FORMAT_M4A: return Adapter::CreateM4AWriter(fd);
    }
    return nullptr;
}

}  // namespace

QNMediaMuxer::QNMediaMuxer(int fd, OutputFileFormat format)
    : mFormat(format), mNextDecodingTimeUs(0), mExpectedTimeScale(0), mState(UNINITIALIZED) {
    mWriter = createWriter(fd, format);
    if (mWriter != nullptr) {
        // File meta exists only alongside a writer; start() uses both.
        mFileMeta = new MetaData;
        mState = INITIALIZED;
    }
}

QNMediaMuxer::~QNMediaMuxer() {
    // mMuxerLock is taken before mTrackListLock, the same order as in addTrack, so the two cannot
    // deadlock each other.
    std::lock_guard<std::mutex> lock(mMuxerLock);
    mFileMeta.clear();
    mWriter.clear();
    std::lock_guard<std::mutex> tracksLock(mTrackListLock);
    mTrackList.clear();
}

status_t QNMediaMuxer::checkFileSetter(const char* operation, bool mp4Only) const {
    // The state is reported before the output format.
    if (mState != INITIALIZED) {
        ALOGE("%s() must be called before start().", operation);
        return INVALID_OPERATION;
    }
    if (mp4Only && mFormat != OUTPUT_FILE_FORMAT_MPEG_4) {
        ALOGE("%s() is only supported for .mp4 output.", operation);
        return INVALID_OPERATION;
    }
    return OK;
}

int32_t QNMediaMuxer::addTrack(const sp<AMessage>& format) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (format == nullptr) {
        ALOGE("addTrack() get a null format");
        return BAD_VALUE;
    }
    if (mState != INITIALIZED) {
        ALOGE("addTrack() must be called after constructor and before start().");
        return INVALID_OPERATION;
    }

    sp<MetaData> trackMeta = new MetaData;
    // bits-per-sample is also stored under the editor's own key, besides whatever the generic
    // conversion keeps.
    convertMessageToMetaData(format, trackMeta);
    int32_t bitsPerSample;
    if (format->findInt32("bits-per-sample", &bitsPerSample)) {
        trackMeta->setInt32(kEditorKeyBitsPerSample, bitsPerSample);
    }

    sp<MediaAdapter> adapter = new MediaAdapter(trackMeta);
    // Returns -1 rather than the writer's status; no slot is added, so track indices stay dense.
    if (mWriter->addSource(adapter) != OK) return -1;

    // The window slot is added alongside the track, under mMuxerLock, so mShownWindows has an
    // entry for every index that writeSampleData accepts.
    mShownWindows.emplace_back();
    // Only the add itself is under the track list lock, the same lock trackAt reads under.
    std::lock_guard<std::mutex> tracksLock(mTrackListLock);
    return static_cast<int32_t>(mTrackList.add(adapter));
}

status_t QNMediaMuxer::setOrientationHint(int degrees) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setOrientationHint", false)) return err;
    // Accepted for every output format, unlike the MP4-only setters.
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
        ALOGE("setOrientationHint() get invalid degrees");
        return BAD_VALUE;
    }
    mFileMeta->setInt32(kKeyRotation, degrees);
    return OK;
}

status_t QNMediaMuxer::setLocation(int latitude, int longitude) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setLocation", true)) return err;
    ALOGV("Setting location: latitude = %d, longitude = %d", latitude, longitude);
    return Adapter::SetLocation(mWriter, latitude, longitude);
}

status_t QNMediaMuxer::setUuidData(const uint8_t* data, int size) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setUuidData", true)) return err;
    ALOGV("Setting UUID : data Size = %d", size);
    return Adapter::SetUuidData(mWriter, data, size);
}

status_t QNMediaMuxer::setUserItems(uint64_t creationTime, const uint8_t* boxes, size_t size) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setUserItems", false)) return err;
    // Other formats return OK without storing anything.
    if (mFormat != OUTPUT_FILE_FORMAT_MPEG_4 && mFormat != OUTPUT_FILE_FORMAT_M4A) return OK;
    return Adapter::SetUserItems(mWriter, creationTime, boxes, size);
}

status_t QNMediaMuxer::setRecordingType(String8 type) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setRecordingType", true)) return err;
    ALOGV("setRecordingType : data = %s", type.c_str());
    return Adapter::SetRecordingType(mWriter, String8(type));
}

status_t QNMediaMuxer::setUserMessage(const uint8_t* message) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setUserMessage", false)) return err;
    return Adapter::SetUserMessage(mWriter, mFormat, message);
}

status_t QNMediaMuxer::setVRMeta(const uint8_t* text) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setVRMeta", false)) return err;
    return Adapter::SetVRMeta(mWriter, mFormat, text);
}

status_t QNMediaMuxer::setRecodingParams(const sp<AMessage>& params) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (const status_t err = checkFileSetter("setRecodingParams", false)) return err;
    return Adapter::SetRecodingParams(mWriter, mFormat, params);
}

status_t QNMediaMuxer::start() {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (mState != INITIALIZED) {
        ALOGE("start() is called in invalid state %d", mState.load());
        return INVALID_OPERATION;
    }
    // The state moves to STARTED before the writer starts, and stays there whatever the writer
    // returns.
    mState = STARTED;
    // Marks the file as not recorded in real time.
    mFileMeta->setInt32(kKeyRealTimeRecording, false);
    return mWriter->start(mFileMeta.get());
}

status_t QNMediaMuxer::stop() {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (mState != STARTED) {
        ALOGE("stop() is called in invalid state %d", mState.load());
        return INVALID_OPERATION;
    }
    // Tracks are stopped in index order; if one fails, the call returns before mWriter->stop(),
    // with the state already STOPPED.
    mState = STOPPED;
    for (size_t i = 0; i < mTrackList.size(); ++i) {
        if (mTrackList[i]->stop() != OK) return INVALID_OPERATION;
    }
    return mWriter->stop();
}

status_t QNMediaMuxer::writeSampleData(int decodingTimeFlag, const sp<ABuffer>& buffer, uint32_t trackIndex,
                                       int64_t timeUs, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mMuxerLock);
    if (buffer == nullptr) {
        ALOGE("WriteSampleData() get an NULL buffer.");
        return BAD_VALUE;
    }
    if (mState != STARTED) {
        ALOGE("WriteSampleData() is called in invalid state %d", mState.load());
        return INVALID_OPERATION;
    }
    // The index is checked under mMuxerLock, which also guards additions, so the later mTrackList
    // and mShownWindows lookups stay in range.
    if (trackIndex >= mTrackList.size()) {
        ALOGE("WriteSampleData() get an invalid index %zu", static_cast<size_t>(trackIndex));
        return BAD_VALUE;
    }

    MediaBuffer* mediaBuffer = new MediaBuffer(buffer);
    mediaBuffer->add_ref();  // the adapter takes this reference over
    // The wrapper already starts at the sample's offset, so its own range is
    // the sample's size from 0.
    mediaBuffer->set_range(0, buffer->size());

    MetaDataBase& meta = mediaBuffer->meta_data();
    meta.setInt64(kKeyTime, timeUs);
    if (decodingTimeFlag) {
        // A counter of 0 counts as unseeded: the first flagged sample seeds it with its own time,
        // and each flagged sample then adds the step. For example, with setVideoFPS(30) and a
        // first time of 1000, the decoding times run 1000, 3334333, 6667666. With a step of 0, the
        // counter keeps the seeded time, or reseeds from each sample while it stays 0.
        if (mNextDecodingTimeUs == 0) mNextDecodingTimeUs = timeUs;
        meta.setInt64(kKeyDecodingTime, mNextDecodingTimeUs);
        mNextDecodingTimeUs += mExpectedTimeScale.load();
    } else {
        meta.setInt64(kKeyDecodingTime, timeUs);
    }
    // Bits 1 and 2 may both be set; all other bits are ignored.
    if (flags & 1) meta.setInt32(kKeyIsSyncFrame, 1);
    if (flags & 2) meta.setInt32(kKeyIsCodecConfig, 1);
    ShownWindow window;
    // A window is read only when the buffer carries meta with a start; otherwise nothing is
    // passed, and the writer keeps the window it had.
    if (buffer->hasMeta() && buffer->meta()->findInt64("shown-from-us", &window.fromUs)) {
        // Without an end the writer takes -1: no bound.
        const bool bounded = buffer->meta()->findInt64("shown-until-us", &window.untilUs);
        if (!bounded) window.untilUs = -1;
        // Config buffers and empty samples are not recorded, so their window
        // would not reach the writer.
        ShownWindow& last = mShownWindows[trackIndex];
        const bool recorded = !(flags & 2) && buffer->size() > 0;
        // For example, three samples with window 0..5000 pass it only with the first. A
        // codec-config buffer with the same window still carries it, but does not become the
        // track's last window.
        if (!recorded || window.fromUs != last.fromUs || window.untilUs != last.untilUs) {
            meta.setInt64(kKeyShownFromUs, window.fromUs);
            if (bounded) meta.setInt64(kKeyShownUntilUs, window.untilUs);
            if (recorded) last = window;
        }
    }

    // Held across the push: a full track queue holds every other locked call
    // back until the writer catches up or the track is force-stopped.
    return mTrackList[trackIndex]->pushBuffer(mediaBuffer);
}

// Runs without mMuxerLock; the atomic store lets a concurrent writeSampleData read a whole value.
// For example, 30 fps gives 100000000 / 30 = 3333333, and 0 fps gives 0.
status_t QNMediaMuxer::setVideoFPS(int fps) {
    // The step is 1e8 / fps in 32-bit arithmetic, widened afterwards.
    const int32_t step = fps == 0 ? 0 : static_cast<int32_t>(100000000 / fps);
    mExpectedTimeScale = step;
    ALOGV("FrameRate(%d): ExpectedTimeScale [%lld]", fps, static_cast<long long>(step));
    return OK;
}

status_t QNMediaMuxer::writeWaveFormData(sp<ABuffer>& waveform, int sampleCount) {
    if (waveform == nullptr) {
        ALOGD("writeWaveFormData() get a null buffer");
        return OK;
    }
    ALOGV("writeWaveFormData size=%d, sample=%d", static_cast<int>(waveform->size()), sampleCount);
    // The writer reads two bytes per value: never let it past the buffer.
    const int fits = static_cast<int>(std::min<size_t>(waveform->size() / 2, INT32_MAX));
    const int count = std::max(0, std::min(sampleCount, fits));
    if (count != sampleCount) ALOGW("writeWaveFormData() count %d exceeds the buffer, using %d", sampleCount, count);
    Adapter::SetWaveform(mWriter, waveform->data(), count);
    return OK;
}

void QNMediaMuxer::setListener(const sp<IMediaRecorderClient>& listener) {
    ALOGV("setListener");
    // An unsupported format has no writer to tell.
    if (mWriter != nullptr) mWriter->setListener(listener);
}

// Only the track list lock is taken, so the lookup never waits for a writeSampleData that holds
// mMuxerLock while blocked in pushBuffer.
sp<MediaAdapter> QNMediaMuxer::trackAt(uint32_t index) {
    std::lock_guard<std::mutex> lock(mTrackListLock);
    return index < mTrackList.size() ? mTrackList[index] : nullptr;
}

status_t QNMediaMuxer::forceTrackStop(uint32_t trackIndex) {
    const sp<MediaAdapter> track = trackAt(trackIndex);
    if (track == nullptr) {
        ALOGE("forceTrackStop() get an invalid index %zu", static_cast<size_t>(trackIndex));
        return BAD_VALUE;
    }
    // Without options the adapter neither waits nor takes a queued sample:
    // everything pushed so far still reaches the writer after stop().
    MediaBufferBase* buffer = nullptr;
    if (track->read(&buffer) == OK && buffer != nullptr) buffer->release();
    // The adapter's own stop status is returned unchanged.
    return track->stop();
}

}  // namespace qnmediaeditor
}  // namespace android
