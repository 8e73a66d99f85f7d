// Turns a track's MetaData into the configuration its decoder library takes. AudioCodecForMime and
// VideoCodecForMime map a MIME type to a codec. ReadAudioCodecConfig and ReadVideoCodecConfig then
// fill in rate, channels and extradata in each codec's own form: length-prefixed Vorbis headers,
// bare FLAC STREAMINFO, an OpusHead with pre-skip cleared, AAC's decoder specific info from the
// esds, and AVC or HEVC parameter sets with start codes. Both log a warning and return false when
// the MIME type has no codec or the needed data is absent or malformed.
#define LOG_TAG "CodecConfig"
#include "codec/CodecConfig.h"

#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>

#include "extractor/DeviceKeys.h"
#include "media/CodecSpecificData.h"

namespace android {

namespace {

// Data found with size zero counts as absent, so callers need no empty check; the stored type is
// ignored.
bool FindBytes(const MetaData& format, uint32_t key, const uint8_t** data, size_t* size) {
    uint32_t type;
    const void* p;
    if (!format.findData(key, &type, &p, size) || *size == 0) return false;
    *data = static_cast<const uint8_t*>(p);
    return true;
}

// A big-endian 16-bit length, then the bytes: 300 gives 0x01 0x2c. Callers keep the size at 0xffff
// or below.
void AppendLengthPrefixed(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    out->push_back(static_cast<uint8_t>(size >> 8));
    out->push_back(static_cast<uint8_t>(size));
    out->insert(out->end(), data, data + size);
}

// The three Vorbis headers, each behind a 16-bit length. The stream's comment
// header is not kept with the track, and the decoder only checks its form
// (Vorbis I, 5.2.1): an empty one stands in.
bool VorbisConfig(const MetaData& format, std::vector<uint8_t>* out) {
    const uint8_t *info, *books;
    size_t infoSize, booksSize;
    if (!FindBytes(format, kKeyVorbisInfo, &info, &infoSize) || !FindBytes(format, kKeyVorbisBooks, &books, &booksSize) ||
        infoSize > 0xffff || booksSize > 0xffff) {
        return false;
    }
    static const uint8_t kComment[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // In the order a Vorbis stream carries its headers: identification, comment, setup.
    AppendLengthPrefixed(info, infoSize, out);
    AppendLengthPrefixed(kComment, sizeof(kComment), out);
    AppendLengthPrefixed(books, booksSize, out);
    return true;
}

// STREAMINFO, either behind "fLaC" with the other blocks or as one block
// with its 4-byte header.
bool FlacConfig(const MetaData& format, std::vector<uint8_t>* out) {
    const uint8_t* data;
    size_t size;
    // STREAMINFO is 34 bytes behind a 4-byte block header, so the "fLaC" form needs at least 42
    // bytes and gives bytes 8 to 41; FLAC puts STREAMINFO first.
    constexpr size_t kStreamInfo = 34, kBlockHeader = 4;
    if (FindBytes(format, kKeyFlacMetadata, &data, &size) && size >= 4 + kBlockHeader + kStreamInfo &&
        memcmp(data, "fLaC", 4) == 0) {
        out->assign(data + 4 + kBlockHeader, data + 4 + kBlockHeader + kStreamInfo);
        return true;
    }
    // The single-block form must be exactly 38 bytes; its header is stripped.
    if (FindBytes(format, kKeyFlacStreamInfoRaw, &data, &size) && size == kBlockHeader + kStreamInfo) {
        out->assign(data + kBlockHeader, data + size);
        return true;
    }
    return false;
}

// The OpusHead with its pre-skip cleared: the track states the delay as
// kKeyEncoderDelay, which the decoding source drops by time, also after a
// seek, where a fresh decoder must not drop it again.
bool OpusConfig(const MetaData& format, std::vector<uint8_t>* out) {
    const uint8_t* head;
    size_t size;
    // 19 bytes is the smallest OpusHead (RFC 7845).
    if (!FindBytes(format, kKeyOpusHeader, &head, &size) || size < 19 || memcmp(head, "OpusHead", 8) != 0) return false;
    out->assign(head, head + size);
    (*out)[10] = (*out)[11] = 0;
    return true;
}

bool AacConfig(const MetaData& format, const char* mime, std::vector<uint8_t>* out) {
    int32_t adts = 0;
    // ADTS, by MIME type or by flag, leaves extradata empty.
    if (strcmp(mime, MEDIA_MIMETYPE_AUDIO_AAC_ADTS) == 0 || (format.findInt32(kKeyIsADTS, &adts) && adts != 0)) {
        return true;  // every frame carries its own header
    }
    const uint8_t *esds, *dsi;
    size_t esdsSize, dsiSize;
    // Otherwise the esds must hold non-empty decoder specific info.
    if (!FindBytes(format, kKeyESDS, &esds, &esdsSize) || !esdsDecoderSpecificInfo(esds, esdsSize, &dsi, &dsiSize) ||
        dsiSize == 0) {
        return false;
    }
    out->assign(dsi, dsi + dsiSize);
    return true;
}

// QuickTime's PCM formats, named by their sample entries.
bool IsMovPcm(const char* mime) {
    static const char* const kNames[] = {"sowt", "twos", "in24", "in32", "fl32", "fl64", "lpcm", "raw_"};
    // sizeof minus one is the prefix length without its terminator.
    static const char kPrefix[] = "audio/x-fourcc-";
    if (strncmp(mime, kPrefix, sizeof(kPrefix) - 1) != 0) return false;
    for (const char* name : kNames) {
        // The rest of the MIME type must match exactly, with case, unlike the table below.
        if (strcmp(mime + sizeof(kPrefix) - 1, name) == 0) return true;
    }
    return false;
}

bool PcmConfig(const MetaData& format, AudioCodecConfig* config) {
    int32_t encoding = 0, bigEndian = 0;
    format.findInt32(kKeyBitsPerSample, &config->bits);
    format.findInt32(kKeyPcmEncoding, &encoding);
    format.findInt32(kKeyPcmBigEndian, &bigEndian);
    config->isFloat = encoding == kAudioEncodingPcmFloat;
    config->bigEndian = bigEndian != 0;
    // A missing encoding means integer samples: float takes 32 or 64 bits, integer 8, 16, 24 or
    // 32, and rate and channels must be positive.
    return config->sampleRate > 0 && config->channels > 0 &&
           (config->isFloat ? config->bits == 32 || config->bits == 64
                            : config->bits == 8 || config->bits == 16 || config->bits == 24 || config->bits == 32);
}

}  // namespace

AudioCodec AudioCodecForMime(const char* mime) {
    if (mime == nullptr) return AudioCodec::kNone;
    static const struct {
        const char* const* mime;
        AudioCodec codec;
    } kTable[] = {
        {&MEDIA_MIMETYPE_AUDIO_AAC, AudioCodec::kAac},       {&MEDIA_MIMETYPE_AUDIO_AAC_ADTS, AudioCodec::kAac},
        {&MEDIA_MIMETYPE_AUDIO_AMR_NB, AudioCodec::kAmrNb},  {&MEDIA_MIMETYPE_AUDIO_AMR_WB, AudioCodec::kAmrWb},
        {&MEDIA_MIMETYPE_AUDIO_VORBIS, AudioCodec::kVorbis}, {&MEDIA_MIMETYPE_AUDIO_MPEG, AudioCodec::kMp3},
        {&MEDIA_MIMETYPE_AUDIO_FLAC, AudioCodec::kFlac},     {&MEDIA_MIMETYPE_AUDIO_OPUS, AudioCodec::kOpus},
    };
    for (const auto& entry : kTable) {
        // Compared without case; both AAC forms map to kAac.
        if (strcasecmp(mime, *entry.mime) == 0) return entry.codec;
    }
    return IsMovPcm(mime) ? AudioCodec::kPcm : AudioCodec::kNone;
}

bool ReadAudioCodecConfig(const MetaData& format, AudioCodecConfig* config) {
    const char* mime = nullptr;
    format.findCString(kKeyMIMEType, &mime);
    config->codec = AudioCodecForMime(mime);
    // Read before the switch so that PcmConfig can check them.
    format.findInt32(kKeySampleRate, &config->sampleRate);
    format.findInt32(kKeyChannelCount, &config->channels);
    bool ok = true;
    switch (config->codec) {
        case AudioCodec::kNone:
            ALOGW("no decoder for %s", mime != nullptr ? mime : "a track without a MIME type");
            return false;
        case AudioCodec::kAac: ok = AacConfig(format, mime, &config->extradata); break;
        case AudioCodec::kVorbis: ok = VorbisConfig(format, &config->extradata); break;
        case AudioCodec::kFlac: ok = FlacConfig(format, &config->extradata); break;
        case AudioCodec::kOpus: ok = OpusConfig(format, &config->extradata); break;
        // AMR is mono at a fixed rate (3GPP TS 26.101 / 26.201).
        case AudioCodec::kAmrNb: config->sampleRate = 8000, config->channels = 1; break;
        case AudioCodec::kAmrWb: config->sampleRate = 16000, config->channels = 1; break;
        // No extradata: every MP3 frame carries its own header.
        case AudioCodec::kMp3: break;
        case AudioCodec::kPcm: ok = PcmConfig(format, config); break;
    }
    // The MIME type is non-null here, as kNone returned earlier.
    if (!ok) ALOGW("%s track without a usable codec configuration", mime);
    return ok;
}

VideoCodec VideoCodecForMime(const char* mime) {
    if (mime == nullptr) return VideoCodec::kNone;
    if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) == 0) return VideoCodec::kAvc;
    if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_HEVC) == 0) return VideoCodec::kHevc;
    if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_VP8) == 0) return VideoCodec::kVp8;
    if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_VP9) == 0) return VideoCodec::kVp9;
    if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AV1) == 0) return VideoCodec::kAv1;
    return VideoCodec::kNone;
}

bool ReadVideoCodecConfig(const MetaData& format, VideoCodecConfig* config) {
    const char* mime = nullptr;
    format.findCString(kKeyMIMEType, &mime);
    config->codec = VideoCodecForMime(mime);
    if (config->codec == VideoCodec::kNone) {
        ALOGW("no decoder for %s", mime != nullptr ? mime : "a track without a MIME type");
        return false;
    }
    const uint8_t* record;
    size_t size;
    // VP8 and VP9 need no extradata, and AV1's av1C is taken only when present.
    if (config->codec == VideoCodec::kVp8 || config->codec == VideoCodec::kVp9) return true;
    if (config->codec == VideoCodec::kAv1) {
        if (FindBytes(format, kKeyAV1C, &record, &size)) config->extradata.assign(record, record + size);
        return true;
    }
    // AVC needs its avcC record and HEVC its hvcC.
    if (!FindBytes(format, config->codec == VideoCodec::kAvc ? kKeyAVCC : kKeyHVCC, &record, &size)) {
        ALOGW("%s track without its decoder configuration record", mime);
        return false;
    }
    // Track samples arrive with start codes, so the parameter sets go in
    // that form too (ISO/IEC 14496-10 Annex B).
    Bytes sps, pps;
    // HEVC's parameter sets all go into sps, and pps stays untouched; extradata is sps followed by
    // pps.
    const bool ok = config->codec == VideoCodec::kAvc ? avccToAnnexB(record, size, &sps, &pps)
                                                      : hvccToAnnexB(record, size, &sps);
    if (!ok) {
        ALOGW("%s track with a malformed decoder configuration record", mime);
        return false;
    }
    config->extradata = std::move(sps);
    config->extradata.insert(config->extradata.end(), pps.begin(), pps.end());
    return true;
}

}  // namespace android
