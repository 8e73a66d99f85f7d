/*
 * Turns one audio track of a file into interleaved PCM chunks for the mixer. openPcmReader checks
 * the track, then picks a reader: StoredPcm when the track is already raw PCM, read sample by
 * sample through the extractor wrapper, or DecodedPcm when the platform decoder accepts the
 * track's MIME type. Both readers gather samples into chunks of at least kChunkFrames frames,
 * stamp each chunk with the time of its first sample, and record in the inherited coverage which
 * times were seen, which were reached and where reading failed. Both check the layout when they
 * are built, so a file that cannot be mixed raises an input error before any reading.
 */
#include "MixPcm.h"

#include <media/stagefright/AudioDecoderSource.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "JobError.h"
#include "Input.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Stored samples (4 KiB of WAV) and decoded audio (a codec frame) come in
// short runs: chunks of several, so that the queues, the mixer and the
// writer see a few per second, not hundreds.
constexpr size_t kChunkFrames = 32768;

// A track the caller names (non-negative) is returned unchecked; openPcmReader then checks its
// range and that it is audio.
size_t firstAudioTrack(const Input& in, long track) {
    if (track >= 0) return static_cast<size_t>(track);
    for (size_t i = 0; i < in.trackCount(); ++i) {
        if (Input::isAudio(in.trackFormat(i))) return i;
    }
    inputError(in.path() + ": no audio track");
}

// Rates a recording or a background may have; far outside, conversion
// between them is meaningless and its buffers grow with the ratio.
constexpr int32_t kMinRate = 1000, kMaxRate = 384000;

void checkLayout(const std::string& path, const PcmLayout& l, int maxChannels) {
    // Only maxChannels == 2 gets the shorter "mono or stereo" message.
    if (l.channels < 1 || l.channels > maxChannels || (l.bits != 16 && l.bits != 24 && l.bits != 8)) {
        inputError(path + (maxChannels == 2 ? ": audio must be mono or stereo, 8, 16 or 24 bit"
                                            : ": audio must have 1 to " + std::to_string(maxChannels) +
                                                  " channels of 8, 16 or 24 bits"));
    }
    if (l.rate < kMinRate || l.rate > kMaxRate) {
        inputError(path + ": a sample rate of " + std::to_string(l.rate) + " Hz cannot be mixed (" +
                   std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz can)");
    }
}

// PCM as the file stores it, through the extractor wrapper.
class StoredPcm : public PcmReader {
public:
    StoredPcm(std::unique_ptr<Input> in, size_t track, int maxChannels) : mIn(std::move(in)), mTrack(track) {
        // Keys missing from the format leave the PcmLayout defaults (0 channels, 0 Hz), which
        // checkLayout rejects.
        mFormat = mIn->trackFormat(track);
        mFormat->findInt32("channel-count", &mLayout.channels);
        mFormat->findInt32("sample-rate", &mLayout.rate);
        mFormat->findInt32("bits-per-sample", &mLayout.bits);
        checkLayout(mIn->path(), mLayout, maxChannels);
        mDurationUs = mIn->durationUs();
        mIn->wrapper().selectTrack(track);
    }

    bool next(PcmChunk* chunk) override {
        QNMediaExtractorWrapper& w = mIn->wrapper();
        chunk->bytes.clear();
        // Whole samples are appended until at least `want` bytes are gathered, so a chunk can
        // exceed it by up to one sample; for 16-bit stereo, frameBytes is 4, want is 131072 bytes,
        // and 4 KiB samples give 32 per chunk.
        const size_t want = kChunkFrames * mLayout.frameBytes();
        while (!mEnded && chunk->bytes.size() < want) {
            int64_t timeUs = 0;
            // No sample time means the track has ended; end() then records the expected duration,
            // so a track that stops short shows up as damage.
            if (w.getSampleTime(&timeUs) != OK) {
                end();
                break;
            }
            mCoverage.saw(mTrack, timeUs);
            sp<ABuffer> buffer;
            const status_t err = w.readSampleData(&buffer);
            if (err != OK) {
                mCoverage.fail(timeUs, describeStatus(err));
                end();
                break;
            }
            // The reached time comes from the sample's byte size, since stored PCM has no
            // per-sample duration.
            mCoverage.reached(mTrack, timeUs + mLayout.durationUs(buffer->size()));
            if (chunk->bytes.empty()) chunk->timeUs = timeUs;
            chunk->bytes.insert(chunk->bytes.end(), buffer->data(), buffer->data() + buffer->size());
            // A failed advance ends reading after this sample; the chunk gathered so far is still
            // returned.
            mEnded = w.advance() != OK;
        }
        // False only when nothing was gathered, so a short final chunk is delivered and the call
        // after it returns false.
        return !chunk->bytes.empty();
    }

    void seek(int64_t timeUs) override {
        // SEEK_PREVIOUS_SYNC lands on the sample holding timeUs; a failed seek leaves the reader
        // ended.
        mEnded = mIn->wrapper().seekTo(timeUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) != OK;
    }

private:
    bool end() {
        // The expectation is recorded once, on the first end, and only when the input states a
        // duration.
        if (!mEnded && mDurationUs > 0) mCoverage.expectReach(mTrack, mDurationUs);
        mEnded = true;
        return false;
    }

    std::unique_ptr<Input> mIn;
    const size_t mTrack;
    bool mEnded = false;
};

// Compressed audio through the platform's decoder; a damaged sample is
// silence there, a read that fails ends the audio as damage.
class DecodedPcm : public PcmReader {
public:
    DecodedPcm(const std::string& path, size_t track, int64_t durationUs, int maxChannels) : mTrack(track) {
        // The file is opened again through its own extractor; the caller's Input only chose and
        // checked the track.
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(new FileSource(path.c_str()));
        if (extractor != nullptr && track < extractor->countTracks()) {
            mDecoder = AudioDecoderSource::Create(extractor->getTrack(track));
        }
        if (mDecoder == nullptr) inputError(path + ": track " + std::to_string(track) + " cannot be decoded");
        const status_t err = mDecoder->start();
        if (err != OK) inputError(path + ": " + describeStatus(err));
        // Set only after a successful start, so the destructor stops only a decoder that was
        // started.
        mStarted = true;
        const sp<MetaData> format = mDecoder->getFormat();
        format->findInt32(kKeySampleRate, &mLayout.rate);
        format->findInt32(kKeyChannelCount, &mLayout.channels);
        // Decoded output is taken as 16-bit PCM, and the format built below says the same.
        mLayout.bits = 16;
        if (maxChannels == 2 && mLayout.channels > 2) inputError(path + ": more than two channels cannot be mixed");
        checkLayout(path, mLayout, maxChannels);
        mDecoded = true;
        mDurationUs = durationUs;
        mFormat = new AMessage;
        mFormat->setString("mime", MEDIA_MIMETYPE_AUDIO_RAW);
        mFormat->setInt32("sample-rate", mLayout.rate);
        mFormat->setInt32("channel-count", mLayout.channels);
        mFormat->setInt32("bits-per-sample", 16);
        mFormat->setInt32("pcm-encoding", kAudioEncodingPcm16bit);
        if (durationUs > 0) mFormat->setInt64("durationUs", durationUs);
    }
    ~DecodedPcm() override {
        if (mStarted) mDecoder->stop();
    }

    bool next(PcmChunk* chunk) override {
        chunk->bytes.clear();
        const size_t want = kChunkFrames * mLayout.frameBytes();
        while (!mEnded && chunk->bytes.size() < want) {
            MediaBufferBase* buffer = nullptr;
            // A pending seek goes with the first read after seek() and is then cleared, so later
            // reads continue in order.
            const status_t err = mDecoder->read(&buffer, mSeeking ? &mSeek : nullptr);
            mSeeking = false;
            mSeek.clearSeekTo();
            if (err != OK) {
                // End of stream is not damage; any other error is noted at the end of the last
                // buffer read. Either way the stated duration is expected, so a decoder that stops
                // early leaves a gap.
                if (err != ERROR_END_OF_STREAM) mCoverage.fail(mNextUs, describeStatus(err));
                if (mDurationUs > 0) mCoverage.expectReach(mTrack, mDurationUs);
                mEnded = true;
                break;
            }
            // A buffer without kKeyTime is placed right after the previous one; for example 4096
            // bytes of 16-bit stereo at 44100 Hz is 1024 frames, about 23220 µs.
            int64_t timeUs = mNextUs;
            buffer->meta_data().findInt64(kKeyTime, &timeUs);
            if (chunk->bytes.empty()) chunk->timeUs = timeUs;
            mCoverage.saw(mTrack, timeUs);
            // Only the buffer's valid range, range_length bytes from range_offset, is copied.
            const uint8_t* data = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
            chunk->bytes.insert(chunk->bytes.end(), data, data + buffer->range_length());
            mNextUs = timeUs + mLayout.durationUs(buffer->range_length());
            mCoverage.reached(mTrack, mNextUs);
            buffer->release();
        }
        return !chunk->bytes.empty();
    }

    void seek(int64_t timeUs) override {
        // SEEK_CLOSEST starts decoding at timeUs itself; mNextUs restarts there for buffers that
        // carry no time, and mEnded is cleared so reading can resume after the end.
        mSeek.setSeekTo(timeUs, MediaSource::ReadOptions::SEEK_CLOSEST);
        mSeeking = true;
        mNextUs = timeUs;
        mEnded = false;
    }

private:
    const size_t mTrack;
    sp<AudioDecoderSource> mDecoder;
    MediaSource::ReadOptions mSeek;
    bool mSeeking = false;
    bool mStarted = false;
    bool mEnded = false;
    int64_t mNextUs = 0;
};

}  // namespace

std::unique_ptr<PcmReader> openPcmReader(const std::string& path, long track, int maxChannels) {
    // Stored PCM keeps this Input for its reads; for decoded audio it is used only to choose the
    // track and read its duration.
    std::unique_ptr<Input> in(new Input(path));
    const size_t index = firstAudioTrack(*in, track);
    if (index >= in->trackCount() || !Input::isAudio(in->trackFormat(index))) {
        inputError(path + ": track " + std::to_string(index) + " is not an audio track");
    }
    const std::string mime = Input::mimeOf(in->trackFormat(index));
    if (mime == MEDIA_MIMETYPE_AUDIO_RAW) return std::unique_ptr<PcmReader>(new StoredPcm(std::move(in), index, maxChannels));
    if (!AudioDecoderSource::CanDecode(mime.c_str())) inputError(path + ": " + mime + " audio cannot be decoded");
    int64_t durationUs = -1;
    // The duration stays -1 when the format lacks it, and DecodedPcm then sets no expected end.
    in->trackFormat(index)->findInt64("durationUs", &durationUs);
    return std::unique_ptr<PcmReader>(new DecodedPcm(path, index, durationUs, maxChannels));
}

}  // namespace mediaeditor::engine
