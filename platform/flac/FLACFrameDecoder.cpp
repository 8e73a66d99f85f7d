// Decodes one FLAC frame at a time into interleaved little-endian PCM, using libFLAC's stream
// decoder fed from memory. start() takes the 34-byte STREAMINFO body and reads the channel count,
// bit depth and maximum block size from it. It then builds a minimal "fLaC" header and has the
// library consume it through Read. decode() points the same callback at one frame, and Write
// converts the decoded channels into Impl's pcm buffer, which decode() returns. Impl is the state
// shared by callbacks and calls: input and left bound what the library may read, and damaged
// records errors or mismatches. decode() needs a successful start() first.
#define LOG_TAG "FLACFrameDecoder"
#include <media/stagefright/FLACFrames.h>

#include <cstring>

#include <FLAC/stream_decoder.h>
#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

namespace {
// Size of the STREAMINFO body: start() rejects anything shorter and copies exactly this many
// bytes, ignoring any extra.
constexpr size_t kStreamInfoBytes = 34;
}  // namespace

// The library decodes a stream it reads through a callback; that callback
// hands it the stream header once, then exactly the one frame being decoded.
// Asked for more than that, the frame was not whole.
struct FLACFrameDecoder::Impl {
    ~Impl() { release(); }

    // Finishes, deletes and nulls the decoder, so a second call does nothing. start() calls it
    // first so a restart does not keep the previous decoder alive.
    void release() {
        if (decoder == nullptr) return;
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        decoder = nullptr;
    }

    // Hands out at most *bytes from input and advances input and left. When nothing is left it
    // marks damaged and aborts, which during decode() means the frame was shorter than the library
    // needed. Example: with left 100 and a library request of 8192, it returns 100 and left
    // becomes 0.
    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* me) {
        Impl* self = static_cast<Impl*>(me);
        if (self->left == 0) {
            self->damaged = true;
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        const size_t n = std::min(*bytes, self->left);
        memcpy(buffer, self->input, n);
        self->input += n;
        self->left -= n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* me) {
        return static_cast<Impl*>(me)->write(frame, channels);
    }

    // Marks damaged rather than stopping anything; start() and decode() check the flag after the
    // library call returns.
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* me) {
        ALOGW("frame not decoded: %s", FLAC__StreamDecoderErrorStatusString[status]);
        static_cast<Impl*>(me)->damaged = true;
    }

    FLAC__StreamDecoderWriteStatus write(const FLAC__Frame* frame, const FLAC__int32* const in[]);

    FLAC__StreamDecoder* decoder = nullptr;
    // Filled from STREAMINFO in start(); every decoded frame must match channels and bits and stay
    // within maxBlock.
    uint32_t channels = 0, bits = 0, maxBlock = 0;
    const uint8_t* input = nullptr;
    size_t left = 0;
    bool damaged = false;
    // pcm holds the latest accepted frame, channels interleaved; samples is its per-channel count
    // and stays 0 unless write() accepts a frame.
    std::vector<uint8_t> pcm;
    uint32_t samples = 0;
};

// A mismatched frame sets damaged but returns CONTINUE, so the failure is reported by decode()
// rather than by the library. Bytes per sample are bits rounded up: 16 gives 2, 20 or 24 give 3,
// 12 gives 2. A 4096-sample stereo 16-bit frame fills 4096*2*2 = 16384 bytes.
FLAC__StreamDecoderWriteStatus FLACFrameDecoder::Impl::write(const FLAC__Frame* frame, const FLAC__int32* const in[]) {
    const uint32_t count = frame->header.blocksize;
    if (frame->header.channels != channels || frame->header.bits_per_sample != bits || count > maxBlock) {
        damaged = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const uint32_t width = (bits + 7) / 8;
    pcm.resize(size_t(count) * channels * width);
    uint8_t* p = pcm.data();
    if (width == 2 && channels == 2) {
        // The common case, kept free of the inner loops.
        for (uint32_t i = 0; i < count; ++i, p += 4) {
            const uint32_t l = uint32_t(in[0][i]), r = uint32_t(in[1][i]);
            p[0] = uint8_t(l), p[1] = uint8_t(l >> 8), p[2] = uint8_t(r), p[3] = uint8_t(r >> 8);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t v = uint32_t(in[c][i]);
                // Low byte first. The signed value is cast to unsigned and shifted, so -1 at 16
                // bits is written as FF FF.
                for (uint32_t b = 0; b < width; ++b) *p++ = uint8_t(v >> (8 * b));
            }
        }
    }
    samples = count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

FLACFrameDecoder::FLACFrameDecoder() : mImpl(new Impl) {}
FLACFrameDecoder::~FLACFrameDecoder() {}

status_t FLACFrameDecoder::start(const uint8_t* streamInfo, size_t size) {
    Impl& d = *mImpl;
    d.release();
    if (streamInfo == nullptr || size < kStreamInfoBytes) return ERROR_MALFORMED;
    // The big-endian bytes 2..3 of the body are the maximum block size.
    d.maxBlock = uint32_t(streamInfo[2]) << 8 | streamInfo[3];
    // The channel count is a 3-bit field in byte 12, stored minus one, giving 1..8.
    d.channels = ((streamInfo[12] >> 1) & 7) + 1;
    // Bits per sample is a 5-bit field split across byte 12's low bit and byte 13's high nibble,
    // stored minus one. For example, 0 and 0xF0 give 15 + 1 = 16.
    d.bits = ((uint32_t(streamInfo[12]) & 1) << 4 | streamInfo[13] >> 4) + 1;
    // "fLaC" and STREAMINFO as the last metadata block.
    uint8_t header[8 + kStreamInfoBytes] = {'f', 'L', 'a', 'C', 0x80, 0, 0, kStreamInfoBytes};
    memcpy(header + 8, streamInfo, kStreamInfoBytes);
    d.decoder = FLAC__stream_decoder_new();
    if (d.decoder == nullptr) return NO_MEMORY;
    // Each frame is decoded on its own, so no checksum over the whole stream could ever be
    // completed.
    FLAC__stream_decoder_set_md5_checking(d.decoder, false);
    // Only the read, write and error callbacks are given, so the library treats the input as an
    // unseekable stream.
    if (FLAC__stream_decoder_init_stream(d.decoder, Impl::Read, nullptr, nullptr, nullptr, nullptr, Impl::Write, nullptr,
                                         Impl::Error, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        d.release();
        return UNKNOWN_ERROR;
    }
    // header lives on this stack frame, which is why input is cleared right after the call.
    d.input = header;
    d.left = sizeof(header);
    d.damaged = false;
    const bool read = FLAC__stream_decoder_process_until_end_of_metadata(d.decoder);
    d.input = nullptr;
    // left must reach 0: all 42 header bytes must be consumed for the metadata to count as read.
    if (!read || d.damaged || d.left != 0) {
        d.release();
        return ERROR_MALFORMED;
    }
    return OK;
}

size_t FLACFrameDecoder::sampleBytes() const { return size_t(mImpl->channels) * ((mImpl->bits + 7) / 8); }

status_t FLACFrameDecoder::decode(const uint8_t* frame, size_t size, const uint8_t** pcm, uint32_t* samples) {
    Impl& d = *mImpl;
    // Also returned after a failed start(), since every failure path there releases the decoder.
    if (d.decoder == nullptr) return NO_INIT;
    // Each frame stands alone: the library decodes a frame that does not
    // follow the one before it wrongly unless flushed in between.
    FLAC__stream_decoder_flush(d.decoder);
    d.input = frame;
    d.left = size;
    d.damaged = false;
    d.samples = 0;
    const bool read = FLAC__stream_decoder_process_single(d.decoder);
    // The frame counts only if the library returned to looking for the next frame sync, so it
    // finished the frame rather than aborting. All input must be consumed, and write() must have
    // accepted a frame.
    const bool whole = read && !d.damaged && d.left == 0 && d.samples > 0 &&
                       FLAC__stream_decoder_get_state(d.decoder) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
    d.input = nullptr;
    if (!whole) {
        // Whatever the library holds of this frame must not run into the next.
        d.left = 0;
        FLAC__stream_decoder_flush(d.decoder);
        return ERROR_MALFORMED;
    }
    *pcm = d.pcm.data();
    *samples = d.samples;
    return OK;
}

}  // namespace android
