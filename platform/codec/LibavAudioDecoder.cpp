// Decodes AAC, Vorbis, MP3, FLAC, Opus and stored PCM tracks with the dynamically loaded codec
// library into interleaved 16-bit PCM. CreateLibavAudioDecoder maps the track's AudioCodecConfig
// to a codec id, copies in its configuration bytes and any known rate and channel count, and opens
// the codec. decode sends one packet, then appends every frame the codec returns, converting each
// sample format through AppendPcm16. The first frame appended fixes the rate and channel count
// reported by sampleRate and channelCount. Later frames are fitted to that channel count, or
// dropped if their rate differs.
#define LOG_TAG "LibavAudioDecoder"
#include <cstring>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/PcmConvert.h>

#include "codec/AudioDecoder.h"
#include "codec/CodecConfig.h"
#include "codec/LibavCodecState.h"

namespace android {

namespace {

// More would be a damaged header: no codec here writes them.
constexpr int kMaxChannels = 8;

// Float PCM that is not 64-bit is read as 32-bit. Integer PCM outside 8, 16, 24 and 32 bits gets
// AV_CODEC_ID_NONE, so open finds no decoder. 8-bit PCM is unsigned and has no byte order.
AVCodecID PcmCodecId(const AudioCodecConfig& c) {
    if (c.isFloat) {
        if (c.bits == 64) return c.bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
        return c.bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
    }
    switch (c.bits) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return c.bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        case 24: return c.bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        case 32: return c.bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
    }
}

// AMR and kNone yield AV_CODEC_ID_NONE. The codec lookup then returns null, allocate fails, and
// open returns false.
AVCodecID CodecId(const AudioCodecConfig& config) {
    switch (config.codec) {
        case AudioCodec::kPcm: return PcmCodecId(config);
        case AudioCodec::kAac: return AV_CODEC_ID_AAC;
        case AudioCodec::kVorbis: return AV_CODEC_ID_VORBIS;
        case AudioCodec::kMp3: return AV_CODEC_ID_MP3;
        case AudioCodec::kFlac: return AV_CODEC_ID_FLAC;
        case AudioCodec::kOpus: return AV_CODEC_ID_OPUS;
        case AudioCodec::kAmrNb:  // the 3GPP reference decoders' (OpenCoreAmrDecoder)
        case AudioCodec::kAmrWb:
        case AudioCodec::kNone: break;
    }
    return AV_CODEC_ID_NONE;
}

// Planar and packed formats map to the same type, because av_get_packed_sample_fmt folds FLTP into
// FLT and so on; planarity is handled separately in append. Any other format, 64-bit integer among
// them, is refused.
bool SampleType(const LibavLibrary& av, AVSampleFormat format, PcmSampleType* type) {
    switch (av.av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: *type = PcmSampleType::kU8; return true;
        case AV_SAMPLE_FMT_S16: *type = PcmSampleType::kS16; return true;
        case AV_SAMPLE_FMT_S32: *type = PcmSampleType::kS32; return true;
        case AV_SAMPLE_FMT_FLT: *type = PcmSampleType::kFloat; return true;
        case AV_SAMPLE_FMT_DBL: *type = PcmSampleType::kDouble; return true;
        default: return false;
    }
}

class LibavAudioDecoder : public AudioDecoder {
public:
    explicit LibavAudioDecoder(const LibavLibrary& av) : mCodec(av) {}

    bool open(const AudioCodecConfig& config) {
        const AVCodec* codec = mCodec.av.avcodec_find_decoder(CodecId(config));
        if (!mCodec.allocate(codec)) return false;
        // Empty configuration bytes leave the context's extradata unset rather than allocating it
        // with size zero.
        if (!config.extradata.empty() && !mCodec.setExtradata(config.extradata)) return false;
        if (config.sampleRate > 0) mCodec.context->sample_rate = config.sampleRate;
        // A count above kMaxChannels is ignored rather than rejected, which leaves the context's
        // channel layout as allocated.
        if (config.channels > 0 && config.channels <= kMaxChannels) {
            mCodec.av.av_channel_layout_default(&mCodec.context->ch_layout, config.channels);
        }
        const int err = mCodec.av.avcodec_open2(mCodec.context, codec, nullptr);
        if (err < 0) {
            ALOGW("the %s decoder refuses the track's configuration (%d)", codec->name, err);
            return false;
        }
        return true;
    }

    status_t decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) override {
        // An empty packet would tell the codec the stream has ended.
        if (size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return ERROR_MALFORMED;
        // The packet is emptied first, so the buffer that av_new_packet allocates does not replace
        // one that is still held.
        mCodec.av.av_packet_unref(mCodec.packet);
        // The size check above keeps both this cast to int and the library's added padding within
        // INT32_MAX.
        if (mCodec.av.av_new_packet(mCodec.packet, static_cast<int>(size)) < 0) return NO_MEMORY;
        memcpy(mCodec.packet->data, data, size);
        int err = mCodec.av.avcodec_send_packet(mCodec.context, mCodec.packet);
        mCodec.av.av_packet_unref(mCodec.packet);
        status_t result = OK;
        // A send error other than EAGAIN marks the result as malformed, but frames the codec
        // already holds are still drained below.
        if (err < 0 && err != AVERROR(EAGAIN)) result = ERROR_MALFORMED;
        while ((err = mCodec.av.avcodec_receive_frame(mCodec.context, mCodec.frame)) >= 0) {
            // A frame that cannot be appended is not fatal. The loop keeps draining, so the codec
            // is left empty for the next packet, and the call reports ERROR_MALFORMED.
            if (!append(pcm)) result = ERROR_MALFORMED;
            mCodec.av.av_frame_unref(mCodec.frame);
        }
        if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) result = ERROR_MALFORMED;
        return result;
    }

    void flush() override { mCodec.av.avcodec_flush_buffers(mCodec.context); }
    int32_t sampleRate() const override { return mRate; }
    int32_t channelCount() const override { return mChannels; }

private:
    // The first frame fixes the output's layout; a later change of channel
    // count (implicit parametric stereo turning on) is mapped onto it.
    bool append(std::vector<int16_t>* pcm) {
        // Before anything is written, the frame must have 1 to kMaxChannels channels, a
        // non-negative sample count and a format SampleType knows.
        const int channels = mCodec.frame->ch_layout.nb_channels;
        PcmSampleType type;
        if (channels <= 0 || channels > kMaxChannels || mCodec.frame->nb_samples < 0 ||
            !SampleType(mCodec.av, static_cast<AVSampleFormat>(mCodec.frame->format), &type)) {
            return false;
        }
        // The first accepted frame sets mChannels and mRate. Neither is reset later, not even by
        // flush, so a stream that starts at 44100 Hz stereo stays 44100 Hz stereo.
        if (mChannels == 0) {
            mChannels = channels;
            mRate = mCodec.frame->sample_rate;
        } else if (mCodec.frame->sample_rate != mRate) {
            ALOGW("sample rate changes from %d to %d Hz: frame dropped", mRate, mCodec.frame->sample_rate);
            return false;
        }
        const bool planar = mCodec.av.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(mCodec.frame->format)) != 0;
        const uint8_t* planes[kMaxChannels];
        for (int c = 0; c < mChannels; ++c) {
            // Each output channel gets a source plane, and channels the frame lacks repeat its
            // last plane: a mono planar frame under a stereo layout feeds plane 0 to both outputs.
            // Packed data has only plane 0.
            planes[c] = mCodec.frame->extended_data[planar ? (c < channels ? c : channels - 1) : 0];
        }
        if (channels == mChannels || planar) {
            // Planar output of another width reads the planes picked above.
            AppendPcm16(type, planar, planes, mCodec.frame->nb_samples, mChannels, pcm);
            return true;
        }
        // A packed frame of another width is converted at its own width into a scratch buffer,
        // then copied channel by channel. Extra output channels repeat the last source channel,
        // and surplus source channels are dropped: a 6-channel frame into stereo keeps channels 0
        // and 1.
        std::vector<int16_t> frame;
        AppendPcm16(type, false, planes, mCodec.frame->nb_samples, channels, &frame);
        for (int i = 0; i < mCodec.frame->nb_samples; ++i) {
            for (int c = 0; c < mChannels; ++c) pcm->push_back(frame[i * channels + (c < channels ? c : channels - 1)]);
        }
        return true;
    }

    LibavCodecState mCodec;
    int32_t mRate = 0;
    int32_t mChannels = 0;
};

}  // namespace

std::unique_ptr<AudioDecoder> CreateLibavAudioDecoder(const AudioCodecConfig& config) {
    const LibavLibrary* av = LoadLibav();
    if (av == nullptr) return nullptr;
    std::unique_ptr<LibavAudioDecoder> decoder(new (std::nothrow) LibavAudioDecoder(*av));
    if (decoder == nullptr || !decoder->open(config)) return nullptr;
    return decoder;
}

}  // namespace android
