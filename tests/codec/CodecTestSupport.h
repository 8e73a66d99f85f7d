#ifndef TESTS_CODEC_CODEC_TEST_SUPPORT_H
#define TESTS_CODEC_CODEC_TEST_SUPPORT_H

// For the codec tests: decoding a file's first audio track to the end, PCM
// as a track, and a track whose samples arrive damaged.

#include <cstring>
#include <string>
#include <vector>

#include <media/stagefright/AudioDecoderSource.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>

namespace codectest {

using namespace android;

// The reference PCM hashes were made on the host; ARM rounds the float
// decoders (MP3, Opus, Vorbis in Matroska) differently, so there only their
// lengths are compared.
#if defined(__arm__)
inline constexpr bool kHostFloatRounding = false;
#else
inline constexpr bool kHostFloatRounding = true;
#endif

inline std::string Path(const std::string& file) { return std::string(ME_TEST_MEDIA_DIR) + "/" + file; }

// The first track whose type starts with `kind` ("audio/", "video/").
inline sp<IMediaSource> FirstTrack(const std::string& file, const char* kind = "audio/") {
    sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(new FileSource(Path(file).c_str()));
    for (size_t i = 0; extractor != nullptr && i < extractor->countTracks(); ++i) {
        const char* mime = nullptr;
        if (extractor->getTrackMetaData(i)->findCString(kKeyMIMEType, &mime) && strncmp(mime, kind, 6) == 0) {
            return extractor->getTrack(i);
        }
    }
    return nullptr;
}

struct Decoded {
    status_t status = NO_INIT;  // what ended the reading: ERROR_END_OF_STREAM when it all decoded
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> pcm;
    std::vector<int64_t> timesUs;  // of each buffer
    std::vector<size_t> offsets;   // frame where each buffer starts
};

// Decodes to the end, or after a seek until `frames` frames are out;
// pictures give only their times.
template <typename Decoder = AudioDecoderSource>
inline Decoded DecodeAll(const sp<IMediaSource>& track, const MediaTrack::ReadOptions* seek = nullptr,
                         size_t frames = SIZE_MAX) {
    Decoded out;
    sp<Decoder> decoder = Decoder::Create(track);
    if (decoder == nullptr || (out.status = decoder->start()) != OK) return out;
    decoder->getFormat()->findInt32(kKeySampleRate, &out.rate);
    decoder->getFormat()->findInt32(kKeyChannelCount, &out.channels);
    MediaBufferBase* buffer;
    while ((out.channels == 0 || out.pcm.size() / out.channels < frames) &&
           (out.status = decoder->read(&buffer, out.timesUs.empty() ? seek : nullptr)) == OK) {
        int64_t t = -1;
        buffer->meta_data().findInt64(kKeyTime, &t);
        out.timesUs.push_back(t);
        if (out.channels > 0) {
            out.offsets.push_back(out.pcm.size() / out.channels);
            const auto* p = reinterpret_cast<const int16_t*>(static_cast<const uint8_t*>(buffer->data()) +
                                                             buffer->range_offset());
            out.pcm.insert(out.pcm.end(), p, p + buffer->range_length() / 2);
        }
        buffer->release();
    }
    decoder->stop();
    return out;
}

// PCM handed out in buffers of an awkward length (not a multiple of 1024);
// with no PCM, a track that is only its format.
class PcmSource : public MediaSource {
public:
    PcmSource(std::vector<int16_t> pcm, int32_t rate, int32_t channels, int32_t bits = 16,
              const char* mime = MEDIA_MIMETYPE_AUDIO_RAW)
        : mPcm(std::move(pcm)), mFormat(new MetaData) {
        mFormat->setCString(kKeyMIMEType, mime);
        mFormat->setInt32(kKeySampleRate, rate);
        mFormat->setInt32(kKeyChannelCount, channels);
        mFormat->setInt32(kKeyBitsPerSample, bits);
        mStep = 1500 * channels;
    }
    status_t start(MetaData*) override { return OK; }
    status_t stop() override { return OK; }
    sp<MetaData> getFormat() override { return mFormat; }
    status_t read(MediaBufferBase** buffer, const ReadOptions*) override {
        if (mAt >= mPcm.size()) return ERROR_END_OF_STREAM;
        const size_t n = std::min(mStep, mPcm.size() - mAt);
        MediaBuffer* b = new MediaBuffer(n * 2);
        b->add_ref();
        memcpy(b->data(), mPcm.data() + mAt, n * 2);
        mAt += n;
        *buffer = b;
        return OK;
    }

private:
    std::vector<int16_t> mPcm;
    sp<MetaData> mFormat;
    size_t mStep = 0, mAt = 0;
};

// Hands out a track's samples, damaging sample number `first` (from 1) and
// every `every`th after it.
class DamagingSource : public MediaSource {
public:
    // kNothingValid: intact, but marked as giving no samples (as an Ogg page
    // that ends the stream before the packet does).
    enum Damage { kFlipBytes, kBadLength, kTruncate, kEmpty, kGarbage, kRefused, kNothingValid };
    DamagingSource(const sp<IMediaSource>& track, Damage damage, int first, int every)
        : mTrack(track), mDamage(damage), mFirst(first), mEvery(every) {}
    status_t start(MetaData* params) override { return mTrack->start(params); }
    status_t stop() override { return mTrack->stop(); }
    sp<MetaData> getFormat() override { return mTrack->getFormat(); }
    status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        const status_t err = mTrack->read(buffer, options);
        if (err != OK || ++mCount < mFirst || (mCount - mFirst) % mEvery != 0) return err;
        ++damaged;
        if (mDamage == kRefused) {  // as a track answers a sample whose units overrun it
            (*buffer)->release();
            *buffer = nullptr;
            return ERROR_MALFORMED;
        }
        if (mDamage == kNothingValid) {
            int32_t valid = 0;
            (*buffer)->meta_data().findInt32(kKeyValidSamples, &valid);
            removedSamples += valid;
            (*buffer)->meta_data().setInt32(kKeyValidSamples, 0);
            return OK;
        }
        uint8_t* p = static_cast<uint8_t*>((*buffer)->data()) + (*buffer)->range_offset();
        const size_t n = (*buffer)->range_length();
        switch (mDamage) {
            case kFlipBytes: for (size_t i = 1; i < n; i += 2) p[i] ^= 0xA5; break;
            case kBadLength: memset(p, 0xFF, std::min<size_t>(n, 4)); break;  // a unit longer than the sample
            case kTruncate: (*buffer)->set_range((*buffer)->range_offset(), n / 3); break;
            case kEmpty: (*buffer)->set_range((*buffer)->range_offset(), 0); break;
            default: for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 151 + mCount); break;
        }
        return OK;
    }
    size_t damaged = 0;
    int64_t removedSamples = 0;

private:
    const sp<IMediaSource> mTrack;
    const Damage mDamage;
    const int mFirst, mEvery;
    int mCount = 0;
};

}  // namespace codectest

#endif
