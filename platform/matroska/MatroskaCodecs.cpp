// Maps a track's codec ID and CodecPrivate bytes to decoder metadata in track->meta: the MIME
// type, the codec configuration, and flags on Track that later stages read. MapCodec dispatches by
// ID, video first. Each helper checks the layout of the private data and returns ERROR_MALFORMED
// through Malformed when it cannot be used. Unknown codecs and PCM formats the code does not
// accept return ERROR_UNSUPPORTED. Some helpers read values the track must already hold, such as
// channel count, sample rate, bit depth or codec delay.
#define LOG_TAG "MatroskaCodecs"
#include <algorithm>
#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "media/CodecSpecificData.h"
#include "extractor/DeviceKeys.h"
#include "matroska/MatroskaTrack.h"

namespace android {
namespace matroska {

namespace {

// Logs the track number and returns ERROR_MALFORMED, so callers can return its result directly.
status_t Malformed(const Track& track, const char* what) {
    ALOGW("track %llu: %s", (unsigned long long)track.number, what);
    return ERROR_MALFORMED;
}

// ISO/IEC 14496-15: lengthSizeMinusOne sits in byte 4 of an AVC record and
// byte 21 of an HEVC one.
status_t NalTrack(const ByteReader& priv, const char* mime, uint32_t key, uint32_t type, size_t minSize,
                  size_t lengthByte, Track* track) {
    // The first byte must be 1, the record's configuration version; minSize guarantees that
    // lengthByte lies inside the record.
    const uint8_t* p = priv.current();
    if (priv.size() < minSize || p[0] != 1) return Malformed(*track, "no usable decoder configuration record");
    // The low two bits hold the NAL length size less one, so 0xFF gives 4-byte lengths.
    track->nalLengthSize = (p[lengthByte] & 3) + 1u;
    track->meta->setCString(kKeyMIMEType, mime);
    // The whole record goes to the decoder unchanged.
    track->meta->setData(key, type, p, priv.size());
    return OK;
}

// The AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) that old codec IDs
// imply: the profile in the name, rate and channels from the track.
bool LegacyAacConfig(const std::string& id, int32_t rate, int32_t channels, uint8_t asc[2]) {
    static const struct {
        const char* suffix;
        uint8_t objectType;
    } kProfiles[] = {{"/MAIN", 1}, {"/LC", 2}, {"/SSR", 3}, {"/LTP", 4}, {"/LC/SBR", 2}};
    // The position in this table is the 4-bit sampling frequency index.
    static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    uint8_t objectType = 0;
    for (const auto& p : kProfiles) {
        const size_t n = strlen(p.suffix);
        if (id.size() > n && id.compare(id.size() - n, n, p.suffix) == 0) objectType = p.objectType;
    }
    int index = -1;
    for (int i = 0; i < 12; ++i) {
        if (kRates[i] == rate) index = i;
    }
    // Fails on an unknown suffix or rate; channels above 7 are refused.
    if (objectType == 0 || index < 0 || channels > 7) return false;
    // Five bits of object type, four of rate index, then four of channels: LC at 44100 Hz in
    // stereo gives index 4 and the bytes 0x12 0x10.
    asc[0] = uint8_t((objectType << 3) | (index >> 1));
    asc[1] = uint8_t(((index & 1) << 7) | (channels << 3));
    return true;
}

status_t AacTrack(const std::string& id, const ByteReader& priv, Track* track) {
    uint8_t legacy[2];
    const uint8_t* asc = priv.current();
    size_t size = priv.size();
    int32_t channels = 0;
    track->meta->findInt32(kKeyChannelCount, &channels);
    // Only an empty CodecPrivate falls back to the configuration implied by the ID.
    if (size == 0) {
        if (!LegacyAacConfig(id, track->sampleRate, channels, legacy)) return Malformed(*track, "AAC without a usable configuration");
        asc = legacy;
        size = sizeof(legacy);
    }
    if (size < 2) return Malformed(*track, "short AudioSpecificConfig");
    const Bytes esds = makeEsds(0x40, 0x05, 0, 0, asc, size);
    track->aac = true;
    track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    // The profile is the top five bits of the first byte, so 0x12 gives 2.
    track->meta->setInt32(kKeyAACProfile, asc[0] >> 3);
    track->meta->setData(kKeyESDS, kTypeESDS, esds.data(), esds.size());
    return OK;
}

// OpusHead (RFC 7845, 5.1); the decoder always runs at 48 kHz, so times are
// reckoned at that rate whatever rate the input had.
status_t OpusTrack(const ByteReader& priv, Track* track) {
    const uint8_t* p = priv.current();
    // Needs the magic, a major version of 0 in the high nibble of the version byte, and at least
    // one channel.
    if (priv.size() < 19 || memcmp(p, "OpusHead", 8) != 0 || (p[8] >> 4) != 0 || p[9] == 0) {
        return Malformed(*track, "no usable OpusHead");
    }
    // A nonzero mapping family adds a stream count, a coupled count and one mapping byte per
    // channel, 21 + channels bytes in all.
    if (p[18] != 0 && priv.size() < 21u + p[9]) return Malformed(*track, "OpusHead cut short");
    track->opus = true;
    track->sampleRate = 48000;
    track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
    track->meta->setInt32(kKeySampleRate, 48000);
    track->meta->setInt32(kKeyChannelCount, p[9]);
    track->meta->setData(kKeyOpusHeader, 0, p, priv.size());
    // The header's pre-skip is the encoder's own word; CodecDelay copies it
    // (WebM), but some writers reckon it at the input's rate instead of
    // 48 kHz. It stands in only when the header says nothing.
    uint64_t delay = p[10] | (p[11] << 8);
    // Pre-skip is the little-endian 16-bit field at bytes 10 and 11. Otherwise CodecDelay, capped
    // at one second, is turned into 48 kHz samples: 6500000 ns gives 312.
    if (delay == 0) delay = std::min<uint64_t>(track->codecDelayNs, 1000000000) * 48000 / 1000000000ull;
    // Rewritten from the chosen sample count, so that it agrees with the header whenever the
    // header gave one.
    track->codecDelayNs = track->samplesToNs(delay);
    track->meta->setInt32(kKeyEncoderDelay, int32_t(delay));
    return OK;
}

// Three headers in Xiph lacing: a count less one, the first two sizes, and
// the setup header filling the rest.
status_t VorbisTrack(ByteReader priv, Track* track) {
    uint8_t count;
    uint64_t infoSize, commentSize;
    ByteReader info(nullptr, 0), comment(nullptr, 0);
    // The identification packet must also be at least 7 bytes and start with packet type 1, and
    // the setup packet, everything after the comment packet, must not be empty.
    if (!priv.u8(&count) || count != 2 || !ReadXiphSize(&priv, &infoSize) || !ReadXiphSize(&priv, &commentSize) ||
        !priv.sub(infoSize, &info) || !priv.sub(commentSize, &comment) || priv.remaining() == 0 ||
        info.size() < 7 || info.current()[0] != 1) {
        return Malformed(*track, "Vorbis headers are not three laced packets");
    }
    track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_VORBIS);
    track->meta->setData(kKeyVorbisInfo, 0, info.current(), info.size());
    // The setup header is everything left after the comment packet.
    track->meta->setData(kKeyVorbisBooks, 0, priv.current(), priv.remaining());
    return OK;
}

// The mask on byte 4 drops the last-block bit, so the first metadata block must be of type 0,
// STREAMINFO; 42 bytes cover the magic, its header and its data.
status_t FlacTrack(const ByteReader& priv, Track* track) {
    // "fLaC", a block header, STREAMINFO's 34 bytes.
    if (priv.size() < 42 || memcmp(priv.current(), "fLaC", 4) != 0 || (priv.current()[4] & 0x7F) != 0) {
        return Malformed(*track, "no FLAC STREAMINFO");
    }
    track->flac = true;
    track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
    track->meta->setData(kKeyFlacMetadata, 0, priv.current(), priv.size());
    // STREAMINFO with its block header, as a FLAC file's reader gives it: lossless .flac trims need it.
    track->meta->setData(kKeyFlacStreamInfoRaw, 0, priv.current() + 4, 38);
    return OK;
}

// Integer PCM little- or big-endian, float PCM little-endian.
status_t PcmTrack(bool isFloat, bool bigEndian, Track* track) {
    // bitDepth comes from the track; integer 16, 24 and 32 bits and float 32 bits are accepted.
    const int32_t bits = int32_t(track->bitDepth);
    int32_t encoding = kAudioEncodingInvalid;
    if (isFloat) {
        if (bits == 32) encoding = kAudioEncodingPcmFloat;
    } else if (bits == 16) {
        encoding = kAudioEncodingPcm16bit;
    } else if (bits == 24) {
        encoding = kAudioEncodingPcm24bitPacked;
    } else if (bits == 32) {
        encoding = kAudioEncodingPcm32bit;
    }
    if (encoding == kAudioEncodingInvalid) {
        ALOGW("track %llu: %d-bit %s PCM is not read", (unsigned long long)track->number, bits,
              isFloat ? "float" : "integer");
        return ERROR_UNSUPPORTED;
    }
    // Big-endian samples are marked for a byte swap of this many bytes per sample; little-endian
    // ones leave pcmSwapBytes as it was.
    if (bigEndian) track->pcmSwapBytes = uint32_t(bits / 8);
    int32_t channels = 0;
    track->meta->findInt32(kKeyChannelCount, &channels);
    // Bytes per frame across all channels: 24-bit stereo gives 6, and it is 0 when no channel
    // count was found.
    track->pcmFrameBytes = uint32_t(bits / 8 * channels);
    track->meta->setInt32(kKeyBitsPerSample, bits);
    track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
    track->meta->setInt32(kKeyPcmEncoding, encoding);
    return OK;
}

}  // namespace

status_t MapCodec(const std::string& id, const ByteReader& priv, Track* track) {
    // Video IDs are matched in full, and only for tracks marked as video.
    if (track->isVideo) {
        if (id == "V_MPEG4/ISO/AVC") return NalTrack(priv, MEDIA_MIMETYPE_VIDEO_AVC, kKeyAVCC, kTypeAVCC, 7, 4, track);
        if (id == "V_MPEGH/ISO/HEVC") return NalTrack(priv, MEDIA_MIMETYPE_VIDEO_HEVC, kKeyHVCC, kTypeHVCC, 23, 21, track);
        const char* mime = id == "V_VP8" ? MEDIA_MIMETYPE_VIDEO_VP8
                         : id == "V_VP9" ? MEDIA_MIMETYPE_VIDEO_VP9
                         : id == "V_AV1" ? MEDIA_MIMETYPE_VIDEO_AV1
                                         : nullptr;
        if (mime == nullptr) {
            ALOGW("track %llu: video codec %s is not read", (unsigned long long)track->number, id.c_str());
            return ERROR_UNSUPPORTED;
        }
        track->meta->setCString(kKeyMIMEType, mime);
        // AV1 passes CodecPrivate on as it is, when present; VP8 and VP9 set no configuration
        // here.
        if (id == "V_AV1" && priv.size() > 0) track->meta->setData(kKeyAV1C, 0, priv.current(), priv.size());
        return OK;
    }
    // Any ID starting with A_AAC goes to AacTrack, which reads the profile from the ID's suffix
    // only when CodecPrivate is empty.
    if (id.compare(0, 5, "A_AAC") == 0) return AacTrack(id, priv, track);
    if (id == "A_OPUS") return OpusTrack(priv, track);
    if (id == "A_VORBIS") return VorbisTrack(priv, track);
    if (id == "A_FLAC") return FlacTrack(priv, track);
    // MP3 sets only its MIME type.
    if (id == "A_MPEG/L3") {
        track->meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
        return OK;
    }
    if (id == "A_PCM/INT/LIT") return PcmTrack(false, false, track);
    if (id == "A_PCM/INT/BIG") return PcmTrack(false, true, track);
    if (id == "A_PCM/FLOAT/IEEE") return PcmTrack(true, false, track);
    ALOGW("track %llu: audio codec %s is not read", (unsigned long long)track->number, id.c_str());
    return ERROR_UNSUPPORTED;
}

}  // namespace matroska
}  // namespace android
