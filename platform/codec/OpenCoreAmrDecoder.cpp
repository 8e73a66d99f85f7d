#define LOG_TAG "OpenCoreAmrDecoder"
#include <algorithm>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "amr/AMRFrames.h"
#include "codec/AudioDecoder.h"
#include "codec/CodecConfig.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>
}

namespace android {

namespace {

// The 3GPP reference decoders (TS 26.073, TS 26.173), which also decode
// comfort noise from SID frames and carry it over NO_DATA frames, as the
// discontinuous transmission of phones and VoIP recorders needs.
class OpenCoreAmrDecoder : public AudioDecoder {
public:
    explicit OpenCoreAmrDecoder(bool wide) : mWide(wide) { mState = wide ? D_IF_init() : Decoder_Interface_init(); }
    ~OpenCoreAmrDecoder() override { close(); }

    bool valid() const { return mState != nullptr; }

    // A sample holds one or more storage-format frames (RFC 4867 section 5.3;
    // a 3GPP file's samples group several).
    status_t decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) override {
        if (size == 0) return ERROR_MALFORMED;
        const size_t samples = mWide ? 320 : 160;
        size_t at = 0;
        while (at < size) {
            const size_t frame = AMRFrameSize(mWide, data[at]);
            if (frame == 0 || frame > size - at) return ERROR_MALFORMED;
            // The decoders read up to the largest frame: short frames are padded.
            uint8_t bits[kAMRMaxFrameSize] = {};
            std::copy(data + at, data + at + frame, bits);
            const size_t old = pcm->size();
            pcm->resize(old + samples);
            if (mWide) {
                D_IF_decode(mState, bits, pcm->data() + old, 0);
            } else {
                Decoder_Interface_Decode(mState, bits, pcm->data() + old, 0);
            }
            at += frame;
        }
        return OK;
    }

    // The reference decoders have no reset: a new state is the only clean one.
    void flush() override {
        close();
        mState = mWide ? D_IF_init() : Decoder_Interface_init();
    }
    int32_t sampleRate() const override { return mWide ? 16000 : 8000; }
    int32_t channelCount() const override { return 1; }

private:
    void close() {
        if (mState == nullptr) return;
        if (mWide) {
            D_IF_exit(mState);
        } else {
            Decoder_Interface_exit(mState);
        }
        mState = nullptr;
    }

    const bool mWide;
    void* mState = nullptr;
};

}  // namespace

std::unique_ptr<AudioDecoder> CreateAmrDecoder(bool wide) {
    std::unique_ptr<OpenCoreAmrDecoder> decoder(new (std::nothrow) OpenCoreAmrDecoder(wide));
    if (decoder == nullptr || !decoder->valid()) {
        ALOGW("cannot set up the AMR decoder");
        return nullptr;
    }
    return decoder;
}

}  // namespace android
