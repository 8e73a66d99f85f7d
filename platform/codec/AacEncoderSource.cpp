// Wraps a source of 16-bit PCM as a source of AAC access units. Create checks the PCM format,
// builds the AacEncoder and an output format whose esds carries the encoder's configuration, and
// start and stop pass straight through to the PCM source. Each read calls fill, which pulls PCM
// into mHeld, encodes it in whole frames into the mUnits queue, and at end of stream also encodes
// the short remainder and the encoder's finish output. read then hands out the front unit, timed
// by how many units went out before it. Seeking is refused, and start succeeds only once.
#define LOG_TAG "AacEncoderSource"
#include <media/stagefright/AacEncoderSource.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "codec/AacEncoder.h"
#include "media/CodecSpecificData.h"

namespace android {

namespace {

// Used only when Create is given no bit rate, scaled by the channel count.
constexpr int32_t kBitRatePerChannel = 64000;

// The MIME type must be audio/raw, compared without case; a missing encoding or bit depth counts
// as 16-bit, so only a stated other value rejects the format.
bool Is16BitPcm(const MetaData& format) {
    const char* mime = nullptr;
    int32_t encoding = kAudioEncodingPcm16bit, bits = 16;
    format.findInt32(kKeyPcmEncoding, &encoding);
    format.findInt32(kKeyBitsPerSample, &bits);
    return format.findCString(kKeyMIMEType, &mime) && strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_RAW) == 0 &&
           encoding == kAudioEncodingPcm16bit && bits == 16;
}

}  // namespace

sp<AacEncoderSource> AacEncoderSource::Create(const sp<IMediaSource>& pcm, int32_t bitRate) {
    const sp<MetaData> in = pcm != nullptr ? pcm->getFormat() : nullptr;
    int32_t rate = 0, channels = 0;
    if (in == nullptr || !Is16BitPcm(*in) || !in->findInt32(kKeySampleRate, &rate) ||
        !in->findInt32(kKeyChannelCount, &channels)) {
        ALOGE("the encoder takes 16-bit PCM with a rate and channel count");
        return nullptr;
    }
    // A zero or negative bit rate becomes the per-channel default, e.g. 2 channels give 128000.
    if (bitRate <= 0) bitRate = kBitRatePerChannel * channels;
    std::unique_ptr<AacEncoder> encoder = AacEncoder::Create(rate, channels, bitRate);
    if (encoder == nullptr) return nullptr;
    sp<MetaData> format = new MetaData;
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    format->setInt32(kKeySampleRate, rate);
    format->setInt32(kKeyChannelCount, channels);
    format->setInt32(kKeyBitRate, bitRate);
    // The encoder's priming samples, stated so that a reader can trim them.
    format->setInt32(kKeyEncoderDelay, encoder->delay());
    const std::vector<uint8_t>& asc = encoder->config();
    // Audio ISO/IEC 14496-3 (0x40) in an audio stream (5).
    const std::vector<uint8_t> esds = makeEsds(0x40, 0x05, bitRate, bitRate, asc.data(), asc.size());
    format->setData(kKeyESDS, 0, esds.data(), esds.size());
    int64_t durationUs;
    // The duration is copied only when the PCM track states one.
    if (in->findInt64(kKeyDuration, &durationUs)) format->setInt64(kKeyDuration, durationUs);
    // With nothrow, a failed allocation returns null rather than throwing.
    return new (std::nothrow) AacEncoderSource(pcm, std::move(encoder), format);
}

// Rate and channels are read back from the format Create built, which always sets both.
AacEncoderSource::AacEncoderSource(const sp<IMediaSource>& pcm, std::unique_ptr<AacEncoder> encoder,
                                   const sp<MetaData>& format)
    : mPcm(pcm), mEncoder(std::move(encoder)), mFormat(format), mRate([&] {
          int32_t r = 0;
          format->findInt32(kKeySampleRate, &r);
          return r;
      }()),
      mChannels([&] {
          int32_t c = 0;
          format->findInt32(kKeyChannelCount, &c);
          return c;
      }()) {}

AacEncoderSource::~AacEncoderSource() {
    if (mStarted) stop();
}

status_t AacEncoderSource::start(MetaData* params) {
    // Once only: the encoder cannot be taken back to its first frame.
    if (mStarted || mInputDone || mUnitsOut > 0) return INVALID_OPERATION;
    const status_t err = mPcm->start(params);
    if (err == OK) mStarted = true;
    return err;
}

status_t AacEncoderSource::stop() {
    if (!mStarted) return INVALID_OPERATION;
    mStarted = false;
    // Queued units and held samples are dropped, but mUnitsOut is kept, so a later start fails
    // once any unit has been read.
    mUnits.clear();
    mHeld.clear();
    return mPcm->stop();
}

sp<MetaData> AacEncoderSource::getFormat() { return new MetaData(*mFormat); }

status_t AacEncoderSource::read(MediaBufferBase** buffer, const ReadOptions* options) {
    *buffer = nullptr;
    if (!mStarted) return INVALID_OPERATION;
    int64_t seekUs;
    ReadOptions::SeekMode mode;
    // A seek request fails; the encoder only moves forward.
    if (options != nullptr && options->getSeekTo(&seekUs, &mode)) return ERROR_UNSUPPORTED;
    const status_t err = fill();
    if (err != OK) return err;
    const std::vector<uint8_t>& unit = mUnits.front();
    MediaBuffer* out = new (std::nothrow) MediaBuffer(unit.size());
    // A zero-size unit may leave data() null, and that alone is not a failure.
    if (out == nullptr || (out->data() == nullptr && !unit.empty())) {
        if (out != nullptr) out->release();
        return NO_MEMORY;
    }
    // The caller receives this reference and releases the buffer.
    out->add_ref();
    if (!unit.empty()) memcpy(out->data(), unit.data(), unit.size());
    // Each unit holds frameSize samples per channel, so unit n starts at n * frameSize / rate
    // seconds; with 1024 and 44100 Hz, unit 3 gets 3072 * 1000000 / 44100 = 69659 us, rounded
    // toward zero.
    const int64_t frames = mUnitsOut * static_cast<int64_t>(mEncoder->frameSize());
    out->meta_data().setInt64(kKeyTime, Rescale(frames, 1000000, mRate, Rounding::kTowardZero));
    out->meta_data().setInt32(kKeyIsSyncFrame, 1);
    mUnits.pop_front();
    ++mUnitsOut;
    *buffer = out;
    return OK;
}

status_t AacEncoderSource::fill() {
    const size_t frameSize = mEncoder->frameSize();
    // Counted in interleaved values: 1024 per channel in stereo gives 2048.
    const size_t frameSamples = frameSize * mChannels;
    std::vector<std::vector<uint8_t>> units;
    while (mUnits.empty()) {
        if (mInputDone) return ERROR_END_OF_STREAM;
        MediaBufferBase* in = nullptr;
        status_t err = mPcm->read(&in);
        if (err == OK) {
            // The range may start at an odd byte: copied, never loaded as int16_t.
            const uint8_t* pcm = static_cast<const uint8_t*>(in->data()) + in->range_offset();
            // An odd trailing byte of a buffer is left out by the integer division.
            const size_t held = mHeld.size(), count = in->range_length() / sizeof(int16_t);
            mHeld.resize(held + count);
            if (count > 0) memcpy(mHeld.data() + held, pcm, count * sizeof(int16_t));
            in->release();
        } else if (err != ERROR_END_OF_STREAM) {
            return err;
        }
        const bool end = err == ERROR_END_OF_STREAM;
        // Whole frames; at the end also the short last one.
        size_t used = 0;
        // At the end, 2500 values in stereo with 2048 per frame encode 1024 frames, then the
        // remaining 452 as 226 frames.
        while (mHeld.size() - used >= frameSamples || (end && mHeld.size() - used >= size_t(mChannels))) {
            const size_t frames = std::min(frameSamples, mHeld.size() - used) / mChannels;
            err = mEncoder->encode(mHeld.data() + used, frames, &units);
            if (err != OK) return err;
            used += frames * mChannels;
        }
        // Less than a frame stays held for the next PCM buffer.
        mHeld.erase(mHeld.begin(), mHeld.begin() + used);
        if (end) {
            // Anything below one sample per channel is discarded.
            mHeld.clear();
            mInputDone = true;
            // Flushes what the encoder still holds into units.
            err = mEncoder->finish(&units);
            if (err != OK) return err;
        }
        // One input buffer may yield no unit, and then the loop reads again.
        for (auto& u : units) mUnits.push_back(std::move(u));
        units.clear();
    }
    return OK;
}

}  // namespace android
