// Wraps a libFLAC stream encoder so that interleaved 8, 16 or packed 24-bit PCM becomes FLAC
// frames written to a ByteSink. init configures the encoder and registers the two static
// callbacks, with this object as their client data. encode widens whole sample frames into the
// int32_t buffer libFLAC takes and holds any trailing partial frame in mCarry. finish flushes, and
// libFLAC then reports the final STREAMINFO, which metadataCallback copies into mFinal.
// writeCallback drops header and metadata writes so the sink gets only frame bytes, and keeps the
// first sink error in mWriteError; calls go init, any number of encode, then finish.
#define LOG_TAG "FlacPcmEncoder"
#include "flac/FlacPcmEncoder.h"

#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

namespace {
// libFLAC's default trade-off between size and speed.
constexpr uint32_t kCompressionLevel = 5;
}  // namespace

FlacPcmEncoder::~FlacPcmEncoder() {
    if (mEncoder != nullptr) FLAC__stream_encoder_delete(mEncoder);
}

// Accepts only the three sample formats convert handles, 1 to 8 channels, and a rate from 1 up to
// libFLAC's maximum.
bool FlacPcmEncoder::supports(const PcmLayout& layout) {
    const bool sampleOk = layout.sample == PcmLayout::Sample::kUnsigned8 ||
                          layout.sample == PcmLayout::Sample::kSigned16 ||
                          layout.sample == PcmLayout::Sample::kSigned24Packed;
    return sampleOk && layout.channels >= 1 && layout.channels <= 8 && layout.sampleRate >= 1 &&
           static_cast<uint32_t>(layout.sampleRate) <= FLAC__MAX_SAMPLE_RATE;
}

// The layout is checked again here, so a caller that skips supports() gets ERROR_UNSUPPORTED
// before any encoder exists. All setters run before init_stream because libFLAC accepts settings
// only on an uninitialized encoder. A blockSize of 0 skips the call and keeps the block size the
// compression level chose.
status_t FlacPcmEncoder::init(const PcmLayout& layout, ByteSink* sink, uint32_t blockSize) {
    if (!supports(layout) || sink == nullptr) return ERROR_UNSUPPORTED;
    mLayout = layout;
    mSink = sink;
    mEncoder = FLAC__stream_encoder_new();
    if (mEncoder == nullptr) return NO_MEMORY;
    bool ok = FLAC__stream_encoder_set_channels(mEncoder, layout.channels) &&
              FLAC__stream_encoder_set_bits_per_sample(mEncoder, layout.bitsPerSample) &&
              FLAC__stream_encoder_set_sample_rate(mEncoder, layout.sampleRate) &&
              FLAC__stream_encoder_set_compression_level(mEncoder, kCompressionLevel) &&
              // Rates that a frame header cannot name are still valid FLAC.
              FLAC__stream_encoder_set_streamable_subset(mEncoder, false) &&
              (blockSize == 0 || FLAC__stream_encoder_set_blocksize(mEncoder, blockSize));
    if (!ok) return ERROR_UNSUPPORTED;
    // No seek or tell callbacks are given, so libFLAC cannot go back into the output, and the
    // final STREAMINFO arrives only through metadataCallback.
    const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        mEncoder, &FlacPcmEncoder::writeCallback, nullptr, nullptr, &FlacPcmEncoder::metadataCallback, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        ALOGE("encoder init failed: %s", FLAC__StreamEncoderInitStatusString[status]);
        return ERROR_UNSUPPORTED;
    }
    // Writes made during init_stream are header data that writeCallback skips, so this is normally
    // OK.
    return mWriteError;
}

FlacStreamInfo FlacPcmEncoder::initialInfo() const {
    FlacStreamInfo info;
    // With no encoder yet, both block sizes read 0; fields not set here keep FlacStreamInfo's
    // defaults until finish fills them in.
    const uint32_t block = mEncoder ? FLAC__stream_encoder_get_blocksize(mEncoder) : 0;
    info.minBlockSize = info.maxBlockSize = block;
    info.sampleRate = static_cast<uint32_t>(mLayout.sampleRate);
    info.channels = static_cast<uint32_t>(mLayout.channels);
    info.bitsPerSample = static_cast<uint32_t>(mLayout.bitsPerSample);
    return info;
}

FLAC__StreamEncoderWriteStatus FlacPcmEncoder::writeCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                             size_t bytes, uint32_t samples, uint32_t, void* client) {
    auto* self = static_cast<FlacPcmEncoder*>(client);
    // samples == 0: the encoder's own metadata, replaced by the caller's.
    if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    // Each call carries one whole frame, so the sink receives one write per frame. Only the first
    // failure is kept; later ones still stop the encoder but leave the original status for encode
    // and finish to return.
    const status_t err = self->mSink->write(buffer, bytes);
    if (err != OK) {
        if (self->mWriteError == OK) self->mWriteError = err;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void FlacPcmEncoder::metadataCallback(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata,
                                      void* client) {
    auto* self = static_cast<FlacPcmEncoder*>(client);
    // Other block types are ignored; this one carries the total sample count and the MD5 that
    // libFLAC computed over the input.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& s = metadata->data.stream_info;
    FlacStreamInfo& f = self->mFinal;
    f.minBlockSize = s.min_blocksize;
    f.maxBlockSize = s.max_blocksize;
    f.minFrameSize = s.min_framesize;
    f.maxFrameSize = s.max_framesize;
    f.sampleRate = s.sample_rate;
    f.channels = s.channels;
    f.bitsPerSample = s.bits_per_sample;
    f.totalSamples = s.total_samples;
    memcpy(f.md5, s.md5sum, sizeof(f.md5));
    // finish treats a stream that never set this flag as failed.
    self->mHaveFinal = true;
}

// Widens frames × channels interleaved samples into mSamples, which is resized on each call and
// reused between calls. 8-bit input is unsigned and gets centered, so 0 gives -128 and 255 gives
// 127. 16-bit input is little-endian, so bytes 0xFF 0xFF give -1.
void FlacPcmEncoder::convert(const uint8_t* p, size_t frames) {
    const size_t count = frames * static_cast<size_t>(mLayout.channels);
    mSamples.resize(count);
    int32_t* out = mSamples.data();
    switch (mLayout.sample) {
        case PcmLayout::Sample::kUnsigned8:
            for (size_t i = 0; i < count; ++i) out[i] = int32_t(p[i]) - 128;
            break;
        case PcmLayout::Sample::kSigned16:
            for (size_t i = 0; i < count; ++i) out[i] = int16_t(uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
            break;
        default:  // 24-bit packed, sign taken from the top byte
            for (size_t i = 0; i < count; ++i) {
                const uint32_t v = uint32_t(p[3 * i]) | (uint32_t(p[3 * i + 1]) << 8) | (uint32_t(p[3 * i + 2]) << 16);
                // Moving the 24-bit value to the top of the word and back copies bit 23 into the
                // upper bits: bytes 00 00 80 give 0x800000, then 0x80000000, then -8388608.
                out[i] = int32_t(v << 8) >> 8;
            }
            break;
    }
}

status_t FlacPcmEncoder::encode(const uint8_t* data, size_t size) {
    if (mEncoder == nullptr) return NO_INIT;
    const size_t frameBytes = mLayout.frameBytes();
    // Converts and encodes frames whole frames from p. When a process call fails, it returns the
    // sink's error if a write caused the failure.
    auto run = [this](const uint8_t* p, size_t frames) -> status_t {
        if (frames == 0) return OK;
        convert(p, frames);
        if (!FLAC__stream_encoder_process_interleaved(mEncoder, mSamples.data(), static_cast<uint32_t>(frames))) {
            ALOGE("encoding failed: %s", FLAC__stream_encoder_get_resolved_state_string(mEncoder));
            return mWriteError != OK ? mWriteError : UNKNOWN_ERROR;
        }
        return OK;
    };
    // A frame left over from the last call is completed first. With 4-byte frames, 3 carried bytes
    // and 10 new ones, 1 byte completes the carried frame, then 9 bytes give 2 frames and 1 byte
    // is carried. If size cannot complete the frame, all of it is kept and OK is returned.
    if (!mCarry.empty()) {
        const size_t take = std::min(frameBytes - mCarry.size(), size);
        mCarry.insert(mCarry.end(), data, data + take);
        data += take;
        size -= take;
        if (mCarry.size() < frameBytes) return OK;
        const status_t err = run(mCarry.data(), 1);
        // The carry is cleared before the error check, so a frame that failed is not retried on
        // the next call.
        mCarry.clear();
        if (err != OK) return err;
    }
    const size_t frames = size / frameBytes;
    const status_t err = run(data, frames);
    if (err != OK) return err;
    // Input shorter than one frame yields zero frames and is carried in full.
    mCarry.assign(data + frames * frameBytes, data + size);
    return OK;
}

status_t FlacPcmEncoder::finish(FlacStreamInfo* info) {
    if (mEncoder == nullptr) return NO_INIT;
    // A partial frame cannot be encoded, so its bytes are discarded rather than padded.
    if (!mCarry.empty()) {
        ALOGW("%zu bytes of an incomplete sample frame at the end were left out", mCarry.size());
        mCarry.clear();
    }
    // Encodes the block still buffered inside libFLAC through writeCallback, then reports
    // STREAMINFO to metadataCallback.
    const bool ok = FLAC__stream_encoder_finish(mEncoder);
    // Without STREAMINFO the stream's sizes and MD5 are unknown, so this counts as a failure and
    // info is left untouched.
    if (!ok || !mHaveFinal) {
        ALOGE("finishing the stream failed: %s", FLAC__stream_encoder_get_resolved_state_string(mEncoder));
        return mWriteError != OK ? mWriteError : UNKNOWN_ERROR;
    }
    *info = mFinal;
    return mWriteError;
}

}  // namespace android
