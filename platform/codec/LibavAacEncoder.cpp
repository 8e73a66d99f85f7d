// Wraps the AAC-LC encoder of the dynamically loaded codec library behind AacEncoder. Create
// checks the rate, channel count and bit rate, loads the library and opens one encoder. encode
// then takes interleaved 16-bit PCM, at most one frame per call, and finish ends the stream. Each
// call converts the samples into the float planes of a frame allocated once at open, sends that
// frame, and appends every packet the encoder has ready to the caller's list of access units. The
// AudioSpecificConfig produced at open is kept for config(), and delay() reports the encoder's
// initial padding.
#define LOG_TAG "LibavAacEncoder"
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "codec/AacEncoder.h"
#include "codec/LibavCodecState.h"

namespace android {

namespace {

// ISO/IEC 14496-3 sampling frequency table: the rates an ASC can index.
bool AacRate(int32_t rate) {
    // Only an exact match passes: 44100 is accepted and 44000 is not.
    static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int32_t r : kRates) {
        if (r == rate) return true;
    }
    return false;
}

class LibavAacEncoder : public AacEncoder {
public:
    explicit LibavAacEncoder(const LibavLibrary& av) : mCodec(av) {}

    // The steps run in this order because frame_size is only set once avcodec_open2 succeeds, and
    // the frame cannot be sized before that.
    bool open(int32_t rate, int32_t channels, int32_t bitRate) {
        const AVCodec* codec = mCodec.av.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!mCodec.allocate(codec)) return false;
        mChannels = channels;
        mCodec.context->sample_rate = rate;
        mCodec.av.av_channel_layout_default(&mCodec.context->ch_layout, channels);
        mCodec.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        mCodec.context->bit_rate = bitRate;
        mCodec.context->profile = FF_PROFILE_AAC_LOW;
        // The configuration goes into the track's esds, not in-band.
        mCodec.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int err = mCodec.av.avcodec_open2(mCodec.context, codec, nullptr);
        // A zero frame_size would make frameSize() zero, and every later encode would then return
        // BAD_VALUE.
        if (err < 0 || mCodec.context->extradata_size < 2 || mCodec.context->frame_size <= 0) {
            ALOGE("the AAC encoder refuses %d Hz, %d channels (%d)", rate, channels, err);
            return false;
        }
        // mConfig is a copy of the context's extradata, owned by the encoder and returned by
        // config().
        mConfig.assign(mCodec.context->extradata, mCodec.context->extradata + mCodec.context->extradata_size);
        mCodec.frame->format = AV_SAMPLE_FMT_FLTP;
        mCodec.frame->sample_rate = rate;
        mCodec.frame->nb_samples = mCodec.context->frame_size;
        // The frame's planes, frame_size floats per channel, are allocated once here and reused by
        // every encode.
        if (mCodec.av.av_channel_layout_copy(&mCodec.frame->ch_layout, &mCodec.context->ch_layout) < 0 || mCodec.av.av_frame_get_buffer(mCodec.frame, 0) < 0) {
            return false;
        }
        return true;
    }

    size_t frameSize() const override { return static_cast<size_t>(mCodec.context->frame_size); }
    int32_t delay() const override { return mCodec.context->initial_padding; }
    const std::vector<uint8_t>& config() const override { return mConfig; }

    status_t encode(const int16_t* pcm, size_t frames, std::vector<std::vector<uint8_t>>* units) override {
        // A call takes at most one opened frame. With a frame_size of 1024, a call of 1024 fills
        // the frame, 1025 is refused, and 300 is sent padded with 724 zeros.
        if (frames == 0 || frames > frameSize()) return BAD_VALUE;
        // The encoder may still hold a reference to the frame's buffers from the previous call, so
        // writable ones are obtained before they are overwritten.
        if (mCodec.av.av_frame_make_writable(mCodec.frame) < 0) return NO_MEMORY;
        // The encoder takes a short last frame; it is padded so that every
        // frame sent has the size it was opened with.
        for (int c = 0; c < mChannels; ++c) {
            float* plane = reinterpret_cast<float*>(mCodec.frame->extended_data[c]);
            // Each channel is picked out of the interleaved input and scaled into [-1, 1): -32768
            // becomes -1.0 and 16384 becomes 0.5.
            for (size_t i = 0; i < frames; ++i) plane[i] = pcm[i * mChannels + c] * (1.0f / 32768.0f);
            for (size_t i = frames; i < frameSize(); ++i) plane[i] = 0.0f;
        }
        // Timestamps count samples from zero. Each frame advances them by the full frame_size,
        // even when it was padded.
        mCodec.frame->pts = mNextPts;
        mNextPts += mCodec.context->frame_size;
        if (mCodec.av.avcodec_send_frame(mCodec.context, mCodec.frame) < 0) return UNKNOWN_ERROR;
        return receive(units);
    }

    status_t finish(std::vector<std::vector<uint8_t>>* units) override {
        // A null frame starts draining. After this the encoder takes no more frames, and receive
        // collects the rest until AVERROR_EOF.
        if (mCodec.av.avcodec_send_frame(mCodec.context, nullptr) < 0) return UNKNOWN_ERROR;
        return receive(units);
    }

private:
    status_t receive(std::vector<std::vector<uint8_t>>* units) {
        int err;
        while ((err = mCodec.av.avcodec_receive_packet(mCodec.context, mCodec.packet)) >= 0) {
            units->emplace_back(mCodec.packet->data, mCodec.packet->data + mCodec.packet->size);
            mCodec.av.av_packet_unref(mCodec.packet);
        }
        // EAGAIN (the encoder wants more input) and EOF (fully drained) both end the loop
        // normally; any other negative code is an error.
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? OK : UNKNOWN_ERROR;
    }

    LibavCodecState mCodec;
    int mChannels = 0;
    int64_t mNextPts = 0;
    std::vector<uint8_t> mConfig;
};

}  // namespace

std::unique_ptr<AacEncoder> AacEncoder::Create(int32_t sampleRate, int32_t channels, int32_t bitRate) {
    // More than two channels would need a channel configuration the mixer
    // never produces.
    if (!AacRate(sampleRate) || channels < 1 || channels > 2 || bitRate <= 0) {
        ALOGE("AAC cannot carry %d Hz, %d channels", sampleRate, channels);
        return nullptr;
    }
    const LibavLibrary* av = LoadLibav();
    if (av == nullptr) return nullptr;
    // The library is loaded before allocation, and each failure yields null rather than a
    // half-opened encoder.
    std::unique_ptr<LibavAacEncoder> encoder(new (std::nothrow) LibavAacEncoder(*av));
    if (encoder == nullptr || !encoder->open(sampleRate, channels, bitRate)) return nullptr;
    return encoder;
}

}  // namespace android
