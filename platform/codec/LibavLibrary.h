#ifndef PLATFORM_CODEC_LIBAV_LIBRARY_H_
#define PLATFORM_CODEC_LIBAV_LIBRARY_H_

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace android {

// Every function of the codec library that the codecs here call.
#define ME_LIBAV_FUNCTIONS(X)                                                                          \
    X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name)                 \
    X(avcodec_find_encoder) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)         \
    X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet)   \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_frame_alloc) X(av_frame_free)         \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_get_packed_sample_fmt)    \
    X(av_get_pix_fmt_name) X(av_log_set_callback) X(av_mallocz) X(av_new_packet) X(av_packet_alloc)   \
    X(av_packet_free) X(av_packet_unref) X(av_pix_fmt_desc_get) X(av_sample_fmt_is_planar)

// The codec library, loaded on first use rather than linked: with its own
// dependencies it is about a hundred shared objects, whose loading would
// cost every run (a lossless trim, a probe) more than the work itself.
struct LibavLibrary {
#define ME_LIBAV_MEMBER(name) decltype(&::name) name = nullptr;
    ME_LIBAV_FUNCTIONS(ME_LIBAV_MEMBER)
#undef ME_LIBAV_MEMBER
};

// The loaded library, its errors routed to our log; null (logged once) when
// it is missing or lacks a function. Thread-safe; never unloaded.
const LibavLibrary* LoadLibav();

}  // namespace android

#endif
