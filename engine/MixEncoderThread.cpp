#include "MixEncoderThread.h"

#include <cstdint>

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
    : mEncoder(encoder), mWhat(what), mQueue(kMaxQueuedUnits, SIZE_MAX) {
    mThread = std::thread([this] { mQueue.produce([this] { run(); }); });
}

EncoderThread::~EncoderThread() {
    mQueue.close();
    mThread.join();
}

void EncoderThread::run() {
    for (;;) {
        MediaBufferBase* out = nullptr;
        const status_t err = mEncoder->read(&out);
        if (err == ERROR_END_OF_STREAM) return;
        if (err != OK || out == nullptr) inputError(mWhat + ": encoding failed (" + describeStatus(err) + ")");
        Unit unit;
        out->meta_data().findInt64(kKeyTime, &unit.timeUs);
        // The writer holds on to what it is given: a copy of its own.
        unit.bytes = ABuffer::CreateAsCopy(static_cast<const uint8_t*>(out->data()) + out->range_offset(),
                                           out->range_length());
        out->release();
        if (unit.bytes == nullptr) inputError(mWhat + ": out of memory");
        if (!mQueue.push(std::move(unit))) return;
    }
}

bool EncoderThread::next(Unit* unit) { return mQueue.pop(unit); }

}  // namespace mediaeditor::engine
