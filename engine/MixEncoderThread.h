#ifndef ENGINE_MIX_ENCODER_THREAD_H
#define ENGINE_MIX_ENCODER_THREAD_H

#include <cstdint>
#include <string>
#include <thread>

#include <media/stagefright/AacEncoderSource.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "MixHandOff.h"

namespace mediaeditor::engine {

// Runs a started encoder, and so the mixing that feeds it, on a thread of
// its own, a bounded number of units ahead of the caller, which interleaves
// them with the video and writes. The encoder is the longest stage of a mix
// into video: the rest overlaps with it.
class EncoderThread {
public:
    struct Unit {
        android::sp<android::ABuffer> bytes;
        int64_t timeUs = 0;  // as the encoder gave it
    };
    // `what` names the output in errors.
    EncoderThread(const android::sp<android::AacEncoderSource>& encoder, const std::string& what);
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    // The next unit; false at the end. An error of the encoding (or of the
    // mixing under it) is raised here.
    bool next(Unit* unit);

private:
    void run();

    const android::sp<android::AacEncoderSource> mEncoder;
    const std::string mWhat;
    HandOff<Unit> mQueue;
    std::thread mThread;
};

}  // namespace mediaeditor::engine

#endif
