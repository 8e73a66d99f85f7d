// Decodes AVC, HEVC, VP8, VP9 and AV1 tracks with the dynamically loaded codec library into I420
// pictures. VideoDecoder::Create reads the track's codec configuration, picks a decoder and opens
// it with a pixel limit, a thread count and a microsecond timebase. decode sends one sample
// stamped with its time and collects every frame that is ready. drain sends end of stream,
// collects the rest, then flushes so decoding can start again. Each frame's pixel format, size and
// crop are checked before its planes are copied into an I420 buffer; the picture carries the coded
// size, the visible rectangle and the colour metadata.
#define LOG_TAG "LibavVideoDecoder"
#include <cstring>
#include <limits>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "codec/CodecConfig.h"
#include "codec/LibavCodecState.h"
#include "codec/PictureConvert.h"
#include "codec/VideoDecoder.h"

namespace android {

namespace {

// The planes of a frame in a layout ToI420 reads: planar YUV or grey, native
// little-endian, 8 to 16 bits, chroma halved or not. RGB (an H.264 4:4:4
// stream coded as GBR) and anything packed is refused.
bool DescribePlanes(const LibavLibrary& av, const AVFrame& frame, PlanarPicture* picture) {
    // The flags also refuse big-endian, palette, bit-packed and hardware formats. Chroma may be
    // halved at most once in each direction, so yuv410p (log2 chroma width 2) is refused.
    const AVPixFmtDescriptor* desc = av.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL |
                                           AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
        desc->log2_chroma_w > 1 || desc->log2_chroma_h > 1) {
        return false;
    }
    // One component is grey and is read as a single plane. Four is YUV with alpha, whose alpha
    // plane is not read. Two (grey with alpha) is refused.
    const int planes = desc->nb_components >= 3 ? 3 : 1;
    if (desc->nb_components == 2 || desc->nb_components > 4) return false;
    const int depth = desc->comp[0].depth;
    if (depth < 8 || depth > 16) return false;
    for (int i = 0; i < planes; ++i) {
        const AVComponentDescriptor& c = desc->comp[i];
        // Each component used must sit alone in its own plane, at offset 0, unshifted, at the luma
        // depth, with one byte per sample up to 8 bits and two beyond. yuv420p10le passes with
        // depth 10 and step 2; p010le fails on its shifted samples.
        if (c.plane != i || c.offset != 0 || c.shift != 0 || c.depth != depth || c.step != (depth > 8 ? 2 : 1) ||
            frame.data[i] == nullptr) {
            return false;
        }
        picture->planes[i] = frame.data[i];
        picture->pitch[i] = frame.linesize[i];
    }
    picture->width = frame.width;
    picture->height = frame.height;
    picture->bitDepth = depth;
    picture->chromaShiftX = desc->log2_chroma_w;
    picture->chromaShiftY = desc->log2_chroma_h;
    return true;
}

// The result is 1 for full range, 0 for limited range and -1 for unknown. An explicit color_range
// takes precedence over the pixel format.
int32_t Range(const AVFrame& frame) {
    switch (frame.color_range) {
        case AVCOL_RANGE_JPEG: return 1;
        case AVCOL_RANGE_MPEG: return 0;
        default: break;
    }
    switch (frame.format) {  // the full-range formats the decoders still name
        case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P: return 1;
        default: return -1;
    }
}

const AVCodec* FindDecoder(const LibavLibrary& av, VideoCodec codec) {
    switch (codec) {
        case VideoCodec::kAvc: return av.avcodec_find_decoder(AV_CODEC_ID_H264);
        case VideoCodec::kHevc: return av.avcodec_find_decoder(AV_CODEC_ID_HEVC);
        case VideoCodec::kVp8: return av.avcodec_find_decoder(AV_CODEC_ID_VP8);
        case VideoCodec::kVp9: return av.avcodec_find_decoder(AV_CODEC_ID_VP9);
        case VideoCodec::kAv1: {
            // The library's own AV1 decoder needs a hardware device; dav1d does not.
            const AVCodec* dav1d = av.avcodec_find_decoder_by_name("libdav1d");
            // When libdav1d is absent, the result is whatever decoder is registered for the AV1
            // id, or null.
            return dav1d != nullptr ? dav1d : av.avcodec_find_decoder(AV_CODEC_ID_AV1);
        }
        case VideoCodec::kNone: break;
    }
    return nullptr;
}

class LibavVideoDecoder : public VideoDecoder {
public:
    explicit LibavVideoDecoder(const LibavLibrary& av) : mCodec(av) {}

    bool open(const VideoCodecConfig& config, int64_t maxPixels, int threads) {
        const AVCodec* codec = FindDecoder(mCodec.av, config.codec);
        // A null decoder from FindDecoder fails here inside allocate.
        if (!mCodec.allocate(codec) || (!config.extradata.empty() && !mCodec.setExtradata(config.extradata))) {
            return false;
        }
        // The crop is reported, not applied: callers get the coded picture and
        // its visible rectangle, as a hardware decoder would give them.
        mCodec.context->apply_cropping = 0;
        // With max_pixels set, the decoder refuses larger pictures itself; convert checks the same
        // limit again on the buffer size.
        mCodec.context->max_pixels = maxPixels;
        mCodec.context->thread_count = threads;
        // Packet times go in as microseconds, so frame timestamps come back in the same unit.
        mCodec.context->pkt_timebase = AVRational{1, 1000000};
        const int err = mCodec.av.avcodec_open2(mCodec.context, codec, nullptr);
        if (err < 0) {
            ALOGW("the %s decoder refuses the track's configuration (%d)", codec->name, err);
            return false;
        }
        mMaxPixels = maxPixels;
        return true;
    }

    status_t decode(const uint8_t* data, size_t size, int64_t timeUs, std::vector<VideoPicture>* out) override {
        // An empty packet would tell the codec the stream has ended.
        if (size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return ERROR_MALFORMED;
        mCodec.av.av_packet_unref(mCodec.packet);
        if (mCodec.av.av_new_packet(mCodec.packet, static_cast<int>(size)) < 0) return NO_MEMORY;
        memcpy(mCodec.packet->data, data, size);
        mCodec.packet->pts = timeUs;
        int err = mCodec.av.avcodec_send_packet(mCodec.context, mCodec.packet);
        // On EAGAIN the pending frames are collected first, then the same packet is sent again. A
        // frame in an unsupported pixel format does not stop that retry.
        if (err == AVERROR(EAGAIN)) {
            // Output must be taken before more input goes in.
            status_t result = receiveAll(out);
            if (result != OK && result != ERROR_UNSUPPORTED) return result;
            err = mCodec.av.avcodec_send_packet(mCodec.context, mCodec.packet);
        }
        // The packet's data is released only after the retry, which still needs it.
        mCodec.av.av_packet_unref(mCodec.packet);
        const status_t received = receiveAll(out);
        // ENOMEM maps to NO_MEMORY and any other send failure to ERROR_MALFORMED. Pictures already
        // pushed into out stay there either way.
        if (err < 0 && err != AVERROR(EAGAIN)) return err == AVERROR(ENOMEM) ? status_t(NO_MEMORY) : status_t(ERROR_MALFORMED);
        return received;
    }

    status_t drain(std::vector<VideoPicture>* out) override {
        // The result of sending end of stream is not checked. Failures surface through the receive
        // loop.
        mCodec.av.avcodec_send_packet(mCodec.context, nullptr);
        const status_t err = receiveAll(out);
        // Ready for more input afterwards.
        mCodec.av.avcodec_flush_buffers(mCodec.context);
        return err;
    }

    // Frames with a known time below timeUs are decoded but dropped without conversion; frames
    // without a time are always kept. flush leaves this threshold as it is.
    void setSkipBefore(int64_t timeUs) override { mSkipBeforeUs = timeUs; }
    void flush() override { mCodec.av.avcodec_flush_buffers(mCodec.context); }

private:
    status_t receiveAll(std::vector<VideoPicture>* out) {
        status_t result = OK;
        int err;
        while ((err = mCodec.av.avcodec_receive_frame(mCodec.context, mCodec.frame)) >= 0) {
            const AVFrame& f = *mCodec.frame;
            // best_effort_timestamp is preferred and pts is the fallback. A frame with neither is
            // kept and stamped 0.
            const int64_t timeUs = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
            if (timeUs == AV_NOPTS_VALUE || timeUs >= mSkipBeforeUs) {
                VideoPicture picture;
                const status_t converted = convert(timeUs == AV_NOPTS_VALUE ? 0 : timeUs, &picture);
                if (converted == OK) {
                    out->push_back(std::move(picture));
                } else {
                    // A failed frame records its status, but later frames are still taken so the
                    // codec is emptied. The last failure is the one returned.
                    result = converted;
                }
            }
            mCodec.av.av_frame_unref(mCodec.frame);
        }
        if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) result = ERROR_MALFORMED;
        return result;
    }

    status_t convert(int64_t timeUs, VideoPicture* picture) {
        PlanarPicture planes;
        if (!DescribePlanes(mCodec.av, *mCodec.frame, &planes)) {
            ALOGW("pictures in %s have no 4:2:0 form here",
                  mCodec.av.av_get_pix_fmt_name(static_cast<AVPixelFormat>(mCodec.frame->format)));
            return ERROR_UNSUPPORTED;
        }
        const int64_t w = EvenSize(planes.width), h = EvenSize(planes.height);
        const uint64_t left = mCodec.frame->crop_left, right = mCodec.frame->crop_right;
        const uint64_t top = mCodec.frame->crop_top, bottom = mCodec.frame->crop_bottom;
        // The crop must leave at least one column and one row: on a 1920x1088 picture, crop_bottom
        // 8 passes, while left plus right equal to 1920 is refused. The sums are unsigned 64-bit.
        if (w <= 0 || h <= 0 || w * h > mMaxPixels || left + right >= uint64_t(planes.width) ||
            top + bottom >= uint64_t(planes.height)) {
            ALOGW("a picture of %dx%d (crop %llu,%llu,%llu,%llu) is refused", planes.width, planes.height,
                  (unsigned long long)left, (unsigned long long)top, (unsigned long long)right,
                  (unsigned long long)bottom);
            return ERROR_MALFORMED;
        }
        // The buffer holds w*h luma bytes and two chroma planes of (w/2)*(h/2) bytes. For
        // 1920x1088 that is 2088960 + 2*522240 = 3133440 bytes.
        picture->yuv = new (std::nothrow) ABuffer(size_t(w * h + 2 * (w / 2) * (h / 2)));
        if (picture->yuv == nullptr || picture->yuv->data() == nullptr) return NO_MEMORY;
        ToI420(planes, picture->yuv->data());
        picture->timeUs = timeUs;
        picture->stride = static_cast<int32_t>(w);
        picture->sliceHeight = static_cast<int32_t>(h);
        picture->cropLeft = static_cast<int32_t>(left);
        picture->cropTop = static_cast<int32_t>(top);
        // Right and bottom become inclusive coordinates. A width of 1920 with crop_right 0 gives
        // 1919, and a height of 1088 with crop_bottom 8 gives 1079.
        picture->cropRight = static_cast<int32_t>(planes.width - 1 - right);
        picture->cropBottom = static_cast<int32_t>(planes.height - 1 - bottom);
        picture->range = Range(*mCodec.frame);
        // libavutil numbers these as ISO/IEC 23001-8 does.
        picture->primaries = mCodec.frame->color_primaries;
        picture->transfer = mCodec.frame->color_trc;
        picture->matrix = mCodec.frame->colorspace;
        return OK;
    }

    LibavCodecState mCodec;
    int64_t mMaxPixels = 0;
    int64_t mSkipBeforeUs = std::numeric_limits<int64_t>::min();
};

}  // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Create(const MetaData& format, int64_t maxPixels, int threads) {
    VideoCodecConfig config;
    // A format whose codec configuration cannot be read fails before the library is even loaded.
    if (!ReadVideoCodecConfig(format, &config)) return nullptr;
    const LibavLibrary* av = LoadLibav();
    if (av == nullptr) return nullptr;
    std::unique_ptr<LibavVideoDecoder> decoder(new (std::nothrow) LibavVideoDecoder(*av));
    if (decoder == nullptr || !decoder->open(config, maxPixels, threads)) return nullptr;
    return decoder;
}

}  // namespace android
