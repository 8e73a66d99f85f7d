// Writes an MP4 or M4A file to a file descriptor from a set of media sources. While idle,
// addSource and the set* calls fill Impl. start() writes 'ftyp' and a placeholder 'mdat' header,
// starts the sources, and then takes samples either from a reader thread per source or from a
// MediaAdapter pushing on its producer's thread. Every sample goes through store(), which appends
// it to the file under `lock` and records its offset in the track writer. stop() joins the
// readers, stops the sources and unhooks the adapters; finishFile() then patches the 'mdat' size
// and appends the movie box. stopLock keeps start() and stop() from overlapping and is always
// taken before `lock`.
#define LOG_TAG "MPEG4Writer"
#include <media/stagefright/MPEG4Writer.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <log/log.h>
#include <media/MediaTrack.h>
#include <media/stagefright/ByteSink.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaErrors.h>

#include "mpeg4/Mp4BoxWriter.h"
#include "mpeg4/Mp4DeviceItems.h"
#include "mpeg4/Mp4MovieBoxes.h"
#include "mpeg4/Mp4TrackWriter.h"

namespace android {

struct MPEG4Writer::Impl {
    Impl(int fd, FileBrand brand)
        : fd(fd), m4a(brand == FileBrand::kM4a), sharedItems(m4a ? "QNM4AWriter" : "MPEG4Writer") {}

    // One per added source. As an adapter consumer it routes pushed buffers to store() under its
    // own index, and ended() lowers the same counter that readLoop lowers when it finishes.
    struct Slot : MediaAdapter::Consumer {
        Impl* impl = nullptr;
        size_t index = 0;
        sp<MediaSource> source;
        std::unique_ptr<Mp4TrackWriter> track;
        std::thread reader;
        MediaAdapter* adapter = nullptr;  // taken from on the pusher's thread
        void consume(MediaBufferBase* buffer) override { impl->store(index, buffer); }
        void ended() override { --impl->running; }
    };
    enum class State { kIdle, kStarted, kFailed, kStopped };

    status_t checkIdle(const char* what) const;
    status_t start(MetaData* params);
    status_t stop();
    void readLoop(size_t index);
    // Waits out a push in progress; later pushes are refused (stopped).
    void unhookAdapters() {
        for (auto& slot : slots) {
            if (slot->adapter != nullptr) slot->adapter->setConsumer(nullptr);
        }
    }
    // Writes one sample of the track and releases it.
    void store(size_t index, MediaBufferBase* buffer);
    status_t finishFile();

    const int fd;
    const bool m4a;
    std::mutex stopLock;  // one stop() at a time; taken before `lock`
    std::mutex lock;      // everything below, and the file
    State state = State::kIdle;
    // A failed start() records its error here, so every later stop() returns it.
    status_t result = OK;  // of start() when it failed, of stop() once stopped
    sp<FdSink> sink;
    std::vector<std::unique_ptr<Slot>> slots;
    Mp4DeviceItems items;
    WriterDeviceItems sharedItems;  // has its own lock
    int32_t rotation = 0;
    bool realTime = false;
    // Offset of the 'mdat' header, right after 'ftyp'; finishFile rewrites the size there.
    int64_t mdatStart = 0;
    // SIZE_MAX means nothing is written yet, so the first sample never counts as following its own
    // track.
    size_t lastWriter = SIZE_MAX;
    // The first write error. After it is set, samples are still taken and released but no longer
    // written.
    status_t ioError = OK;
    // Set to the number of sources at start; it reaches 0 once each reader or adapter has ended.
    std::atomic<size_t> running{0};
};

status_t MPEG4Writer::Impl::checkIdle(const char* what) const {
    if (state == State::kIdle) return OK;
    ALOGE("%s must be called before start()", what);
    return INVALID_OPERATION;
}

status_t MPEG4Writer::Impl::start(MetaData* params) {
    // Taking stopLock first, in the same order as stop(), keeps a stop() from running in the
    // middle of start().
    std::lock_guard<std::mutex> starting(stopLock);
    std::unique_lock<std::mutex> guard(lock);
    if (state != State::kIdle) {
        ALOGE("start() called twice");
        return INVALID_OPERATION;
    }
    if (params != nullptr) {
        int32_t v = 0;
        if (params->findInt32(kKeyRotation, &v)) {
            // Only quarter turns are kept; e.g. 45 is logged and the rotation stays 0.
            if (v == 0 || v == 90 || v == 180 || v == 270) {
                rotation = v;
            } else {
                ALOGW("rotation %d ignored", v);
            }
        }
        if (params->findInt32(kKeyRealTimeRecording, &v)) realTime = v != 0;
    }
    auto fail = [this](status_t err) {
        // No reader will run: end every source so that a producer pushing
        // into one is refused instead of waiting on a full queue.
        for (auto& slot : slots) slot->source->stop();
        state = State::kFailed;
        sharedItems.close();
        result = err;
        return err;
    };
    sink = new FdSink(fd, FdSink::kWriterBuffer);
    if (sink->initCheck() != OK) {
        ALOGE("no file descriptor to write to");
        return fail(BAD_VALUE);
    }
    Mp4BoxWriter header;
    Mp4WriteFileType(header, m4a);
    // The placeholder begins right after 'ftyp', and finishFile later overwrites it at this
    // offset.
    mdatStart = static_cast<int64_t>(header.size());
    const std::string placeholder = Mp4MdatPlaceholder();
    header.bytes(placeholder.data(), placeholder.size());
    // Written through at once, so that an output that takes nothing fails start().
    status_t headerError = header.writeTo(sink.get());
    if (headerError == OK) headerError = sink->flush();
    if (const status_t err = headerError) {
        ALOGE("cannot write the file header");
        return fail(err);
    }
    // Sources start in the order they were added. If one fails, fail() stops all of them,
    // including those already started.
    for (size_t i = 0; i < slots.size(); ++i) {
        const status_t err = slots[i]->source->start(nullptr);
        if (err != OK) {
            ALOGE("source of track %zu failed to start: %d", i, err);
            return fail(err);
        }
    }
    state = State::kStarted;
    sharedItems.seal();
    running = slots.size();
    // The lock is dropped before consumers are hooked and readers spawned, since both paths call
    // store(), which takes `lock`.
    guard.unlock();
    // What is pushed into an adapter is written on the pusher's thread; any
    // other source gets a reader thread of its own.
    for (auto& slot : slots) {
        slot->adapter = dynamic_cast<MediaAdapter*>(slot->source.get());
        if (slot->adapter != nullptr) slot->adapter->setConsumer(slot.get());
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->adapter != nullptr) continue;
        try {
            slots[i]->reader = std::thread(&Impl::readLoop, this, i);
        } catch (const std::system_error&) {
            ALOGE("cannot start the reader of track %zu", i);
            for (auto& slot : slots) slot->source->stop();
            unhookAdapters();
            for (auto& slot : slots) {
                if (slot->reader.joinable()) slot->reader.join();
            }
            guard.lock();
            return fail(NO_MEMORY);
        }
    }
    return OK;
}

// Reads until a non-OK status or a null buffer. A buffer returned with an error is released, and
// only end of stream ends without a warning.
void MPEG4Writer::Impl::readLoop(size_t index) {
    MediaTrack::ReadOptions options;
    for (;;) {
        MediaBufferBase* buffer = nullptr;
        const status_t err = slots[index]->source->read(&buffer, &options);
        if (err != OK || buffer == nullptr) {
            if (buffer != nullptr) buffer->release();
            if (err != ERROR_END_OF_STREAM) ALOGW("track %zu ends on read status %d", index, err);
            break;
        }
        store(index, buffer);
    }
    --running;
}

void MPEG4Writer::Impl::store(size_t index, MediaBufferBase* buffer) {
    Slot& slot = *slots[index];
    Mp4TrackWriter::Sample sample;
    // prepare() runs outside the lock, so only the file write and its bookkeeping are serialized
    // across tracks. A sample that prepare() rejects is only released.
    if (slot.track->prepare(buffer, &sample)) {
        std::lock_guard<std::mutex> guard(lock);
        // After a write error the source is still drained, so that its
        // producer is never left blocked.
        if (ioError == OK) {
            // The position is read before the write, so record() gets the offset where this sample
            // begins.
            const int64_t offset = sink->position();
            ioError = slot.track->store(*sink, sample);
            if (ioError == OK) {
                // The last argument is true when the previous sample in the file came from this
                // same track, e.g. two video frames stored back to back.
                slot.track->record(sample, static_cast<uint64_t>(offset), lastWriter == index);
                lastWriter = index;
            } else {
                ALOGE("writing the media data failed: %d", ioError);
            }
        }
    }
    buffer->release();
}

status_t MPEG4Writer::Impl::stop() {
    std::lock_guard<std::mutex> stopping(stopLock);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state == State::kIdle) {
            ALOGE("stop() without start()");
            return INVALID_OPERATION;
        }
        // After a failed start or a first stop(), every later call returns that same result.
        if (state != State::kStarted) return result;
    }
    // The readers end when their sources reach the end of the stream.
    for (auto& slot : slots) {
        if (slot->reader.joinable()) slot->reader.join();
    }
    // Sources are stopped only after their readers end; adapter slots have no reader, so their
    // sources are stopped here.
    for (auto& slot : slots) slot->source->stop();
    // Unhooking waits out any push in progress, so nothing is written while the file is being
    // finished.
    unhookAdapters();
    std::lock_guard<std::mutex> guard(lock);
    sharedItems.close();
    result = finishFile();
    state = State::kStopped;
    return result;
}

status_t MPEG4Writer::Impl::finishFile() {
    // After a write error neither the 'mdat' size nor the movie box is written.
    if (ioError != OK) return ioError;
    // E.g. with the header at 24 and the file at 1,000,024, the payload is 1,000,000 minus
    // kMdatReserve.
    const uint64_t payload = static_cast<uint64_t>(sink->position() - mdatStart) - kMdatReserve;
    const std::string mdatHeader = Mp4MdatHeader(payload);
    if (const status_t err = sink->writeAt(mdatStart, mdatHeader.data(), mdatHeader.size())) return err;

    status_t trackError = OK;
    std::vector<const Mp4TrackWriter*> finished;
    // A track with no samples is left out. Any other error is remembered, with the last one kept,
    // while the remaining tracks are still finished and written.
    for (size_t i = 0; i < slots.size(); ++i) {
        const status_t err = slots[i]->track->finish();
        if (err == OK) {
            finished.push_back(slots[i]->track.get());
        } else if (err == ERROR_END_OF_STREAM) {
            ALOGW("track %zu has no samples and is left out", i);
        } else {
            trackError = err;
        }
    }
    if (finished.empty()) ALOGW("no samples were written; the file holds no track");
    Mp4BoxWriter tail;
    // The movie box numbers only the finished tracks, in slot order.
    Mp4WriteMovie(tail, finished, items, sharedItems.snapshot(), rotation);
    items.writeUuidBox(tail);
    if (const status_t err = tail.writeTo(sink.get())) {
        ALOGE("cannot write the movie box");
        return err;
    }
    if (trackError != OK) {
        // The tracks that could be finished still make a playable file.
        const status_t flushed = sink->flush();
        return flushed != OK ? flushed : trackError;
    }
    // The file is complete only once it is on the device, as for the other writers.
    return sink->sync();
}

MPEG4Writer::MPEG4Writer(int fd) : MPEG4Writer(fd, FileBrand::kMp4) {}

MPEG4Writer::MPEG4Writer(int fd, FileBrand brand) : mImpl(new Impl(fd, brand)) {}

// The state is read under the lock and the lock is released before stop(), which takes stopLock
// and then `lock` itself.
MPEG4Writer::~MPEG4Writer() {
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(mImpl->lock);
        started = mImpl->state == Impl::State::kStarted;
    }
    if (started) {
        // Nobody will end the sources now; end them so the file can be
        // finished with what they had.
        ALOGW("writer released without stop(); finishing the file");
        for (auto& slot : mImpl->slots) slot->source->stop();
        mImpl->stop();
    }
}

status_t MPEG4Writer::addSource(const sp<MediaSource>& source) {
    std::lock_guard<std::mutex> guard(mImpl->lock);
    if (source == nullptr) return BAD_VALUE;
    const status_t err = mImpl->checkIdle("addSource()");
    if (err != OK) return err;
    std::unique_ptr<Mp4TrackWriter> track = Mp4TrackWriter::Create(source->getFormat());
    if (track == nullptr) return ERROR_UNSUPPORTED;
    // An M4A writer accepts only audio track writers.
    if (mImpl->m4a && !track->isAudio()) {
        ALOGE("an M4A file holds audio only");
        return ERROR_UNSUPPORTED;
    }
    std::unique_ptr<Impl::Slot> slot(new Impl::Slot);
    slot->impl = mImpl.get();
    // The slot's index is its position in slots; readLoop and consume use it to find the slot.
    slot->index = mImpl->slots.size();
    slot->source = source;
    slot->track = std::move(track);
    mImpl->slots.push_back(std::move(slot));
    return OK;
}

status_t MPEG4Writer::start(MetaData* params) { return mImpl->start(params); }

status_t MPEG4Writer::stop() { return mImpl->stop(); }

// Pausing is never supported.
status_t MPEG4Writer::pause() { return ERROR_UNSUPPORTED; }

// Also true before start(), since running starts at 0.
bool MPEG4Writer::reachedEOS() { return mImpl->running == 0; }

// Goes to the shared items, which have their own lock, so `lock` is not taken.
void MPEG4Writer::setWaveform(const uint8_t* data, int count) { mImpl->sharedItems.setWaveform(data, count); }

WriterDeviceItems& MPEG4Writer::deviceItems() { return mImpl->sharedItems; }

status_t MPEG4Writer::setGeoData(int latitude, int longitude) {
    std::lock_guard<std::mutex> guard(mImpl->lock);
    const status_t err = mImpl->checkIdle("setGeoData()");
    if (err != OK) return err;
    // Units are 1e-4 degrees. An out-of-range value leaves any earlier location in place.
    if (Mp4DeviceItems::FormatLocation(latitude, longitude, &mImpl->items.location) != OK) {
        ALOGE("location %d, %d out of range", latitude, longitude);
        return BAD_VALUE;
    }
    return OK;
}

status_t MPEG4Writer::setUuidData(const uint8_t* data, int size) {
    std::lock_guard<std::mutex> guard(mImpl->lock);
    const status_t err = mImpl->checkIdle("setUuidData()");
    if (err != OK) return err;
    // A null pointer with size 0 is accepted. It still sets hasUuid, so a 'uuid' box holding just
    // the 16-byte type is written.
    if (size < 0 || (data == nullptr && size > 0)) return BAD_VALUE;
    mImpl->items.hasUuid = true;
    mImpl->items.uuidPayload.assign(data, data + size);
    return OK;
}

status_t MPEG4Writer::setUserItems(uint64_t creationTime, const uint8_t* boxes, size_t size) {
    std::lock_guard<std::mutex> guard(mImpl->lock);
    const status_t err = mImpl->checkIdle("setUserItems()");
    if (err != OK) return err;
    if (boxes == nullptr && size > 0) return BAD_VALUE;
    mImpl->items.creationTime = creationTime;
    // Copied as given and written into 'udta' unchanged.
    mImpl->items.userBoxes.assign(boxes, boxes + size);
    return OK;
}

status_t MPEG4Writer::setQNVideoFourCC(String8 fourcc) {
    std::lock_guard<std::mutex> guard(mImpl->lock);
    const status_t err = mImpl->checkIdle("setQNVideoFourCC()");
    if (err != OK) return err;
    // The bytes end up in the 'qnrt' box.
    mImpl->items.recordingType.assign(fourcc.string(), fourcc.length());
    return OK;
}

}  // namespace android
