// Writes one track to a file descriptor, leaving the byte format to a Format object that checks
// the source and writes the header, each sample and the closing bytes. The order is addSource,
// then start, then stop: start checks the descriptor, starts the source and writes the header,
// then either registers itself as consumer of a MediaAdapter source, for formats that do not
// encode, so buffers are written on the pushing thread, or runs readLoop on its own thread. The
// first error is kept; after it buffers are released unwritten, and stop still finishes the file
// and returns that error.
#define LOG_TAG "SingleSourceWriter"
#include "writer/SingleSourceWriter.h"

#include <cerrno>

#include <fcntl.h>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

SingleSourceWriter::SingleSourceWriter(int fd, const char* name, Format* format)
    : mFd(fd), mName(name), mFormat(format) {}

SingleSourceWriter::~SingleSourceWriter() {
    // The owner normally stopped already; never leave a thread behind, nor
    // an adapter that would hand its pushes to this object.
    if (mThread.joinable()) {
        if (mSource != nullptr) mSource->stop();
        mThread.join();
    }
    if (mAdapter != nullptr) {
        // setConsumer(nullptr) waits for a push in progress and stops later pushes from reaching
        // this object.
        mSource->stop();
        mAdapter->setConsumer(nullptr);
    }
}

bool SingleSourceWriter::started() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mStarted;
}

status_t SingleSourceWriter::addSource(const sp<MediaSource>& source) {
    if (source == nullptr) {
        ALOGE("%s: null source", mName);
        return BAD_VALUE;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mStarted) {
        ALOGE("%s: addSource after start", mName);
        return INVALID_OPERATION;
    }
    if (mSource != nullptr) {
        ALOGE("%s: takes a single track", mName);
        return INVALID_OPERATION;
    }
    const sp<MetaData> format = source->getFormat();
    if (format == nullptr) {
        ALOGE("%s: source without a format", mName);
        return BAD_VALUE;
    }
    const status_t err = mFormat->checkSource(format);
    if (err != OK) return err;
    mSource = source;
    return OK;
}

void SingleSourceWriter::recordError(status_t err) {
    std::lock_guard<std::mutex> lock(mErrorLock);
    if (mError == OK) mError = err;
}

status_t SingleSourceWriter::start() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mStarted) {
        ALOGE("%s: already started", mName);
        return INVALID_OPERATION;
    }
    if (mSource == nullptr) {
        ALOGE("%s: start without a source", mName);
        return INVALID_OPERATION;
    }
    // mStarted is set before any check, so a failed start cannot be retried: a second start
    // returns INVALID_OPERATION, and stop returns the recorded error without finishing a file.
    mStarted = true;

    // Some formats write nothing until their first buffer; find an unusable
    // descriptor now rather than after the stream has been consumed.
    const int flags = mFd < 0 ? -1 : fcntl(mFd, F_GETFL);
    status_t err = OK;
    if (flags < 0) {
        ALOGE("%s: bad file descriptor %d", mName, mFd);
        err = BAD_VALUE;
    } else if ((flags & O_ACCMODE) == O_RDONLY) {
        ALOGE("%s: file descriptor %d is not writable", mName, mFd);
        err = -EBADF;  // what the first write would have met
    }
    if (err == OK) {
        err = mSource->start();
        if (err != OK) ALOGE("%s: source start failed (%d)", mName, err);
    }
    if (err == OK) {
        // writeBuffer() sizes the FdSink's staging buffer; 0 makes every write go straight to the
        // descriptor.
        mSink = new FdSink(mFd, mFormat->writeBuffer());
        err = mFormat->writeHeader(*mSink, mSource->getFormat());
        if (err != OK) ALOGE("%s: writing the header failed (%d)", mName, err);
    }
    if (err != OK) {
        // No reader will run: end the source so that a producer pushing into
        // it is refused instead of waiting forever on a full queue.
        mSource->stop();
        recordError(err);
        mReachedEOS = true;
        return err;
    }
    mHeaderWritten = true;
    // Only a format that does not encode with a source that is a MediaAdapter takes the push path;
    // any other source is pulled by readLoop.
    mAdapter = mFormat->encodes() ? nullptr : dynamic_cast<MediaAdapter*>(mSource.get());
    if (mAdapter != nullptr) {
        mAdapter->setConsumer(this);
    } else {
        mThread = std::thread(&SingleSourceWriter::readLoop, this);
    }
    return OK;
}

void SingleSourceWriter::readLoop() {
    // The adapter waits only for readers that pass options.
    MediaTrack::ReadOptions options;
    for (;;) {
        MediaBufferBase* buffer = nullptr;
        const status_t err = mSource->read(&buffer, &options);
        // Any error or null buffer ends the loop; end of stream is not recorded as an error.
        if (err != OK || buffer == nullptr) {
            if (err != OK && err != ERROR_END_OF_STREAM) {
                ALOGE("%s: source read failed (%d)", mName, err);
                recordError(err);
            }
            break;
        }
        consume(buffer);
    }
    mReachedEOS = true;
}

void SingleSourceWriter::consume(MediaBufferBase* buffer) {
    bool failed;
    {
        std::lock_guard<std::mutex> lock(mErrorLock);
        failed = mError != OK;
    }
    // Empty buffers are counted, not written. After the first error, later buffers are released
    // unwritten; mSamples counts each write attempted, the failing one included.
    if (buffer->range_length() == 0) {
        ++mSkipped;
    } else if (!failed) {
        const status_t writeErr = mFormat->writeSample(*mSink, *buffer);
        if (writeErr != OK) {
            ALOGE("%s: writing a sample failed (%d); dropping the rest", mName, writeErr);
            recordError(writeErr);
        }
        ++mSamples;
    }
    buffer->release();
}

status_t SingleSourceWriter::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStarted) return OK;
    // A repeated stop returns the first stop's status without doing the work again.
    if (mStopped) return mStopStatus;
    mStopped = true;
    // For a MediaAdapter source, stop() wakes a read blocked in readLoop, which then drains the
    // queue and ends, so the join returns.
    if (mThread.joinable()) {
        mSource->stop();
        mThread.join();
    }
    if (mAdapter != nullptr) {
        mSource->stop();
        mAdapter->setConsumer(nullptr);  // after a push in progress
        mAdapter = nullptr;
    }
    if (mSkipped > 0) ALOGD("%s: skipped %zu empty buffers", mName, mSkipped);
    ALOGV("%s: %zu samples written", mName, mSamples);
    status_t err;
    {
        std::lock_guard<std::mutex> errLock(mErrorLock);
        err = mError;
    }
    if (mHeaderWritten) {
        // Finish even after an error: what was written stays a valid file.
        const status_t finishErr = mFormat->finish(*mSink);
        if (finishErr != OK) ALOGE("%s: finishing the file failed (%d)", mName, finishErr);
        // The first recorded error wins over a finish error, and sync runs only when neither
        // failed.
        if (err == OK) err = finishErr;
        if (err == OK) err = mSink->sync();
    }
    mStopStatus = err;
    return err;
}

status_t SingleSourceWriter::pause() {
    ALOGE("%s: pause is not supported", mName);
    return ERROR_UNSUPPORTED;
}

}  // namespace android
