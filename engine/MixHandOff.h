#ifndef ENGINE_MIX_HAND_OFF_H
#define ENGINE_MIX_HAND_OFF_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "JobError.h"
#include "engine/Job.h"

namespace mediaeditor::engine {

// Items from one producing thread to one consumer, bounded in count and in
// a weight of the producer's choosing (bytes, say), so memory does not grow
// with the length of what passes. The producer's failure reaches the
// consumer, after what was queued before it.
template <typename T>
class HandOff {
public:
    HandOff(size_t maxItems, size_t maxWeight) : mMaxItems(maxItems), mMaxWeight(maxWeight) {}
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    // Producer: queues the item once there is room; false when closed. An
    // item heavier than the bound still passes, alone.
    bool push(T&& item, size_t weight = 0) {
        std::unique_lock<std::mutex> lock(mLock);
        while (!mClosed && !mItems.empty() && (mItems.size() >= mMaxItems || mWeight + weight > mMaxWeight)) {
            // What is queued is all the consumer gets until there is room.
            mProducerWaiting = true;
            mReady.notify_one();
            mRoom.wait(lock);
        }
        mProducerWaiting = false;
        if (mClosed) return false;
        mWeight += weight;
        mItems.emplace_back(std::move(item), weight);
        if (halfFull()) mReady.notify_one();
        return true;
    }

    // Producer: runs `body` (which pushes), then ends the queue; a Failure
    // or other exception it throws is kept for the consumer.
    template <typename Body>
    void produce(Body&& body) {
        ErrorKind kind = ErrorKind::kNone;
        std::string error;
        try {
            body();
        } catch (const Failure& e) {
            kind = e.kind;
            error = e.what();
        } catch (const std::exception& e) {
            kind = ErrorKind::kBadInput;
            error = e.what();
        }
        std::lock_guard<std::mutex> lock(mLock);
        mDone = true;
        if (kind != ErrorKind::kNone) {
            mFailed = true;
            mErrorKind = kind;
            mError = error;
        }
        mReady.notify_all();
    }

    // Consumer: the next item; false at the end, the producer's failure
    // raised once the queue is empty. Each side is woken when the queue is
    // half full or half empty, not at every item, so that the other makes
    // or takes several in one turn on the processor.
    bool pop(T* item) {
        std::unique_lock<std::mutex> lock(mLock);
        if (mItems.empty()) {
            mReady.wait(lock, [&] { return mDone || (!mItems.empty() && (halfFull() || mProducerWaiting)); });
        }
        if (mItems.empty()) {
            if (mFailed) throw Failure(mErrorKind, mError);
            return false;
        }
        *item = std::move(mItems.front().first);
        mWeight -= mItems.front().second;
        mItems.pop_front();
        if (mItems.size() <= mMaxItems / 2 && mWeight <= mMaxWeight / 2) mRoom.notify_one();
        return true;
    }

    // Consumer: no more items are wanted; a waiting producer is released.
    void close() {
        std::lock_guard<std::mutex> lock(mLock);
        mClosed = true;
        mRoom.notify_all();
    }

    bool closed() {
        std::lock_guard<std::mutex> lock(mLock);
        return mClosed;
    }

private:
    bool halfFull() const { return mItems.size() * 2 >= mMaxItems || mWeight >= mMaxWeight / 2; }

    const size_t mMaxItems, mMaxWeight;
    std::mutex mLock;
    std::condition_variable mReady, mRoom;
    std::deque<std::pair<T, size_t>> mItems;
    size_t mWeight = 0;
    bool mDone = false, mClosed = false, mFailed = false;
    bool mProducerWaiting = false;  // for room
    ErrorKind mErrorKind = ErrorKind::kNone;
    std::string mError;
};

}  // namespace mediaeditor::engine

#endif
