#include "MixEncoderThread.h"

#include <cstring>

#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>

#include "Input.h"
#include "JobError.h"

using namespace android;

namespace mediaeditor::engine {

namespace {

// About a second and a half of AAC: enough to ride over a slow write.
constexpr size_t kMaxQueuedUnits = 64;

}  // namespace

EncoderThread::EncoderThread(const sp<AacEncoderSource>& encoder, const std::string& what)
    : mEncoder(encoder), mWhat(what) {
    mThread = std::thread([this] { run(); });
}

EncoderThread::~EncoderThread() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStop = true;
        mChanged.notify_all();
    }
    mThread.join();
}

void EncoderThread::fail(ErrorKind kind, const std::string& message) {
    std::lock_guard<std::mutex> lock(mLock);
    mFailed = true;
    mErrorKind = kind;
    mError = message;
}

void EncoderThread::run() {
    try {
        for (;;) {
            MediaBufferBase* out = nullptr;
            const status_t err = mEncoder->read(&out);
            if (err == ERROR_END_OF_STREAM) break;
            if (err != OK || out == nullptr) {
                fail(ErrorKind::kBadInput, mWhat + ": encoding failed (" + describeStatus(err) + ")");
                break;
            }
            Unit unit;
            out->meta_data().findInt64(kKeyTime, &unit.timeUs);
            // The writer holds on to what it is given: a copy of its own.
            unit.bytes = ABuffer::CreateAsCopy(static_cast<const uint8_t*>(out->data()) + out->range_offset(),
                                               out->range_length());
            out->release();
            if (unit.bytes == nullptr) {
                fail(ErrorKind::kBadInput, mWhat + ": out of memory");
                break;
            }
            std::unique_lock<std::mutex> lock(mLock);
            mChanged.wait(lock, [&] { return mStop || mQueue.size() < kMaxQueuedUnits; });
            if (mStop) break;
            mQueue.push_back(std::move(unit));
            mChanged.notify_all();
        }
    } catch (const Failure& e) {
        fail(e.kind, e.what());
    } catch (const std::exception& e) {
        fail(ErrorKind::kBadInput, e.what());
    }
    std::lock_guard<std::mutex> lock(mLock);
    mDone = true;
    mChanged.notify_all();
}

bool EncoderThread::next(Unit* unit) {
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [&] { return !mQueue.empty() || mDone; });
    if (mQueue.empty()) {
        if (mFailed) throw Failure(mErrorKind, mError);
        return false;
    }
    *unit = std::move(mQueue.front());
    mQueue.pop_front();
    mChanged.notify_all();
    return true;
}

}  // namespace mediaeditor::engine
