// Reads a TrackEntry into a Track. ParseTrackEntry walks its child elements, with ReadVideo and
// ReadAudio handling the nested Video and Audio elements. It then checks the number, type and
// audio format, and hands the codec to MapCodec last. FrameDurationNs and OnFrameGrid work from
// the fields filled in here (rate, codec flags and default duration) to time the frames of laced
// blocks and to put Opus and AAC block times back on their frame grid. ReadXiphSize decodes one
// size of Xiph lacing.
#define LOG_TAG "MatroskaTrack"
#include "matroska/MatroskaTrack.h"

#include <cmath>
#include <cstdlib>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/FLACFrames.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/Ebml.h"
#include "matroska/MatroskaIds.h"
#include "media/OpusPacket.h"

namespace android {
namespace matroska {

namespace {

enum { kTrackTypeVideo = 1, kTrackTypeAudio = 2 };

struct AudioFields {
    // These are the starting values, used when the Audio element leaves a field out: 8000 Hz and
    // one channel.
    double rate = 8000.0, outputRate = 0;
    uint64_t channels = 1, bitDepth = 0;
};

void ReadVideo(ByteReader video, MetaData* meta) {
    ElementIterator it(video);
    uint64_t v;
    while (it.next()) {
        // Values that cannot be read or do not fit an int32 are passed over, so the key stays
        // unset.
        if (!ReadUnsigned(it.payload(), &v) || v > INT32_MAX) continue;
        switch (it.id()) {
            case kIdPixelWidth: meta->setInt32(kKeyWidth, int32_t(v)); break;
            case kIdPixelHeight: meta->setInt32(kKeyHeight, int32_t(v)); break;
            case kIdDisplayWidth: meta->setInt32(kKeyDisplayWidth, int32_t(v)); break;
            case kIdDisplayHeight: meta->setInt32(kKeyDisplayHeight, int32_t(v)); break;
            default: break;
        }
    }
}

void ReadAudio(ByteReader audio, AudioFields* fields) {
    ElementIterator it(audio);
    while (it.next()) {
        switch (it.id()) {
            case kIdSamplingFrequency: ReadFloat(it.payload(), &fields->rate); break;
            case kIdOutputSamplingFrequency: ReadFloat(it.payload(), &fields->outputRate); break;
            case kIdChannels: ReadUnsigned(it.payload(), &fields->channels); break;
            case kIdBitDepth: ReadUnsigned(it.payload(), &fields->bitDepth); break;
            default: break;
        }
    }
}

}  // namespace

uint64_t Track::samplesToNs(uint64_t samples) const {
    // Truncates to whole nanoseconds: 1024 samples at 44100 Hz give 23219954 ns. A track without a
    // rate gives 0, which callers read as unknown.
    return sampleRate > 0 ? samples * 1000000000ull / uint64_t(sampleRate) : 0;
}

int64_t FrameDurationNs(const Track& track, const uint8_t* frame, size_t size) {
    // A default duration of 2^40 ns or more is not used, and the length comes from the codec
    // instead.
    if (track.defaultDurationNs > 0 && track.defaultDurationNs < (uint64_t(1) << 40)) {
        return int64_t(track.defaultDurationNs);
    }
    if (track.opus) return int64_t(track.samplesToNs(OpusPacketSamples(frame, size)));
    if (track.aac) return int64_t(track.samplesToNs(1024));
    if (track.flac) return int64_t(track.samplesToNs(FLACFrameBlockSize(frame, size)));
    if (track.pcmFrameBytes > 0) return int64_t(track.samplesToNs(size / track.pcmFrameBytes));
    return 0;
}

int64_t OnFrameGrid(const Track& track, int64_t us, int64_t toleranceUs) {
    // Opus frames last multiples of 2.5 ms; AAC frames 1024 samples.
    const double gridSamples = track.opus ? 120 : track.aac ? 1024 : 0;
    // The grid is 120 samples for Opus (2.5 ms at 48 kHz) and 1024 samples for AAC (about 23220 us
    // at 44100 Hz). Other codecs, a missing rate or a track with no anchor yet leave the time
    // unchanged.
    if (gridSamples == 0 || track.sampleRate <= 0 || track.gridAnchorUs == INT64_MIN) return us;
    const double gridUs = gridSamples * 1e6 / track.sampleRate;
    // With anchor 0, a 2500 us grid and us = 20003, the result rounds to 8 frames, or 20000 us. A
    // tolerance of 3 or more returns 20000.
    const double frames = std::round(double(us - track.gridAnchorUs) / gridUs);
    const int64_t snapped = track.gridAnchorUs + int64_t(std::llround(frames * gridUs));
    return std::llabs(snapped - us) <= toleranceUs ? snapped : us;
}

bool ReadXiphSize(ByteReader* r, uint64_t* size) {
    uint64_t total = 0;
    uint8_t b;
    // Bytes 255 255 10 give 520. Running out of bytes inside the run fails, leaving the reader
    // past what it consumed.
    do {
        if (!r->u8(&b)) return false;
        total += b;
    } while (b == 255);
    *size = total;
    return true;
}

status_t ParseTrackEntry(const ByteReader& entry, Track* track) {
    // A FlagEnabled that is absent counts as enabled.
    uint64_t type = 0, enabled = 1;
    std::string codecId;
    ByteReader codecPrivate(nullptr, 0), video(nullptr, 0);
    AudioFields audio;
    bool encoded = false;
    ElementIterator it(entry);
    while (it.next()) {
        switch (it.id()) {
            case kIdTrackNumber: ReadUnsigned(it.payload(), &track->number); break;
            case kIdTrackType: ReadUnsigned(it.payload(), &type); break;
            case kIdFlagEnabled: ReadUnsigned(it.payload(), &enabled); break;
            case kIdCodecId: codecId = ReadString(it.payload()); break;
            case kIdCodecPrivate: codecPrivate = it.payload(); break;
            case kIdDefaultDuration: ReadUnsigned(it.payload(), &track->defaultDurationNs); break;
            case kIdCodecDelay: ReadUnsigned(it.payload(), &track->codecDelayNs); break;
            case kIdLanguage: track->meta->setCString(kKeyMediaLanguage, ReadString(it.payload()).c_str()); break;
            case kIdContentEncodings: encoded = true; break;
            case kIdVideo: video = it.payload(); break;
            case kIdAudio: ReadAudio(it.payload(), &audio); break;
            default: break;
        }
    }
    // Checked only after the loop, so a damaged entry is refused even when the fields before the
    // damage were readable.
    if (it.malformed()) {
        ALOGW("malformed track entry");
        return ERROR_MALFORMED;
    }
    // Track numbers are 1 or more and fit the block header's vint.
    if (track->number == 0 || track->number > 0xFFFFFFFull || enabled == 0 ||
        (type != kTrackTypeVideo && type != kTrackTypeAudio)) {
        return ERROR_UNSUPPORTED;
    }
    // A delay is a few milliseconds; more is damage, and would overflow times.
    if (track->codecDelayNs > 10000000000ull) track->codecDelayNs = 0;
    // This is tested after the type check, so a disabled or non-media track reports
    // ERROR_UNSUPPORTED without this log line.
    if (encoded) {
        ALOGW("track %llu is compressed or encrypted: left out", (unsigned long long)track->number);
        return ERROR_UNSUPPORTED;
    }
    track->meta->setInt32(kKeyTrackID, int32_t(track->number));
    if (type == kTrackTypeVideo) {
        track->isVideo = true;
        ReadVideo(video, track->meta.get());
    } else {
        // OutputSamplingFrequency, when given, overrides SamplingFrequency. The rate must lie
        // between 1 and 768000 Hz and the channel count between 1 and 8.
        const double rate = audio.outputRate > 0 ? audio.outputRate : audio.rate;
        if (!(rate >= 1 && rate <= 768000) || audio.channels == 0 || audio.channels > 8) {
            ALOGW("track %llu: %g Hz, %llu channels", (unsigned long long)track->number, rate,
                  (unsigned long long)audio.channels);
            return ERROR_MALFORMED;
        }
        track->sampleRate = int32_t(std::lround(rate));
        track->meta->setInt32(kKeySampleRate, track->sampleRate);
        track->meta->setInt32(kKeyChannelCount, int32_t(audio.channels));
        // A stated bit depth above 64 is treated as absent.
        track->bitDepth = audio.bitDepth <= 64 ? uint32_t(audio.bitDepth) : 0;
    }
    // Runs last, with the number, rate, channel count and bit depth already in the track.
    return MapCodec(codecId, codecPrivate, track);
}

}  // namespace matroska
}  // namespace android
