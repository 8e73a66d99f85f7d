// Converts interleaved PCM from an input description to an output description. processAFC decodes
// input bytes to 32-bit samples in mWork and remaps channels. It then either encodes them straight
// out or passes them through a soxr resampler into mPending, from which emitPending encodes at
// most a per-call allowance. initAFC must come first; each setParamAFC call then changes one
// output aspect and discards the resampler and held audio, which are rebuilt lazily by the next
// call that resamples. A flush call drains the resampler and marks the stream ended, so the next
// data call starts a fresh stream.
#define LOG_TAG "QNAudioFormatConverter"

#include <effectchain/QNAudioFormatConverter.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include <log/log.h>
#include <soxr.h>

#include "audio/PcmSamples.h"

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 768000;
// Output allowance per call beyond the exact ratio, so held-back audio drains.
constexpr int64_t kSlackFrames = 64;

// A description is valid only with a known format, a rate from 1 Hz up to kMaxSampleRate, and 1 to
// kMaxChannels channels.
bool validDescription(int format, int rate, int channels) {
    return qnaudio::bytesPerSample(format) > 0 && rate > 0 && rate <= kMaxSampleRate && channels >= 1 &&
           channels <= kMaxChannels;
}

// Any quality code other than very high or quick, including unknown ones, selects the high recipe.
unsigned long soxrRecipe(int quality) {
    switch (quality) {
        case QNAFC_QUALITY_VERY_HIGH: return SOXR_VHQ;
        case QNAFC_QUALITY_QUICK: return SOXR_QQ;
        default: return SOXR_HQ;
    }
}

}  // namespace

// Descriptions start zeroed and nothing is initialised. Until initAFC succeeds, processAFC and
// setParamAFC refuse work and the size queries report 0 or -1.
QNAudioFormatConverter::QNAudioFormatConverter()
    : mInitialised(false), mQuality(QNAFC_QUALITY_HIGH), mResampler(nullptr), mResamplerReady(false), mFlushed(false), mPendingStart(0), mPendingEnd(0) {}

QNAudioFormatConverter::~QNAudioFormatConverter() {
    ALOGV("~QNAudioFormatConverter");
    // Frees the soxr instance; the vectors free themselves.
    releaseResampler();
}

int QNAudioFormatConverter::getVersionAFC() const { return 1; }

int QNAudioFormatConverter::initAFC(int format, int sampleRate, int quality, int channels) {
    ALOGV("initAFC format=%d rate=%d quality=%d channels=%d", format, sampleRate, quality, channels);
    // The old resampler was built for the old rates and channels, so it and any held frames are
    // dropped before validating. A failed call therefore also leaves the converter uninitialised.
    releaseResampler();
    mPendingStart = mPendingEnd = 0;
    if (!validDescription(format, sampleRate, channels)) {
        mInitialised = false;
        return kBadValue;
    }
    mIn = {format, sampleRate, channels};
    // Output starts equal to input, so with no setParamAFC calls processAFC only re-encodes the
    // same format.
    mOut = mIn;
    // The quality is stored unchecked; soxrRecipe maps unknown codes to the high recipe.
    mQuality = quality;
    mInitialised = true;
    return 0;
}

int QNAudioFormatConverter::setParamAFC(const QNAFCParam* param) {
    if (param == nullptr) return kBadValue;
    ALOGV("setParamAFC kind=%d format=%d rate=%d channels=%d", param->kind, param->format, param->sampleRate,
          param->channels);
    if (!mInitialised) return kInvalidOperation;
    switch (param->kind) {
        case QNAFC_PARAM_CHANNELS:
            // The new channel count is checked against the input count, because remapping runs
            // from the input channels. Input 2 accepts 1 or 2, while input 4 accepts only 4.
            if (!qnaudio::canRemap(mIn.channels, param->channels) || param->channels > kMaxChannels) return kBadValue;
            mOut.channels = param->channels;
            break;
        case QNAFC_PARAM_SAMPLE_RATE:
            if (param->sampleRate <= 0 || param->sampleRate > kMaxSampleRate) return kBadValue;
            mOut.sampleRate = param->sampleRate;
            break;
        case QNAFC_PARAM_FORMAT:
            if (qnaudio::bytesPerSample(param->format) == 0) return kBadValue;
            mOut.format = param->format;
            break;
        default:
            // An unknown kind, like a failed check, leaves the output description and the
            // resampler untouched.
            return kBadValue;
    }
    // The resampler follows the output rate and channel count: build it anew.
    releaseResampler();
    // Held frames were made for the old output description, so they are discarded with the
    // resampler.
    mPendingStart = mPendingEnd = 0;
    return 0;
}

int QNAudioFormatConverter::deinitAFC() {
    ALOGV("deinitAFC");
    releaseResampler();
    mPending.clear();
    // shrink_to_fit returns the buffers' memory, not just their contents. After this, only initAFC
    // makes the converter usable again.
    mPending.shrink_to_fit();
    mPendingEnd = 0;
    mWork.clear();
    mWork.shrink_to_fit();
    mPendingStart = 0;
    mInitialised = false;
    return 0;
}

int QNAudioFormatConverter::inputFrameBytes() const {
    return mInitialised ? qnaudio::bytesPerSample(mIn.format) * mIn.channels : 0;
}

int QNAudioFormatConverter::outputFrameBytes() const {
    return mInitialised ? qnaudio::bytesPerSample(mOut.format) * mOut.channels : 0;
}

int64_t QNAudioFormatConverter::maxOutputFrames(int64_t inFrames) const {
    // Equal rates give one output frame per input frame, plus the same slack as resampling.
    if (mIn.sampleRate == mOut.sampleRate) return inFrames + kSlackFrames;
    // Rounds the rate ratio up and adds the slack. 100 frames from 44100 to 48000 Hz give (4800000
    // + 44099) / 44100 = 109, plus 64 is 173 frames.
    return (inFrames * mOut.sampleRate + mIn.sampleRate - 1) / mIn.sampleRate + kSlackFrames;
}

int64_t QNAudioFormatConverter::maxOutputBytes(int size) const {
    if (!mInitialised || size < 0) return -1;
    // The division drops a trailing partial frame: 10 bytes of stereo 16-bit (4-byte frames) count
    // as 2 frames.
    return maxOutputFrames(size / inputFrameBytes()) * outputFrameBytes();
}

unsigned char* QNAudioFormatConverter::allocateBuffAFC(unsigned char* buffer, int size, float margin) {
    const int64_t need = maxOutputBytes(size);
    if (need < 0) return nullptr;
    // Margins of 1 or less, or NaN, give a factor of 1.
    const double factor = margin > 1.0f ? margin : 1.0;
    const double bytes = static_cast<double>(need) * factor;
    // Requests above INT32_MAX bytes are refused before realloc, leaving the caller's buffer as it
    // was.
    if (bytes > static_cast<double>(INT32_MAX)) return nullptr;
    return static_cast<unsigned char*>(realloc(buffer, static_cast<size_t>(bytes) + 1));
}

bool QNAudioFormatConverter::prepareResampler() {
    // The resampler is built once and reused until releaseResampler, so later calls only check the
    // flag.
    if (mResamplerReady) return true;
    soxr_error_t error = nullptr;
    // Interleaved 32-bit integers on both sides match mWork and mPending, so no conversion is
    // needed around soxr_process.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(soxrRecipe(mQuality), 0);
    // The channel count is the output's because channel remapping happens before resampling.
    soxr_t s = soxr_create(mIn.sampleRate, mOut.sampleRate, mOut.channels, &error, &io, &quality, nullptr);
    // A failure leaves mResampler null and mResamplerReady false, so the next processAFC tries
    // again; processAFC reports it as kNoMemory.
    if (error != nullptr || s == nullptr) {
        ALOGE("resampler not created: %s", error ? error : "?");
        return false;
    }
    mResampler = s;
    mResamplerReady = true;
    return true;
}

void QNAudioFormatConverter::releaseResampler() {
    if (mResampler != nullptr) soxr_delete(static_cast<soxr_t>(mResampler));
    mResampler = nullptr;
    mResamplerReady = false;
    // A new resampler has seen no stream, so the end-of-stream mark goes too.
    mFlushed = false;
}

int64_t QNAudioFormatConverter::emitPending(unsigned char* out, int64_t maxFrames) {
    const size_t channels = static_cast<size_t>(mOut.channels);
    // mPendingStart counts frames but mPendingEnd counts samples, so the start is scaled by the
    // channel count. With 2 channels, end 20 and start 3 leave (20 − 6) / 2 = 7 frames.
    const int64_t held = static_cast<int64_t>((mPendingEnd - mPendingStart * channels) / channels);
    const int64_t n = std::min(held, maxFrames);
    qnaudio::encodeSamples(mPending.data() + mPendingStart * channels, mOut.format, static_cast<size_t>(n) * channels,
                           out);
    mPendingStart += static_cast<size_t>(n);
    // Once everything is handed out, both indices go back to 0, so the next resampler output is
    // written from the front of mPending.
    if (mPendingStart * channels == mPendingEnd) mPendingStart = mPendingEnd = 0;
    // The result is in output bytes. With 7 frames held, maxFrames 5 and 4-byte frames, it writes
    // 20 bytes and keeps 2 frames.
    return n * outputFrameBytes();
}

int QNAudioFormatConverter::processAFC(unsigned char* in, unsigned char* out, int size) {
    if (!mInitialised) return kInvalidOperation;
    if (size < 0 || out == nullptr) return kBadValue;
    // A null input or a zero size is the end-of-stream flush, with no input frames.
    const bool flush = in == nullptr || size == 0;
    const int64_t inFrames = flush ? 0 : size / inputFrameBytes();
    // The allowance caps what one call emits, matching maxOutputBytes, so out never receives more
    // than the caller sized it for.
    const int64_t allowance = maxOutputFrames(inFrames);
    const bool resample = mIn.sampleRate != mOut.sampleRate;

    try {
        // Sized by the larger channel count, because the mono-to-stereo remap writes twice the
        // decoded samples into the same buffer.
        const size_t workSamples = static_cast<size_t>(inFrames) * std::max(mIn.channels, mOut.channels);
        if (mWork.size() < workSamples) mWork.resize(workSamples);
        if (inFrames > 0) {
            qnaudio::decodeSamples(in, mIn.format, static_cast<size_t>(inFrames) * mIn.channels, mWork.data());
            // remapChannels allows in-place work: it goes backwards for up-mix and forwards for
            // down-mix.
            qnaudio::remapChannels(mWork.data(), mIn.channels, mWork.data(), mOut.channels,
                                   static_cast<size_t>(inFrames));
        }
        if (!resample) {
            // Nothing is held back: the frames go straight out.
            if (mPendingEnd != 0) return static_cast<int>(emitPending(out, allowance));
            // With equal rates the frames go out one for one, encoded directly from mWork.
            qnaudio::encodeSamples(mWork.data(), mOut.format, static_cast<size_t>(inFrames) * mOut.channels, out);
            return static_cast<int>(inFrames * outputFrameBytes());
        }
        if (!prepareResampler()) return kNoMemory;
        soxr_t s = static_cast<soxr_t>(mResampler);
        if (mFlushed && !flush) soxr_clear(s);  // a new stream after the end of the last
        // Remembering the flush makes the first data call after it clear the resampler, while
        // repeated flush calls keep the mark.
        mFlushed = flush;
        const size_t channels = static_cast<size_t>(mOut.channels);
        const int32_t* src = mWork.data();
        size_t left = static_cast<size_t>(inFrames);
        // Run the resampler until it has taken all the input (or all it holds, when flushing).
        for (int guard = 0; guard < 1 << 20; ++guard) {
            // Each pass offers the allowance plus 256 frames of room after the held frames.
            // mPending grows when needed and never shrinks here.
            const size_t room = static_cast<size_t>(allowance) + 256;
            const size_t base = mPendingEnd;
            if (mPending.size() < base + room * channels) mPending.resize(base + room * channels);
            size_t used = 0, made = 0;
            // used and made are counted in frames. A null input tells soxr the stream has ended
            // and asks it to output what it still holds.
            soxr_error_t error = soxr_process(s, flush ? nullptr : src, left, &used, mPending.data() + base, room, &made);
            // Frames made before an error are still counted as held.
            mPendingEnd = base + made * channels;
            if (error != nullptr) {
                ALOGE("resampler failed: %s", error);
                return kBadValue;
            }
            src += used * channels;
            left -= used;
            // Flushing stops when soxr fills less than the room offered, meaning it has nothing
            // more. Otherwise the loop stops once every input frame is consumed.
            if (flush ? made < room : (left == 0)) break;
            // No frame taken and none made means no progress, so the loop stops; the guard also
            // caps the number of passes.
            if (used == 0 && made == 0) break;
        }
        // At most the allowance goes out, and the rest stays in mPending for later calls.
        return static_cast<int>(emitPending(out, allowance));
    } catch (const std::bad_alloc&) {
        // Growing mWork or mPending can throw; the failure becomes kNoMemory.
        return kNoMemory;
    }
}
