// Carries buffers from a producer thread to a writer, either by calling a registered consumer
// directly or through a bounded queue that a reader drains with read(). Pushers wait while full()
// holds and readers while the queue is empty, each woken per batch rather than per buffer. stop()
// ends both waits, makes later pushes fail with their buffers given back, and lets read() drain
// the queue before end of stream.
#define LOG_TAG "MediaAdapter"
#include <media/stagefright/MediaAdapter.h>

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

// Zero limits become 1. With maxQueued 8 a waiting reader wakes once 2 buffers are queued and a
// waiting pusher once 4 or fewer remain.
MediaAdapter::MediaAdapter(const sp<MetaData>& meta, size_t maxQueued, size_t maxQueuedBytes)
    : mOutputFormat(meta),
      mMaxQueued(maxQueued ? maxQueued : 1),
      mMaxBytes(maxQueuedBytes ? maxQueuedBytes : 1),
      mWakeReaderAt(std::max<size_t>(1, mMaxQueued / 4)),
      mWakePusherAt(mMaxQueued / 2) {}

MediaAdapter::~MediaAdapter() {
    for (const auto& queued : mQueue) giveBack(queued.first);
    mQueue.clear();
}

void MediaAdapter::giveBack(MediaBufferBase* buffer) {
    // The buffer's observer is this adapter while it is queued; unhook it so
    // that the last release deletes it.
    buffer->setObserver(nullptr);
    buffer->release();
}

status_t MediaAdapter::start(MetaData*) {
    std::lock_guard<std::mutex> lock(mLock);
    mStarted = true;
    return OK;
}

status_t MediaAdapter::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    // ended() goes out only on the first stop.
    if (Consumer* consumer = mConsumer.load(); consumer != nullptr && !mStopped) consumer->ended();
    mStopped = true;
    mReaderCond.notify_all();
    mPusherCond.notify_all();
    return OK;
}

sp<MetaData> MediaAdapter::getFormat() {
    std::lock_guard<std::mutex> lock(mLock);
    return mOutputFormat;
}

status_t MediaAdapter::read(MediaBufferBase** buffer, const ReadOptions* options) {
    *buffer = nullptr;
    std::unique_lock<std::mutex> lock(mLock);
    // Without options the call never waits or hands out a buffer.
    if (options == nullptr) return mStopped && mQueue.empty() ? status_t(ERROR_END_OF_STREAM) : status_t(WOULD_BLOCK);
    // The pusher clears mReaderWaiting only once a batch has built up; the loop re-checks after
    // each wake.
    while (mQueue.empty() && !mStopped) {
        mReaderWaiting = true;
        mReaderCond.wait(lock, [this] { return !mReaderWaiting || mStopped; });
    }
    mReaderWaiting = false;
    if (mQueue.empty()) return ERROR_END_OF_STREAM;
    MediaBuffer* front = mQueue.front().first;
    // Subtracts the bytes recorded at push time, keeping the total in step with the queue.
    mQueuedBytes -= mQueue.front().second;
    mQueue.pop_front();
    if (mPusherWaiting && mQueue.size() <= mWakePusherAt && mQueuedBytes <= mMaxBytes / 2) {
        mPusherWaiting = false;
        mPusherCond.notify_all();
    }
    lock.unlock();
    // The reader owns it now; release() without an observer frees it.
    front->setObserver(nullptr);
    *buffer = front;
    return OK;
}

void MediaAdapter::setConsumer(Consumer* consumer) {
    std::lock_guard<std::mutex> consuming(mConsumeLock);
    std::deque<std::pair<MediaBuffer*, size_t>> queued;
    bool stopped;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConsumer = consumer;
        // A null consumer leaves queued buffers for read(). Otherwise they are taken under mLock
        // and delivered outside it, in push order; mConsumeLock keeps new pushes from overtaking
        // them.
        if (consumer == nullptr) return;
        queued.swap(mQueue);
        mQueuedBytes = 0;
        stopped = mStopped;
    }
    for (const auto& q : queued) consumer->consume(q.first);
    if (stopped) consumer->ended();
}

void MediaAdapter::signalBufferReturned(MediaBufferBase* buffer) { giveBack(buffer); }

status_t MediaAdapter::pushBuffer(MediaBuffer* buffer) {
    if (buffer == nullptr) return BAD_VALUE;
    {
        // Not under mLock: the consumer takes its writer's lock, which is
        // held around calls into the adapter (getFormat, start).
        std::lock_guard<std::mutex> consuming(mConsumeLock);
        if (Consumer* consumer = mConsumer.load()) {
            bool stopped;
            {
                std::lock_guard<std::mutex> lock(mLock);
                stopped = mStopped;
            }
            if (!stopped) {
                consumer->consume(buffer);
                return OK;
            }
        }
    }
    std::unique_lock<std::mutex> lock(mLock);
    const size_t bytes = buffer->range_length();
    while (!mStopped && full()) {
        mPusherWaiting = true;
        mPusherCond.wait(lock, [this] { return !mPusherWaiting || mStopped; });
    }
    if (mStopped) {
        lock.unlock();
        ALOGW("buffer pushed after stop, dropped");
        // A stopped adapter gives the buffer back instead of queueing it, so it is freed on its
        // last release.
        giveBack(buffer);
        return INVALID_OPERATION;
    }
    mQueue.emplace_back(buffer, bytes);
    mQueuedBytes += bytes;
    if (mReaderWaiting && (mQueue.size() >= mWakeReaderAt || mQueuedBytes >= mMaxBytes / 4)) {
        mReaderWaiting = false;
        mReaderCond.notify_all();
    }
    return OK;
}

}  // namespace android
