/*
 * Produces a waveform for a file's audio. A waveform already stored in the file's metadata is
 * returned as it is. Otherwise one audio track is fed into a waveform builder, either as raw PCM
 * through the extractor wrapper or decoded by the platform, and the builder's values are read back
 * at the end. WaveformFeed sits between the PCM and the builder: when the builder cannot take the
 * PCM as it comes, it converts to 16-bit and averages more than two channels. waveform checks the
 * output path before reading and saves afterwards, and result.stored tells which source the values
 * came from.
 */
#include <algorithm>
#include <cstring>

#include <media/stagefright/AudioDecoderSource.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/PcmConvert.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "engine/Waveform.h"

#include "Input.h"
#include "JobError.h"
#include "OutputFile.h"
#include "QNMediaAudioWaveForm.h"
#include "WaveformOutput.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

std::vector<uint16_t> decodeValues(const uint8_t* data, size_t count) {
    std::vector<uint16_t> values(count);
    // Values are 16-bit big-endian pairs, so bytes 0x01 0x02 give 258; count is in values, so 2 *
    // count bytes are read.
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
    return values;
}

// The PCM the waveform is built from, as it arrives.
struct PcmSpec {
    int32_t rate = 0;
    int32_t channels = 0;
    PcmSampleType type = PcmSampleType::kS16;
};

bool pcmSpecOf(const sp<AMessage>& format, PcmSpec* spec) {
    // With neither key present, 16 bits is assumed.
    int32_t bits = 16, encoding = kAudioEncodingInvalid;
    format->findInt32("bits-per-sample", &bits);
    format->findInt32("pcm-encoding", &encoding);
    if (!format->findInt32("sample-rate", &spec->rate) || !format->findInt32("channel-count", &spec->channels)) return false;
    // An encoding key wins over bits-per-sample. Encoding constants and bit counts share one
    // switch as case labels, so no encoding constant equals 8, 16, 24 or 32. Float PCM is known
    // only through its encoding.
    switch (encoding != kAudioEncodingInvalid ? encoding : bits) {
        case kAudioEncodingPcm8bit: case 8: spec->type = PcmSampleType::kU8; return true;
        case kAudioEncodingPcm16bit: case 16: spec->type = PcmSampleType::kS16; return true;
        case kAudioEncodingPcm24bitPacked: case 24: spec->type = PcmSampleType::kS24; return true;
        case kAudioEncodingPcm32bit: case 32: spec->type = PcmSampleType::kS32; return true;
        case kAudioEncodingPcmFloat: spec->type = PcmSampleType::kFloat; return true;
    }
    // Any other encoding or depth gives false, as does a missing rate or channel count.
    return false;
}

// Feeds the waveform builder, which takes one or two channels of 16 or 24
// bits: anything else becomes 16-bit first, and more than two channels their
// mean (a layout-blind downmix keeps every channel's peaks visible).
class WaveformFeed {
public:
    WaveformFeed(const PcmSpec& spec, const std::string& path) : mSpec(spec), mWaveform(new QNMediaAudioWaveForm()) {
        const bool native = spec.type == PcmSampleType::kS16 || spec.type == PcmSampleType::kS24;
        // 16- or 24-bit PCM of one or two channels goes through as it comes; anything else is
        // converted on each add.
        mConvert = spec.channels > 2 || !native;
        sp<AMessage> format = new AMessage;
        format->setInt32("sample-rate", spec.rate);
        // More than two channels reach the builder as one mean channel.
        format->setInt32("channel-count", spec.channels > 2 ? 1 : spec.channels);
        format->setInt32("bits-per-sample", !mConvert && spec.type == PcmSampleType::kS24 ? 24 : 16);
        mWaveform->init(format);
        // A non-positive rate or channel count is refused, as is a builder that init left invalid.
        if (spec.channels <= 0 || spec.rate <= 0 || !mWaveform->isValid()) {
            inputError(path + ": the audio format cannot give a waveform");
        }
    }

    bool add(const uint8_t* data, size_t size) {
        sp<ABuffer> buffer;
        if (!mConvert) {
            buffer = new ABuffer(const_cast<uint8_t*>(data), size);
            return mWaveform->addSample(buffer) == 0;
        }
        // size / frameBytes drops any trailing partial frame: 1000 bytes of 6-channel 16-bit PCM
        // give 83 frames.
        const size_t frameBytes = size_t(mSpec.channels) * BytesPerSample(mSpec.type);
        mPcm.clear();
        AppendPcm16(mSpec.type, false, &data, size / frameBytes, mSpec.channels, &mPcm);
        if (mSpec.channels > 2) {
            const size_t frames = mPcm.size() / mSpec.channels;
            // Averaged in place. Frame i's mean goes to index i, which is never past that frame's
            // first sample at i * channels, so no unread sample is overwritten. For example, 3
            // channels of 300, -600 and 900 give 200.
            for (size_t i = 0; i < frames; ++i) {
                int32_t sum = 0;
                for (int32_t c = 0; c < mSpec.channels; ++c) sum += mPcm[i * mSpec.channels + c];
                mPcm[i] = static_cast<int16_t>(sum / mSpec.channels);
            }
            mPcm.resize(frames);
        }
        // mPcm is reused from call to call and is what this buffer wraps.
        buffer = new ABuffer(mPcm.data(), mPcm.size() * sizeof(int16_t));
        return mWaveform->addSample(buffer) == 0;
    }

    const sp<QNMediaAudioWaveForm>& waveform() const { return mWaveform; }

private:
    static size_t BytesPerSample(PcmSampleType type) {
        switch (type) {
            case PcmSampleType::kU8: return 1;
            case PcmSampleType::kS16: return 2;
            case PcmSampleType::kS24: return 3;
            case PcmSampleType::kS32: case PcmSampleType::kFloat: return 4;
            case PcmSampleType::kDouble: return 8;
        }
        return 1;
    }

    const PcmSpec mSpec;
    bool mConvert = false;
    sp<QNMediaAudioWaveForm> mWaveform;
    std::vector<int16_t> mPcm;
};

// The track's own PCM, through the wrapper.
void feedRaw(Input& in, size_t track, const JobControl& control, sp<QNMediaAudioWaveForm>* out) {
    PcmSpec spec;
    if (!pcmSpecOf(in.trackFormat(track), &spec)) inputError(in.path() + ": the PCM format cannot give a waveform");
    WaveformFeed feed(spec, in.path());
    QNMediaExtractorWrapper& w = in.wrapper();
    // Progress is measured by sample time against the file's duration.
    w.selectTrack(track);
    StageProgress progress(control, "waveform", in.durationUs());
    sp<ABuffer> buffer;
    int64_t time = 0;
    // The loop ends when no sample time remains or advance fails. A read failure or a chunk the
    // builder refuses ends the job with an input error.
    while (w.getSampleTime(&time) == OK) {
        const status_t err = w.readSampleData(&buffer);
        if (err != OK) inputError(in.path() + ": " + describeStatus(err));
        if (!feed.add(buffer->data(), buffer->size())) inputError(in.path() + ": the waveform could not be built");
        progress.update(time);
        checkCancelled(control.cancel);
        if (w.advance() != OK) break;
    }
    *out = feed.waveform();
}

// Compressed audio, decoded by the platform; damaged samples are silence.
void feedDecoded(Input& in, size_t track, const JobControl& control, sp<QNMediaAudioWaveForm>* out) {
    // A separate extractor over the same path, not the Input's wrapper, feeds the platform
    // decoder. A track index it lacks gives the same "cannot be decoded" error.
    sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(new FileSource(in.path().c_str()));
    sp<AudioDecoderSource> decoder =
        extractor != nullptr && track < extractor->countTracks() ? AudioDecoderSource::Create(extractor->getTrack(track))
                                                                 : nullptr;
    if (decoder == nullptr) inputError(in.path() + ": track " + std::to_string(track) + " cannot be decoded");
    status_t err = decoder->start();
    if (err != OK) inputError(in.path() + ": " + describeStatus(err));
    // The decoder's output is taken as 16-bit. A missing rate or channel count stays 0, and
    // WaveformFeed then refuses it.
    PcmSpec spec;  // 16-bit
    const sp<MetaData> format = decoder->getFormat();
    format->findInt32(kKeySampleRate, &spec.rate);
    format->findInt32(kKeyChannelCount, &spec.channels);
    WaveformFeed feed(spec, in.path());
    StageProgress progress(control, "waveform", in.durationUs());
    MediaBufferBase* buffer = nullptr;
    while ((err = decoder->read(&buffer)) == OK) {
        int64_t time = 0;
        buffer->meta_data().findInt64(kKeyTime, &time);
        const bool ok = feed.add(static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset(),
                                 buffer->range_length());
        // Released before the result is checked, so the buffer goes back even when the job then
        // ends with an error.
        buffer->release();
        if (!ok) inputError(in.path() + ": the waveform could not be built");
        progress.update(time);
        checkCancelled(control.cancel);
    }
    decoder->stop();
    // The loop ends on any non-OK status. Only end of stream counts as finishing, and that status
    // is judged after the decoder is stopped.
    if (err != ERROR_END_OF_STREAM) inputError(in.path() + ": " + describeStatus(err));
    *out = feed.waveform();
}

// --track N, else the first audio track (the audio of a video too).
size_t chooseTrack(Input& in, long requested) {
    // A negative requested track means none was asked for.
    if (requested >= 0) {
        if (size_t(requested) >= in.trackCount() || !Input::isAudio(in.trackFormat(requested))) {
            inputError(in.path() + ": track " + std::to_string(requested) + " is not an audio track");
        }
        return size_t(requested);
    }
    for (size_t i = 0; i < in.trackCount(); ++i) {
        if (Input::isAudio(in.trackFormat(i))) return i;
    }
    inputError(in.path() + ": no stored waveform and no audio track to build one from");
    return 0;
}

std::vector<uint16_t> buildWaveform(Input& in, long requestedTrack, const JobControl& control, bool* stored) {
    sp<ABuffer> existing;
    // A stored waveform under AM-waveform1 is used without choosing or reading a track, so the
    // requested track is not checked in that case.
    if (in.fileFormat()->findBuffer("AM-waveform1", &existing) && existing != nullptr) {
        *stored = true;
        return decodeValues(existing->data(), existing->size() / 2);
    }
    *stored = false;
    const size_t track = chooseTrack(in, requestedTrack);
    sp<QNMediaAudioWaveForm> waveform;
    if (Input::mimeOf(in.trackFormat(track)) == MEDIA_MIMETYPE_AUDIO_RAW) {
        feedRaw(in, track, control, &waveform);
    } else {
        feedDecoded(in, track, control, &waveform);
    }
    sp<ABuffer> values;
    int count = 0;
    if (waveform->getSamples(&values, &count) != 0 || values == nullptr) {
        inputError(in.path() + ": too short or too long for a waveform");
    }
    return decodeValues(values->data(), static_cast<size_t>(count));
}

}  // namespace

WaveformResult waveform(const WaveformRequest& request, const JobControl& control) {
    return runJobFor<WaveformResult>([&](WaveformResult& result) {
        const std::string ext = lowerExtension(request.outPath);
        // The extension is checked before the input is opened; with an empty -o the values are
        // only returned.
        if (!request.outPath.empty() && ext != "json" && ext != "png" && ext != "bin") {
            usageError("-o must end in .json, .png or .bin");
        }
        if (!request.outPath.empty()) checkOutputPath(request.outPath, {request.inPath}, request.force);
        Input in(request.inPath);
        result.values = buildWaveform(in, request.track, control, &result.stored);
        if (!request.outPath.empty()) saveWaveform(request, result, control);
    });
}

}  // namespace mediaeditor::engine
