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
        mRoom.wait(lock, [&] {
            return mClosed || mItems.empty() || (mItems.size() < mMaxItems && mWeight + weight <= mMaxWeight);
        });
        if (mClosed) return false;
        mWeight += weight;
        mItems.emplace_back(std::move(item), weight);
        mReady.notify_one();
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
    // raised once the queue is empty.
    bool pop(T* item) {
        std::unique_lock<std::mutex> lock(mLock);
        mReady.wait(lock, [&] { return !mItems.empty() || mDone; });
        if (mItems.empty()) {
            if (mFailed) throw Failure(mErrorKind, mError);
            return false;
        }
        *item = std::move(mItems.front().first);
        mWeight -= mItems.front().second;
        mItems.pop_front();
        mRoom.notify_one();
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
    const size_t mMaxItems, mMaxWeight;
    std::mutex mLock;
    std::condition_variable mReady, mRoom;
    std::deque<std::pair<T, size_t>> mItems;
    size_t mWeight = 0;
    bool mDone = false, mClosed = false, mFailed = false;
    ErrorKind mErrorKind = ErrorKind::kNone;
    std::string mError;
};

}  // namespace mediaeditor::engine

#endif
