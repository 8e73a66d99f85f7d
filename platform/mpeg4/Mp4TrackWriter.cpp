// Turns one source's buffers into stored samples and writes the track's 'trak' box once the source
// has ended. Create picks a codec from the MIME type, or takes a format that hands over a whole
// sample entry, and the constructor reads the size, rates, duration and codec record from the
// format. For each buffer, prepare either keeps codec configuration aside (takeConfigBuffer) or
// makes a Sample, turning Annex-B video into views of length-prefixed NAL units; store then writes
// its bytes and record adds it to the tables. When no record is given, parameter sets seen in
// config buffers or in band are collected to build avcC/hvcC. finish must run before writeTrak,
// because writeTrak reads the configuration and timing that finish computes.
#define LOG_TAG "MPEG4Writer"
#include "mpeg4/Mp4TrackWriter.h"

#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <media/stagefright/ByteSink.h>

#include "media/CodecSpecificData.h"
#include "mpeg4/Mp4BoxWriter.h"
#include "mpeg4/Mp4ConfigRecords.h"
#include "mpeg4/Mp4SampleEntries.h"

namespace android {

namespace {

// Each parameter-set list keeps at most this many distinct units; any more are dropped.
constexpr size_t kMaxParameterSets = 32;
// Indices into mParameterSets; AVC fills only kSps and kPps.
enum { kVps = 0, kSps = 1, kPps = 2 };

// Which parameter-set list a NAL unit belongs to, or -1.
int parameterSetKind(Mp4TrackWriter::Codec codec, const NalSpan& nal) {
    // Reads the first byte of the unit, so the span must hold at least one byte. For AVC the type
    // is the low 5 bits: 0x67 & 0x1F = 7 gives kSps.
    if (codec == Mp4TrackWriter::Codec::kAvc) {
        const int type = nal.data[0] & 0x1F;
        return type == 7 ? kSps : type == 8 ? kPps : -1;
    }
    // For HEVC the type is bits 1 to 6 of the first byte: (0x40 >> 1) & 0x3F = 32 gives kVps, and
    // 33 and 34 give kSps and kPps.
    const int type = (nal.data[0] >> 1) & 0x3F;
    return type == 32 ? kVps : type == 33 ? kSps : type == 34 ? kPps : -1;
}

// The spans point into `units` and are valid only while those vectors stay unchanged.
std::vector<NalSpan> spans(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<NalSpan> out;
    for (const auto& u : units) out.push_back({u.data(), u.size()});
    return out;
}

// A result of 0 means the record could not be read; the constructor and takeConfigBuffer both
// reject the record on 0.
size_t recordLengthSize(Mp4TrackWriter::Codec codec, const uint8_t* data, size_t size) {
    return codec == Mp4TrackWriter::Codec::kAvc ? Mp4AvcCLengthSize(data, size) : Mp4HvcCLengthSize(data, size);
}

// A sample entry written as handed over must be one whole box: its size
// field says how long it is, and a wrong one would shift the boxes after it.
bool CarriedEntryFits(const MetaData& format) {
    uint32_t type;
    const void* data;
    size_t size;
    if (!format.findData(kKeySampleEntry, &type, &data, &size)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The first four bytes, read big-endian, must equal the whole length, and 8 bytes are needed
    // for the size and the type. For example, 00 00 00 24 over a 36-byte buffer passes.
    if (size >= 8 && size <= UINT32_MAX && ((uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]) == size) {
        return true;
    }
    ALOGE("the track's sample entry of %zu bytes is not one box", size);
    return false;
}

uint32_t HandlerOf(Mp4TrackWriter::Codec codec, const MetaData& format) {
    int32_t handler = 0;
    // Only a carried entry may name its own handler; 0 or no value falls back to the MIME prefix.
    if (codec == Mp4TrackWriter::Codec::kCarried && format.findInt32(kKeyHandlerType, &handler) && handler != 0) {
        return static_cast<uint32_t>(handler);
    }
    // With no MIME type the empty string matches neither prefix, so the track gets 'meta'.
    const char* mime = "";
    format.findCString(kKeyMIMEType, &mime);
    if (!strncasecmp(mime, "video/", 6)) return 0x76696465;  // 'vide'
    if (!strncasecmp(mime, "audio/", 6)) return 0x736f756e;  // 'soun'
    return 0x6d657461;                                        // 'meta'
}

}  // namespace

// Known codecs are matched first; any other MIME type is stored only if its format carries a
// well-formed sample entry.
std::unique_ptr<Mp4TrackWriter> Mp4TrackWriter::Create(const sp<MetaData>& format) {
    const char* mime = nullptr;
    if (format == nullptr || !format->findCString(kKeyMIMEType, &mime) || mime == nullptr) {
        ALOGE("track format without a MIME type");
        return nullptr;
    }
    Codec codec;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC)) {
        codec = Codec::kAvc;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_HEVC)) {
        codec = Codec::kHevc;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC)) {
        codec = Codec::kAac;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB)) {
        codec = Codec::kAmrNb;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB)) {
        codec = Codec::kAmrWb;
    } else if (CarriedEntryFits(*format)) {
        codec = Codec::kCarried;
    } else {
        ALOGE("cannot store %s in an MP4 file", mime);
        return nullptr;
    }
    return std::unique_ptr<Mp4TrackWriter>(new Mp4TrackWriter(codec, format));
}

Mp4TrackWriter::Mp4TrackWriter(Codec codec, const sp<MetaData>& format)
    : mCodec(codec), mHandler(HandlerOf(codec, *format)) {
    // Each find leaves the field at its default when the key is missing.
    format->findInt32(kKeyWidth, &mWidth);
    format->findInt32(kKeyHeight, &mHeight);
    format->findInt32(kKeyFrameRate, &mFrameRate);
    // The track's duration bounds its presentation: a trim keeps the frames
    // after its end that earlier frames refer to, and they stay hidden.
    int64_t durationUs = 0;
    // Only a positive duration sets an end; otherwise mEndUs stays -1, which means no end.
    if (format->findInt64(kKeyDuration, &durationUs) && durationUs > 0) mEndUs = durationUs;
    int32_t v = 0;
    if (format->findInt32(kKeySampleRate, &v) && v > 0) mSampleRate = static_cast<uint32_t>(v);
    if (format->findInt32(kKeyChannelCount, &v) && v > 0) mChannels = static_cast<uint32_t>(v);

    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    if (codec == Codec::kAvc || codec == Codec::kHevc) {
        const uint32_t key = codec == Codec::kAvc ? kKeyAVCC : kKeyHVCC;
        if (format->findData(key, &type, &data, &size)) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            const size_t lengthSize = recordLengthSize(codec, bytes, size);
            // A record whose length size cannot be read is dropped, which leaves mRecord empty, so
            // buildConfig falls back to the parameter sets collected later.
            if (lengthSize != 0) {
                mRecord.assign(bytes, bytes + size);
                mLengthSize = lengthSize;
            } else {
                ALOGW("ignoring a malformed configuration record in the track format");
            }
        }
    } else if (codec == Codec::kAac && format->findData(kKeyESDS, &type, &data, &size)) {
        const uint8_t* asc = nullptr;
        size_t ascSize = 0;
        if (esdsDecoderSpecificInfo(static_cast<const uint8_t*>(data), size, &asc, &ascSize)) {
            mRecord.assign(asc, asc + ascSize);
        } else {
            ALOGW("ignoring an ES descriptor without AudioSpecificConfig");
        }
    }
    // finish tries this time scale first for carried tracks.
    if (format->findInt32(kKeyTimeScale, &v) && v > 0) mSourceTimescale = static_cast<uint32_t>(v);
    if (codec == Codec::kCarried && format->findData(kKeySampleEntry, &type, &data, &size)) {
        mSampleEntry.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    // Gives the tables the PCM frame size; from then on frameBytes() is non-zero, prepare clips
    // each sample to its shown frames, and finish may get frame groups.
    if (codec == Codec::kCarried && isAudio() && mSampleRate > 0) mTables.packFrames(Mp4PcmFrameBytes(*format));
    // AMR rates are fixed by the codec and override whatever the format says.
    if (codec == Codec::kAmrNb) mSampleRate = 8000;
    if (codec == Codec::kAmrWb) mSampleRate = 16000;
    // The format's own rate and channel count take precedence; the AudioSpecificConfig only fills
    // what is missing.
    if (codec == Codec::kAac && !mRecord.empty() && (mSampleRate == 0 || mChannels == 0)) {
        uint32_t rate = 0, channels = 0;
        if (Mp4ParseAsc(mRecord.data(), mRecord.size(), &rate, &channels)) {
            if (mSampleRate == 0) mSampleRate = rate;
            if (mChannels == 0) mChannels = channels;
        }
    }
}

void Mp4TrackWriter::collectParameterSets(const std::vector<NalSpan>& nals) {
    for (const NalSpan& nal : nals) {
        const int kind = parameterSetKind(mCodec, nal);
        if (kind < 0) continue;
        auto& list = mParameterSets[kind];
        bool known = false;
        // Units are compared byte for byte, so a repeated set is stored once, in the order of
        // first appearance.
        for (const auto& u : list) known = known || (u.size() == nal.size && !memcmp(u.data(), nal.data, nal.size));
        if (!known && list.size() < kMaxParameterSets) list.emplace_back(nal.data, nal.data + nal.size);
    }
}

void Mp4TrackWriter::takeConfigBuffer(const uint8_t* data, size_t size) {
    if (mCodec == Codec::kAac) {
        // The first AAC configuration wins; later config buffers are ignored.
        if (!mRecord.empty()) return;
        const uint8_t* asc = nullptr;
        size_t ascSize = 0;
        if (esdsDecoderSpecificInfo(data, size, &asc, &ascSize)) {
            mRecord.assign(asc, asc + ascSize);
        } else if (size >= 2) {
            mRecord.assign(data, data + size);
        }
        uint32_t rate = 0, channels = 0;
        if (Mp4ParseAsc(mRecord.data(), mRecord.size(), &rate, &channels)) {
            if (mSampleRate == 0) mSampleRate = rate;
            if (mChannels == 0) mChannels = channels;
        }
        return;
    }
    // Codecs other than AAC, AVC and HEVC take nothing from config buffers.
    if (mCodec != Codec::kAvc && mCodec != Codec::kHevc) return;
    if (Mp4SplitAnnexB(data, size, &mNals)) {
        // The first Annex-B config buffer throws away the sets collected in band; later config
        // buffers add to what is kept.
        if (!mConfigFromBuffers) {
            // In-band sets picked up before the first config buffer are
            // replaced by what the config buffers say.
            for (auto& list : mParameterSets) list.clear();
            mConfigFromBuffers = true;
        }
        collectParameterSets(mNals);
        return;
    }
    const size_t lengthSize = recordLengthSize(mCodec, data, size);
    // Only the first readable record is kept, and a later one is dropped without a log; an
    // unreadable one is logged.
    if (lengthSize != 0 && mRecord.empty()) {
        mRecord.assign(data, data + size);
        mLengthSize = lengthSize;
    } else if (lengthSize == 0) {
        ALOGW("codec config buffer of %zu bytes is neither Annex-B nor a record, ignored", size);
    }
}

void Mp4TrackWriter::toLengthPrefixed(const uint8_t* data, size_t size, Sample* out) {
    out->data = data;
    out->size = size;
    // Data already framed with mLengthSize-byte lengths is stored unchanged; parameter sets are
    // picked from it only when neither a record nor config buffers supplied them.
    if (Mp4IsLengthPrefixed(data, size, mLengthSize)) {
        // Without a record the parameter sets come in band (avc3, hev1).
        if (mRecord.empty() && !mConfigFromBuffers) {
            Mp4SplitLengthPrefixed(data, size, mLengthSize, &mNals);
            collectParameterSets(mNals);
        }
        return;
    }
    // mNals is reused for every sample and holds views into the buffer, so out->nals is valid only
    // until the next prepare call.
    if (!Mp4SplitAnnexB(data, size, &mNals)) {
        // mWarnedFraming limits this warning to one per track.
        if (!mWarnedFraming) ALOGW("sample is neither Annex-B nor length-prefixed; stored as given");
        mWarnedFraming = true;
        return;
    }
    if (mRecord.empty() && !mConfigFromBuffers) collectParameterSets(mNals);
    size_t stored = 0;
    for (const NalSpan& nal : mNals) {
        // If any unit is too long for the length field, out still holds the raw bytes set above,
        // so the whole sample is stored as given.
        if (!Mp4FitsLength(nal.size, mLengthSize)) {
            ALOGE("NAL unit too long for %zu-byte lengths; sample stored as given", mLengthSize);
            return;
        }
        // Each unit takes its length field plus its bytes: units of 10 and 200 bytes with 4-byte
        // lengths make 4 + 10 + 4 + 200 = 218.
        stored += mLengthSize + nal.size;
    }
    out->nals = &mNals;
    out->size = stored;
}

status_t Mp4TrackWriter::store(ByteSink& sink, const Sample& s) const {
    if (s.nals == nullptr) return sink.write(s.data, s.size);
    for (const NalSpan& nal : *s.nals) {
        uint8_t length[4];
        // Writes the length big-endian in mLengthSize bytes: with 2-byte lengths, 300 = 0x012C is
        // written as 01 2C.
        for (size_t k = 0; k < mLengthSize; ++k) length[k] = static_cast<uint8_t>(nal.size >> (8 * (mLengthSize - 1 - k)));
        status_t err = sink.write(length, mLengthSize);
        if (err == OK) err = sink.write(nal.data, nal.size);
        if (err != OK) return err;
    }
    return OK;
}

bool Mp4TrackWriter::prepare(MediaBufferBase* buffer, Sample* out) {
    const uint8_t* data = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
    const size_t size = buffer->range_length();
    MetaDataBase& meta = buffer->meta_data();
    int32_t flag = 0;
    // The config flag is checked before the empty check, so a config buffer never becomes a
    // sample, even when it is empty.
    if (meta.findInt32(kKeyIsCodecConfig, &flag) && flag) {
        if (buffer->data() != nullptr) takeConfigBuffer(data, size);
        return false;
    }
    if (size == 0 || buffer->data() == nullptr) {
        ALOGD("empty sample skipped");
        return false;
    }
    if (!meta.findInt64(kKeyTime, &out->ptsUs)) {
        ALOGW("sample without a time skipped");
        return false;
    }
    // A sample without a decoding time is given its presentation time.
    if (!meta.findInt64(kKeyDecodingTime, &out->dtsUs)) out->dtsUs = out->ptsUs;
    out->sync = meta.findInt32(kKeyIsSyncFrame, &flag) && flag;
    out->windowed = meta.findInt64(kKeyShownFromUs, &out->shownFromUs);
    // A window without an end runs to the end of its samples (-1).
    if (!out->windowed || !meta.findInt64(kKeyShownUntilUs, &out->shownUntilUs)) out->shownUntilUs = -1;
    if (isNalVideo()) {
        toLengthPrefixed(data, size, out);
    } else if (mCodec == Codec::kCarried) {
        out->data = data;
        out->size = size;
        // Of uncompressed audio only the frames shown are kept.
        if (mTables.frameBytes() != 0 &&
            !mTables.clipFrames(mSampleRate, out->windowed, out->shownFromUs, out->shownUntilUs, &out->data,
                                &out->size, &out->dtsUs, &out->ptsUs)) {
            return false;
        }
    } else {
        out->data = data;
        out->size = size;
        if (mCodec == Codec::kAmrNb || mCodec == Codec::kAmrWb) {
            // The AMR frame type is bits 3 to 6 of the first byte: 0x3C gives (0x3C >> 3) & 0x0F =
            // 7, which sets bit 7 of mAmrModes. Types above the codec's highest speech mode (7 for
            // NB, 8 for WB) are not recorded.
            const unsigned frameType = (data[0] >> 3) & 0x0F;
            if (frameType <= (mCodec == Codec::kAmrNb ? 7u : 8u)) mAmrModes |= uint16_t(1u << frameType);
        }
        out->sync = true;  // every audio frame decodes on its own
    }
    // The tables hold 32-bit sample sizes.
    if (out->size > UINT32_MAX) {
        ALOGE("sample of %zu bytes cannot be stored", out->size);
        return false;
    }
    return true;
}

void Mp4TrackWriter::record(const Sample& s, uint64_t offset, bool continuesChunk) {
    // The window is handed to the tables before the sample it came with is added.
    if (s.windowed) mTables.setShowWindow(s.shownFromUs, s.shownUntilUs);
    // prepare already rejected sizes above UINT32_MAX, so this cast keeps the value.
    mTables.addSample(offset, static_cast<uint32_t>(s.size), s.dtsUs, s.ptsUs, s.sync, continuesChunk);
}

std::vector<uint8_t> Mp4TrackWriter::buildConfig() const {
    // A record that was given, from the format or a config buffer, takes precedence over building
    // one.
    if (!mRecord.empty()) return mRecord;
    switch (mCodec) {
        case Codec::kAvc:
            return Mp4BuildAvcC(spans(mParameterSets[kSps]), spans(mParameterSets[kPps]));
        case Codec::kHevc:
            return Mp4BuildHvcC(spans(mParameterSets[kVps]), spans(mParameterSets[kSps]),
                                spans(mParameterSets[kPps]));
        case Codec::kAac:
            // No config given: AAC-LC at the format's rate.
            return Mp4MakeAacLcConfig(mSampleRate, mChannels);
        // AMR and carried tracks have no record, so finish does not require one for them.
        default:
            return {};
    }
}

int64_t Mp4TrackWriter::defaultDurationUs() const {
    switch (mCodec) {
        case Codec::kAac:
            // An AAC frame holds 1024 samples: at 44100 Hz that is 1024000000 / 44100 = 23219 µs.
            // 23220 is used when the rate is unknown.
            return mSampleRate ? 1024 * 1000000LL / mSampleRate : 23220;
        case Codec::kAmrNb:
        case Codec::kAmrWb:
            return 20000;
        default:
            // At 30 frames per second this is 33333 µs, the same as the fallback.
            return mFrameRate > 0 ? 1000000LL / mFrameRate : 33333;
    }
}

status_t Mp4TrackWriter::finish() {
    // A track with no samples is reported as ended rather than written.
    if (mTables.sampleCount() == 0) return ERROR_END_OF_STREAM;
    if (mCodec == Codec::kAvc || mCodec == Codec::kHevc || mCodec == Codec::kAac) {
        mFinalConfig = buildConfig();
        if (mFinalConfig.empty()) {
            ALOGE("no codec configuration for a track of %zu samples; track left out", mTables.sampleCount());
            return ERROR_MALFORMED;
        }
    }
    // Audio counts in samples, times off that grid rounded to it: players
    // start the audio late when its edit's media time is not a whole number
    // of samples (as with a 1 MHz time scale).
    std::vector<uint32_t> candidates;
    // Frame groups come only from packed PCM; each frame is then one tick at the sample rate, so
    // that rate is the only candidate.
    const std::vector<uint32_t> frames = mTables.entryFrames();
    const std::vector<uint32_t>* grouped = frames.empty() ? nullptr : &frames;
    if (grouped != nullptr) {
        candidates = {mSampleRate};  // a tick per frame
    } else if (mCodec == Codec::kCarried && mSourceTimescale > 0) {
        // The source's own ticks keep a copied track's times as they were.
        candidates = {mSourceTimescale, 1000000};
    } else if (isVideo()) {
        // 90 kHz first, then 1 MHz when 90 kHz cannot represent the times exactly.
        candidates = {90000, 1000000};
    } else if (mSampleRate > 0) {
        candidates = {mSampleRate};
    } else {
        candidates = {1000000};
    }
    std::vector<int64_t> dts, pts;
    mTables.times(&dts, &pts);
    Mp4TrackBounds bounds;
    bounds.endUs = grouped != nullptr ? -1 : mEndUs;  // groups come clipped to the end
    bounds.startsOnSample = isVideo();
    int64_t lastDurationUs = defaultDurationUs();
    // Without a delta to repeat, a copied track's lone sample (a timecode, an
    // audio packet longer than the cut) lasts to the track's end: a guessed
    // length could leave the edit showing none of it.
    if (mCodec == Codec::kCarried && !isVideo() && mEndUs > 0) {
        // pts holds at least one time here, since finish returned early for zero samples. With an
        // end of 10 s and a last sample at 9.5 s, the last duration becomes max(default, 500000
        // µs).
        lastDurationUs = std::max(lastDurationUs, mEndUs - pts.back());
    }
    // Samples that came with windows are timed run by run, each run with its own edit.
    const status_t err = mTables.showRuns().empty()
                             ? mTiming.compute(dts, pts, candidates, lastDurationUs, bounds, grouped)
                             : mTiming.computeRuns(dts, pts, mTables.showRuns(), candidates, lastDurationUs,
                                                   bounds.startsOnSample, grouped);
    if (err == OK && mTiming.rebuiltDecodingTimes) {
        ALOGW("decoding times out of order or after presentation; rebuilt from presentation times");
    }
    return err;
}

void Mp4TrackWriter::writeSampleEntry(Mp4BoxWriter& w) const {
    switch (mCodec) {
        case Codec::kAvc:
        case Codec::kHevc: {
            const bool avc = mCodec == Codec::kAvc;
            // Width and height are truncated to 16 bits for the visual entry.
            Mp4WriteVisualEntry(w, avc ? "avc1" : "hvc1", avc ? "avcC" : "hvcC", mFinalConfig,
                                static_cast<uint16_t>(mWidth), static_cast<uint16_t>(mHeight));
            break;
        }
        case Codec::kAac: {
            // Average bitrate over the media duration: 1,000,000 bytes over 10 s gives 800000
            // bit/s, clamped to 32 bits and written for both the maximum and the average.
            const double seconds = mTiming.timescale ? double(mTiming.mediaDuration) / mTiming.timescale : 0;
            const double bitrate = seconds > 0 ? double(mTables.totalBytes()) * 8 / seconds : 0;
            const uint32_t avg = bitrate >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(bitrate);
            Mp4AacEntry e{mFinalConfig, mSampleRate, static_cast<uint16_t>(mChannels), avg, avg};
            Mp4WriteAacEntry(w, e);
            break;
        }
        case Codec::kAmrNb:
        case Codec::kAmrWb:
            Mp4WriteAmrEntry(w, mCodec == Codec::kAmrWb, mAmrModes);
            break;
        case Codec::kCarried:
            w.bytes(mSampleEntry.data(), mSampleEntry.size());
            break;
    }
}

void Mp4TrackWriter::writeMediaHeader(Mp4BoxWriter& w) const {
    if (isVideo()) {
        // vmhd carries flag 1 and 8 zero bytes for the graphics mode and the opcolor.
        w.beginFullBox("vmhd", 0, 1);
        w.zeros(8);
    } else if (isAudio()) {
        // smhd has a 2-byte balance of 0 and 2 reserved bytes.
        w.beginFullBox("smhd", 0, 0);
        w.zeros(4);
    } else {
        w.beginFullBox("nmhd", 0, 0);  // ISO/IEC 14496-12 8.4.5.2: any other track
    }
    w.endBox();
}

namespace {

// ISO/IEC 14496-12 8.3.2: {a, b, u, c, d, v, x, y, w}, 16.16 except u, v, w (2.30).
void writeMatrix(Mp4BoxWriter& w, int32_t rotation) {
    int32_t a = 0x10000, b = 0, c = 0, d = 0x10000;
    // Any rotation other than 90, 180 or 270 leaves the identity matrix.
    switch (rotation) {
        case 90: a = 0; b = 0x10000; c = -0x10000; d = 0; break;
        case 180: a = -0x10000; d = -0x10000; break;
        case 270: a = 0; b = -0x10000; c = 0x10000; d = 0; break;
        default: break;
    }
    // 0x40000000 is 1.0 in 2.30, the matrix's w.
    const int32_t m[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000};
    for (int32_t v : m) w.be32(static_cast<uint32_t>(v));
}

}  // namespace

void Mp4TrackWriter::writeTrak(Mp4BoxWriter& w, uint32_t trackId, uint32_t movieTimescale, int32_t rotation,
                         uint32_t creationTime) const {
    const uint64_t duration = mTiming.presentedDuration(movieTimescale);
    // tkhd takes version 1 with 64-bit times only when the duration does not fit 32 bits.
    const bool wideTrack = duration > UINT32_MAX;
    w.beginBox("trak");
    // Flags 3 mark the track as enabled and used in the movie.
    w.beginFullBox("tkhd", wideTrack ? 1 : 0, 0x000003);  // enabled, in movie
    if (wideTrack) {
        // The same time is written as both the creation and the modification time.
        w.be64(creationTime);
        w.be64(creationTime);
        w.be32(trackId);
        w.be32(0);
        w.be64(duration);
    } else {
        w.be32(creationTime);
        w.be32(creationTime);
        w.be32(trackId);
        w.be32(0);
        w.be32(static_cast<uint32_t>(duration));
    }
    w.zeros(8);
    w.be16(0);  // layer
    w.be16(0);  // alternate_group
    // 0x0100 is a volume of 1.0 in 8.8 for audio; other tracks get 0.
    w.be16(isAudio() ? 0x0100 : 0);
    w.be16(0);
    writeMatrix(w, isVideo() ? rotation : 0);
    // Width and height are stored as 16.16 fixed point, and only for video.
    w.be32(isVideo() ? static_cast<uint32_t>(mWidth) << 16 : 0);
    w.be32(isVideo() ? static_cast<uint32_t>(mHeight) << 16 : 0);
    w.endBox();

    // The edits sit between tkhd and mdia, and nothing is written when the timing needs no edit.
    mTiming.writeEdits(w, movieTimescale);

    w.beginBox("mdia");
    // mdhd picks its version from the media duration, independently of tkhd.
    const bool wideMedia = mTiming.mediaDuration > UINT32_MAX;
    w.beginFullBox("mdhd", wideMedia ? 1 : 0, 0);
    if (wideMedia) {
        w.be64(creationTime);
        w.be64(creationTime);
        w.be32(mTiming.timescale);
        w.be64(mTiming.mediaDuration);
    } else {
        w.be32(creationTime);
        w.be32(creationTime);
        w.be32(mTiming.timescale);
        w.be32(static_cast<uint32_t>(mTiming.mediaDuration));
    }
    // The packed ISO-639 code for 'und'.
    w.be16(0x55C4);  // 'und'
    w.be16(0);
    w.endBox();

    w.beginFullBox("hdlr", 0, 0);
    w.be32(0);
    w.be32(mHandler);
    w.zeros(12);
    const char* name = isVideo() ? "VideoHandle" : isAudio() ? "SoundHandle" : "DataHandle";
    // The handler name is written with its terminating zero byte.
    w.bytes(name, strlen(name) + 1);
    w.endBox();

    w.beginBox("minf");
    writeMediaHeader(w);
    w.beginBox("dinf");
    w.beginFullBox("dref", 0, 0);
    // A single data reference entry; flag 1 on 'url ' means the media is in this file.
    w.be32(1);
    w.beginFullBox("url ", 0, 1);  // media in this file
    w.endBox();
    w.endBox();
    w.endBox();

    w.beginBox("stbl");
    w.beginFullBox("stsd", 0, 0);
    w.be32(1);
    writeSampleEntry(w);
    w.endBox();
    // The timing tables follow the sample description, then sync samples, chunks and sizes from
    // the tables.
    mTiming.writeDecodingTimes(w);
    mTiming.writeCompositionOffsets(w);
    mTables.writeSyncSamples(w);
    mTables.writeChunks(w);
    mTables.writeSampleSizes(w);
    w.endBox();  // stbl
    w.endBox();  // minf
    w.endBox();  // mdia
    w.endBox();  // trak
}

}  // namespace android
