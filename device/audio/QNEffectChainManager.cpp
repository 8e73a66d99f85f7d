// Mixes a main PCM stream with one auxiliary stream. writeAux converts aux audio through a
// QNAudioFormatConverter to the main stream's rate and channel count as 32-bit samples and appends
// it to a ring. processEffectChain decodes main audio and takes as many aux frames as the ring
// holds. It combines the two with the chain's gains and mixer type, then encodes the result in the
// main format. Both stream descriptions and the chain parameter must be set before either call;
// prepareAux then builds the converter and ring lazily and rebuilds them after any change that
// invalidates them.
#define LOG_TAG "QNEffectChainManager"

#include <effectchain/QNEffectChainManager.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <effectchain/QNAudioFormatConverter.h>
#include <log/log.h>

#include "audio/PcmSamples.h"

namespace {

// setStream accepts only this interleaved layout.
constexpr int kLayoutInterleaved = 1;
// The ring holds ringBlocks blocks of this many frames, so at most kMaxRingBlocks × 1024 frames.
constexpr int64_t kRingBlockFrames = 1024;
constexpr int kMaxRingBlocks = 1024;
constexpr int kMaxGainDb = 60;
constexpr double kDuckGain = 0.25118864315095801;  // -12 dB

double dbToGain(int db) {
    // Gain settings are clamped to ±60 dB before conversion, so 90 counts as 60.
    db = std::max(-kMaxGainDb, std::min(kMaxGainDb, db));
    return std::pow(10.0, db / 20.0);
}

// main[i] = mix(main[i], aux[i]), saturated; one mixer per loop, so the
// loop vectorises.
template <class Mix>
void mixLoop(int32_t* main, const int32_t* aux, size_t n, Mix mix) {
    // roundToS32 rounds and saturates each mixed value, so loud sums clip instead of wrapping.
    for (size_t i = 0; i < n; ++i) main[i] = qnaudio::roundToS32(mix(double(main[i]), double(aux[i])));
}

}  // namespace

// Nothing is set and the ring is empty, so ready() is false and the processing calls fail until
// all three settings arrive.
QNEffectChainManager::QNEffectChainManager()
    : mChain{}, mChainSet(false), mAuxReady(false), mRingFrames(0), mRingRead(0), mRingCount(0) {}

QNEffectChainManager::~QNEffectChainManager() { ALOGV("~QNEffectChainManager"); }

int QNEffectChainManager::deinit() {
    ALOGV("deinit");
    mMain = Stream();
    mAux = Stream();
    mChain = KVUMixerChainParam{};
    mChainSet = false;
    // Dropping the converter and ring means the next prepareAux, after new settings, builds both
    // from scratch.
    mAuxConverter.reset();
    mAuxReady = false;
    mRing.clear();
    mRing.shrink_to_fit();
    mRingFrames = mRingRead = mRingCount = 0;
    return 0;
}

int QNEffectChainManager::setStream(Stream* stream, int format, int sampleRate, int layout, int channels) {
    // Rejects unknown formats, non-positive rates, layouts other than interleaved, and channel
    // counts outside 1 to 8. A rejected call leaves the stream as it was.
    if (qnaudio::bytesPerSample(format) == 0 || sampleRate <= 0 || layout != kLayoutInterleaved || channels < 1 ||
        channels > 8) {
        return kBadValue;
    }
    *stream = Stream{format, sampleRate, channels, true};
    mAuxReady = false;  // the aux path and the ring follow both formats
    return 0;
}

int QNEffectChainManager::setParamAudioInfo(int format, int sampleRate, int layout, int channels) {
    ALOGV("setParamAudioInfo format=%d rate=%d layout=%d channels=%d", format, sampleRate, layout, channels);
    return setStream(&mMain, format, sampleRate, layout, channels);
}

int QNEffectChainManager::setParamAuxInfo(int format, int sampleRate, int layout, int channels) {
    ALOGV("setParamAuxInfo format=%d rate=%d layout=%d channels=%d", format, sampleRate, layout, channels);
    return setStream(&mAux, format, sampleRate, layout, channels);
}

int QNEffectChainManager::setParamChainType(int chainType, void* param) {
    if (param == nullptr) return kBadValue;
    KVUMixerChainParam p;
    // The opaque parameter is read as exactly one KVUMixerChainParam by byte copy, so the caller
    // must pass at least that many bytes.
    memcpy(&p, param, sizeof(p));
    ALOGV("setParamChainType type=%d aux=%d gains=%d,%d,%d ring=%d mixer=%d", chainType, p.auxInputs, p.mainGainDb,
          p.auxGainDb, p.outGainDb, p.ringBlocks, p.mixerType);
    // Only the mixer chain is accepted, with exactly one aux input, 1 to kMaxRingBlocks ring
    // blocks and a mixer type in the defined range.
    if (chainType != KVU_EFFECTCHAIN_TYPE_MIXER || p.auxInputs != 1 || p.ringBlocks < 1 ||
        p.ringBlocks > kMaxRingBlocks || p.mixerType < KVU_MIXER_MAIN_ONLY || p.mixerType > KVU_MIXER_DUCK) {
        return kBadValue;
    }
    // Only the first chain or a new ring size forces the ring and converter to be rebuilt. Gain or
    // mixer changes apply from the next processEffectChain call, with buffered aux kept.
    if (!mChainSet || p.ringBlocks != mChain.ringBlocks) mAuxReady = false;
    mChain = p;
    mChainSet = true;
    return 0;
}

// All three settings are needed because the converter and ring depend on both streams and on the
// ring size.
bool QNEffectChainManager::ready() const { return mMain.set && mAux.set && mChainSet; }

int QNEffectChainManager::prepareAux() {
    if (!ready()) return kInvalidOperation;
    // Already built for the current settings, so repeated calls are cheap.
    if (mAuxReady) return 0;
    std::unique_ptr<QNAudioFormatConverter> conv(new (std::nothrow) QNAudioFormatConverter);
    if (!conv) return kNoMemory;
    int err = conv->initAFC(mAux.format, mAux.sampleRate, QNAFC_QUALITY_HIGH, mAux.channels);
    QNAFCParam param{};
    param.format = qnaudio::kFormatS32;
    param.sampleRate = mMain.sampleRate;
    param.channels = mMain.channels;
    // Each setParamAFC call applies only its kind, so one is made per aspect. Once one fails, the
    // rest are skipped and its error is returned.
    for (int kind : {QNAFC_PARAM_CHANNELS, QNAFC_PARAM_SAMPLE_RATE, QNAFC_PARAM_FORMAT}) {
        param.kind = kind;
        if (err == 0) err = conv->setParamAFC(&param);
    }
    if (err != 0) return err;  // e.g. aux of 3 channels into stereo
    try {
        // The ring is sized in frames, then in samples at the main channel count: 4 blocks in
        // stereo give 4096 frames of 8192 zeroed samples.
        mRingFrames = int64_t{mChain.ringBlocks} * kRingBlockFrames;
        mRing.assign(static_cast<size_t>(mRingFrames * mMain.channels), 0);
    } catch (const std::bad_alloc&) {
        mRingFrames = 0;
        return kNoMemory;
    }
    // Rebuilding discards any buffered aux.
    mRingRead = mRingCount = 0;
    // The converter is swapped in only after the ring exists, so a failure leaves mAuxReady false
    // and the next call retries.
    mAuxConverter = std::move(conv);
    mAuxReady = true;
    return 0;
}

// Zero while the aux path is not built.
int64_t QNEffectChainManager::bufferedAuxFrames() const { return mAuxReady ? mRingCount : 0; }

void QNEffectChainManager::dropOldest(int64_t frames) {
    // Never drops more than is held, and the read index wraps modulo the ring size.
    frames = std::min(frames, mRingCount);
    mRingRead = (mRingRead + frames) % mRingFrames;
    mRingCount -= frames;
}

int64_t QNEffectChainManager::takeAux(int32_t* dst, int64_t frames) {
    const int64_t n = std::min(frames, mRingCount);
    const size_t ch = static_cast<size_t>(mMain.channels);
    // The copy is split where the ring wraps. With 4096 ring frames, read at 4000 and 200 wanted,
    // 96 frames come from the end and 104 from the start.
    const int64_t first = std::min(n, mRingFrames - mRingRead);
    memcpy(dst, mRing.data() + mRingRead * ch, static_cast<size_t>(first) * ch * sizeof(int32_t));
    memcpy(dst + first * ch, mRing.data(), static_cast<size_t>(n - first) * ch * sizeof(int32_t));
    // Taken frames are consumed, so each aux frame is mixed once.
    dropOldest(n);
    return n;
}

int QNEffectChainManager::writeAux(unsigned char* buffer, int size, bool overwrite) {
    // Builds the converter and ring on first use, so aux written before all settings are known
    // fails with kInvalidOperation.
    const int err = prepareAux();
    if (err != 0) return err;
    if (buffer == nullptr || size < 0) return kBadValue;
    // A zero size returns at once, without flushing the converter.
    if (size == 0) return 0;
    const size_t ch = static_cast<size_t>(mMain.channels);
    const int64_t maxBytes = mAuxConverter->maxOutputBytes(size);
    // The converter's worst-case output for this input, in ring frames, is reserved instead of the
    // actual output, so the write can never run past the free space.
    const int64_t worst = maxBytes / static_cast<int64_t>(ch * sizeof(int32_t));
    // Input whose worst case exceeds the whole ring can never fit and is refused.
    if (worst > mRingFrames) return kBadValue;
    const int64_t room = mRingFrames - mRingCount;
    if (worst > room) {
        if (!overwrite) return KVU_EFFECTCHAIN_RING_FULL;
        // With overwrite, just enough of the oldest buffered frames are dropped to make room.
        // Without it, the call fails and nothing is converted.
        dropOldest(worst - room);
    }
    try {
        if (mAuxScratch.size() < static_cast<size_t>(maxBytes)) mAuxScratch.resize(static_cast<size_t>(maxBytes));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // The converter writes 32-bit interleaved samples at the main rate and channel count into the
    // scratch bytes.
    const int made = mAuxConverter->processAFC(buffer, mAuxScratch.data(), size);
    // Converter errors are passed through unchanged.
    if (made < 0) return made;
    const int64_t frames = made / static_cast<int64_t>(ch * sizeof(int32_t));
    // The write position is just past the newest frame, wrapping like the read position.
    int64_t write = (mRingRead + mRingCount) % mRingFrames;
    const int64_t first = std::min(frames, mRingFrames - write);
    memcpy(mRing.data() + write * ch, mAuxScratch.data(), static_cast<size_t>(first) * ch * sizeof(int32_t));
    // Any part past the ring end goes to its start. The scratch is bytes, so the source offset is
    // first frames times the frame size in bytes.
    memcpy(mRing.data(), mAuxScratch.data() + first * ch * sizeof(int32_t),
           static_cast<size_t>(frames - first) * ch * sizeof(int32_t));
    mRingCount += frames;
    // The whole input size is reported as taken, even when the resampler held some of it back.
    return size;
}

int QNEffectChainManager::processEffectChain(void* in, void* out, int size) {
    const int err = prepareAux();
    if (err != 0) return err;
    if (in == nullptr || out == nullptr || size < 0) return kBadValue;
    const size_t ch = static_cast<size_t>(mMain.channels);
    const int frameBytes = qnaudio::bytesPerSample(mMain.format) * mMain.channels;
    // A trailing partial frame is neither mixed nor written, and the return value counts only
    // whole frames.
    const int64_t frames = size / frameBytes;
    const size_t samples = static_cast<size_t>(frames) * ch;
    try {
        if (mMainScratch.size() < samples) mMainScratch.resize(samples);
        if (mAuxMix.size() < samples) mAuxMix.resize(samples);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    qnaudio::decodeSamples(static_cast<const uint8_t*>(in), mMain.format, samples, mMainScratch.data());
    // Aux frames missing from the ring are filled with zeros, so the main stream never waits for
    // aux.
    const size_t withAux = static_cast<size_t>(takeAux(mAuxMix.data(), frames)) * ch;
    std::fill(mAuxMix.begin() + withAux, mAuxMix.begin() + samples, 0);

    // Gains from 32-bit steps in to 32-bit steps out, the output's included.
    const double gOut = dbToGain(mChain.outGainDb);
    const double gMain = dbToGain(mChain.mainGainDb) * gOut, gAux = dbToGain(mChain.auxGainDb) * gOut;
    // Average halves each gain, and duck lowers the main gain by kDuckGain.
    const double gHalfMain = gMain * 0.5, gHalfAux = gAux * 0.5, gDucked = gMain * kDuckGain;
    int32_t* m = mMainScratch.data();
    const int32_t* a = mAuxMix.data();
    // Where the aux ran out its samples are zeros, so only mixers that
    // treat "no aux" apart from a silent one look at withAux.
    const auto mainOnly = [=](double x, double) { return x * gMain; };
    // AUX_OVER_MAIN replaces main with aux only where aux arrived, and DUCK lowers main only
    // there; past withAux both fall back to main alone. Other in-range types sum main and aux with
    // their own gains.
    switch (mChain.mixerType) {
        case KVU_MIXER_MAIN_ONLY: mixLoop(m, a, samples, mainOnly); break;
        case KVU_MIXER_AUX_ONLY: mixLoop(m, a, samples, [=](double, double y) { return y * gAux; }); break;
        case KVU_MIXER_AVERAGE:
            mixLoop(m, a, samples, [=](double x, double y) { return x * gHalfMain + y * gHalfAux; });
            break;
        case KVU_MIXER_AUX_OVER_MAIN:
            mixLoop(m, a, withAux, [=](double, double y) { return y * gAux; });
            mixLoop(m + withAux, a + withAux, samples - withAux, mainOnly);
            break;
        case KVU_MIXER_DUCK:
            mixLoop(m, a, withAux, [=](double x, double y) { return x * gDucked + y * gAux; });
            mixLoop(m + withAux, a + withAux, samples - withAux, mainOnly);
            break;
        default: mixLoop(m, a, samples, [=](double x, double y) { return x * gMain + y * gAux; }); break;
    }
    // The mix is encoded back in the main stream's format, with rounding and saturation.
    qnaudio::encodeSamples(m, mMain.format, samples, static_cast<uint8_t*>(out));
    return static_cast<int>(frames * frameBytes);
}

unsigned char* QNEffectChainManager::allocateBuff(unsigned char* buffer, int bytes, int blocks,
                                                  KVU_EFFECTCHAIN_SPEED_RATE speed) {
    // Only normal speed is supported, and the size must be positive.
    if (bytes <= 0 || speed != KVU_EFFECTCHAIN_SPEED_RATE_NORMAL) return nullptr;
    // A block count below 1 counts as 1: 4096 bytes with 0 blocks asks for 4096 bytes.
    const int64_t total = int64_t{bytes} * std::max(1, blocks);
    // Requests above INT32_MAX are refused. Otherwise realloc grows buffer, which stays valid if
    // realloc fails.
    if (total > INT32_MAX) return nullptr;
    return static_cast<unsigned char*>(realloc(buffer, static_cast<size_t>(total)));
}
