// Sets up and frees the context, packet and frame that each codec wrapper holds, calling into the
// loaded library. Configuration bytes are copied into library-allocated, zero-padded memory that
// the context owns.
#define LOG_TAG "LibavCodecState"
#include "codec/LibavCodecState.h"

#include <cstring>

#include <log/log.h>

namespace android {

LibavCodecState::~LibavCodecState() {
    // These free functions take the pointer's address, null the pointer and accept null, so a
    // state whose allocate stopped partway is freed correctly.
    av.av_frame_free(&frame);
    av.av_packet_free(&packet);
    av.avcodec_free_context(&context);
}

bool LibavCodecState::allocate(const AVCodec* codec) {
    // Allocation stops at the first failure. Pointers already set are left for the destructor.
    if (codec == nullptr || (context = av.avcodec_alloc_context3(codec)) == nullptr ||
        (packet = av.av_packet_alloc()) == nullptr || (frame = av.av_frame_alloc()) == nullptr) {
        ALOGE("cannot set up a codec");
        return false;
    }
    return true;
}

bool LibavCodecState::setExtradata(const std::vector<uint8_t>& data) {
    const size_t size = data.size();
    if (size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    // av_mallocz zeroes the padding, so a parser that reads past the data sees zeros.
    context->extradata = static_cast<uint8_t*>(av.av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr) return false;
    if (size > 0) memcpy(context->extradata, data.data(), size);
    context->extradata_size = static_cast<int>(size);
    return true;
}

}  // namespace android
