// Turns the first entry of an ISO BMFF 'stsd' box into MetaData and CodecInfo for one track.
// ParseSampleDescription stores the raw entry box and skips the common SampleEntry fields. It then
// hands the rest to ParseVisual or ParseAudio according to the handler. Those read the fixed
// fields, look up child boxes ('btrt', 'pasp', 'avcC', 'hvcC', 'esds', 'dOps', 'enda', 'wave') and
// set the MIME type and codec configuration. A parse failure is returned only for the formats
// IsDecodedFormat lists; any other entry gets an "x-fourcc" MIME type from FourCCMime and is still
// carried.
#define LOG_TAG "MPEG4SampleEntry"
#include "mpeg4/MPEG4SampleEntry.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ABitReader.h>

#include "media/CodecSpecificData.h"
#include "mpeg4/MPEG4Box.h"

namespace android {
namespace mpeg4 {

namespace {

// SampleEntry: 6 reserved bytes and the data reference index.
constexpr size_t kSampleEntryBytes = 8;
// VisualSampleEntry fields after SampleEntry, up to the first child box.
constexpr size_t kVisualEntryBytes = 70;
// AudioSampleEntry fields after SampleEntry; QuickTime sound descriptions of
// version 1 and 2 add 16 and 36 bytes.
constexpr size_t kAudioEntryBytes = 20;

// Logs the reason and returns ERROR_MALFORMED, so each failure site is a single return.
status_t Malformed(const char* what) {
    ALOGW("malformed sample description: %s", what);
    return ERROR_MALFORMED;
}

// The codecs whose configuration this reader hands to decoders and writers.
bool IsDecodedFormat(uint32_t format) {
    // Only for these formats does ParseSampleDescription pass a parse failure on; for every other
    // format the failure is dropped and a fallback MIME type is used instead.
    switch (format) {
        case FourCC('m', 'p', '4', 'a'): case FourCC('s', 'a', 'm', 'r'): case FourCC('s', 'a', 'w', 'b'):
        case FourCC('a', 'v', 'c', '1'): case FourCC('a', 'v', 'c', '3'): case FourCC('h', 'v', 'c', '1'):
        case FourCC('h', 'e', 'v', '1'): case FourCC('m', 'p', '4', 'v'):
            return true;
        default:
            return false;
    }
}

const char* KindOfHandler(uint32_t handler) {
    // Gives the top-level MIME kind for the fallback name, so a 'sbtl' track with an unknown
    // format becomes "text/x-fourcc-...". Any handler not listed falls to "application".
    switch (handler) {
        case FourCC('v', 'i', 'd', 'e'): return "video";
        case FourCC('s', 'o', 'u', 'n'): return "audio";
        case FourCC('t', 'e', 'x', 't'):
        case FourCC('s', 'b', 't', 'l'):
        case FourCC('s', 'u', 'b', 't'): return "text";
        default: return "application";
    }
}

// Reads a 4-bit sampling frequency index, or the escape 0xF followed by the rate itself in 24
// bits. For example, index 3 gives 48000 and index 12 gives 7350. Indexes 13 and 14 have no table
// entry and fail, as does running out of bits.
bool ReadSampleRate(ABitReader* bits, int32_t* rate) {
    static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t index, explicitRate;
    if (!bits->getBitsGraceful(4, &index)) return false;
    if (index == 0xF) {
        if (!bits->getBitsGraceful(24, &explicitRate)) return false;
        *rate = static_cast<int32_t>(explicitRate);
        return true;
    }
    if (index >= sizeof(kRates) / sizeof(kRates[0])) return false;
    *rate = kRates[index];
    return true;
}

// AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1): object type, sample rate
// and channel configuration; channels is 0 when a program config element
// carries them instead.
bool ParseAudioSpecificConfig(const uint8_t* data, size_t size, int32_t* objectType, int32_t* sampleRate,
                              int32_t* channels) {
    ABitReader bits(data, size);
    uint32_t aot, channelConfig;
    if (!bits.getBitsGraceful(5, &aot)) return false;
    // Object type 31 is an escape: the next 6 bits are added to 32, so an extension of 10 gives
    // type 42.
    if (aot == 31) {
        uint32_t extension;
        if (!bits.getBitsGraceful(6, &extension)) return false;
        aot = 32 + extension;
    }
    if (!ReadSampleRate(&bits, sampleRate) || !bits.getBitsGraceful(4, &channelConfig)) return false;
    // Explicit SBR/PS signalling: the output runs at the extension rate.
    if (aot == 5 || aot == 29) {
        int32_t extensionRate;
        // A failed read of the extension rate keeps the core rate. objectType stays 5 or 29; the
        // core object type that follows is not read.
        if (ReadSampleRate(&bits, &extensionRate)) *sampleRate = extensionRate;
    }
    // Configurations 0 to 7 map through this table, so 7 gives 8 channels. Configuration 0, or any
    // value of 8 or more, reports 0, which ParseAac treats as "not stated" and leaves the channel
    // count from the entry.
    static const int32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
    *objectType = static_cast<int32_t>(aot);
    *channels = channelConfig < 8 ? kChannels[channelConfig] : 0;
    return true;
}

// The ES_Descriptor of an 'esds' payload, after its version and flags.
bool ReadEsds(ByteReader esds, ByteReader* descriptor, EsdsConfig* config) {
    uint8_t version;
    uint32_t flags;
    // esds is a copy, so moving past the header leaves the caller's reader where it was.
    // descriptor receives the bytes after version and flags, the form that is stored under
    // kKeyESDS.
    if (!ReadFullBoxHeader(&esds, &version, &flags) ||
        !esdsDecoderConfig(esds.current(), esds.remaining(), config)) {
        return false;
    }
    *descriptor = esds;
    return true;
}

void ReadBitrateBox(const ByteReader& children, CodecInfo* info) {
    ByteReader btrt(nullptr, 0);
    uint32_t bufferSize, maxBitrate, avgBitrate;
    // Only the average bitrate is kept; the buffer size and maximum are read just to reach it. A
    // missing or short box leaves info untouched. Both parsers call this before reading 'esds', so
    // a non-zero esds bitrate replaces it.
    if (FindChild(children, FourCC('b', 't', 'r', 't'), &btrt) && btrt.be32(&bufferSize) &&
        btrt.be32(&maxBitrate) && btrt.be32(&avgBitrate)) {
        info->avgBitrate = avgBitrate;
    }
}

// ISO/IEC 14496-12 12.1.4: the shape of a pixel, hSpacing:vSpacing; square
// pixels are left unsaid.
void ReadPixelAspect(const ByteReader& children, MetaData* meta) {
    ByteReader pasp(nullptr, 0);
    uint32_t h, v;
    // A 'pasp' of 4:3 sets 4 and 3. 1:1, a zero, or a value above INT32_MAX sets nothing, since
    // the keys are int32.
    if (FindChild(children, FourCC('p', 'a', 's', 'p'), &pasp) && pasp.be32(&h) && pasp.be32(&v) && h > 0 &&
        v > 0 && h != v && h <= INT32_MAX && v <= INT32_MAX) {
        meta->setInt32(kKeySARWidth, int32_t(h));
        meta->setInt32(kKeySARHeight, int32_t(v));
    }
}

// ISO/IEC 14496-15: the AVC record keeps lengthSizeMinusOne in byte 4, the
// HEVC record in byte 21.
status_t ReadNalConfig(const ByteReader& children, uint32_t box, uint32_t key, uint32_t type,
                       size_t minSize, size_t lengthByte, MetaData* meta, CodecInfo* info) {
    ByteReader config(nullptr, 0);
    if (!FindChild(children, box, &config)) return Malformed("no decoder configuration record");
    const uint8_t* p = config.current();
    // Both record types start with configurationVersion 1. minSize is the shortest record that
    // still holds the length byte: 7 for AVC (byte 4) and 23 for HEVC (byte 21).
    if (config.size() < minSize || p[0] != 1) return Malformed("bad decoder configuration record");
    // Only the low two bits count, so a byte of 0xFF gives 4-byte NAL length prefixes and 0xFD
    // gives 2. The whole record, not just this field, is stored under the given key.
    info->nalLengthSize = (p[lengthByte] & 3) + 1u;
    meta->setData(key, type, p, config.size());
    return OK;
}

status_t ParseVisual(uint32_t format, ByteReader r, MetaData* meta, CodecInfo* info) {
    uint8_t fixed[kVisualEntryBytes];
    // r starts after the 8 SampleEntry bytes. Once the 70 fixed bytes are read, r sits on the
    // first child box, which every FindChild below searches.
    if (!r.read(fixed, sizeof(fixed))) return Malformed("short visual entry");
    // Width and height are big-endian 16-bit values at bytes 16 to 19, after 16 bytes of
    // pre_defined and reserved fields.
    meta->setInt32(kKeyWidth, (fixed[16] << 8) | fixed[17]);
    meta->setInt32(kKeyHeight, (fixed[18] << 8) | fixed[19]);
    info->isVideo = true;
    ReadBitrateBox(r, info);
    ReadPixelAspect(r, meta);
    switch (format) {
        case FourCC('a', 'v', 'c', '1'):
        case FourCC('a', 'v', 'c', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
            return ReadNalConfig(r, FourCC('a', 'v', 'c', 'C'), kKeyAVCC, kTypeAVCC, 7, 4, meta, info);
        case FourCC('h', 'v', 'c', '1'):
        case FourCC('h', 'e', 'v', '1'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_HEVC);
            return ReadNalConfig(r, FourCC('h', 'v', 'c', 'C'), kKeyHVCC, kTypeHVCC, 23, 21, meta, info);
        case FourCC('m', 'p', '4', 'v'): {
            ByteReader esds(nullptr, 0), descriptor(nullptr, 0);
            EsdsConfig es;
            if (!FindChild(r, FourCC('e', 's', 'd', 's'), &esds) || !ReadEsds(esds, &descriptor, &es)) {
                return Malformed("mp4v without a usable esds");
            }
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_MPEG4);
            // Stores the ES_Descriptor payload without its version and flags, as ParseAac also
            // does.
            meta->setData(kKeyESDS, kTypeESDS, descriptor.current(), descriptor.remaining());
            if (es.avgBitrate > 0) info->avgBitrate = es.avgBitrate;
            return OK;
        }
        // H.263 and VP9 need no configuration here; setting the MIME type is enough for the entry
        // to count as read.
        case FourCC('s', '2', '6', '3'):
        case FourCC('h', '2', '6', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_H263);
            return OK;
        case FourCC('v', 'p', '0', '9'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_VP9);
            return OK;
        default:
            // An unlisted codec still gets a name, e.g. 'av01' gives "video/x-fourcc-av01", and no
            // configuration.
            meta->setCString(kKeyMIMEType, FourCCMime("video", format).c_str());
            return OK;
    }
}

// The sound description's rate and channels; version 2 (QuickTime) moves
// them, and the PCM layout, behind the version 0 fields.
struct SoundFields {
    uint32_t channels;
    uint32_t rate;
    // Sample size in bits, as the entry declares it; SetMovPcmLayout may replace it with the width
    // the format implies.
    uint32_t bits;
    // Set only by a version 2 description; stays 0 for versions 0 and 1.
    uint32_t lpcmFlags = 0;
};

bool ReadSoundV2(ByteReader* r, SoundFields* f) {
    uint32_t structSize, channels, always7F, bits, flags, bytesPerPacket, framesPerPacket;
    uint64_t rateBits;
    // These are 4+8+6*4 = 36 bytes, the version 2 extension. always7F, bytesPerPacket and
    // framesPerPacket are read only to keep r moving and are not kept.
    if (!r->be32(&structSize) || !r->be64(&rateBits) || !r->be32(&channels) || !r->be32(&always7F) ||
        !r->be32(&bits) || !r->be32(&flags) || !r->be32(&bytesPerPacket) || !r->be32(&framesPerPacket)) {
        return false;
    }
    double rate;
    // The rate is the bit pattern of a 64-bit IEEE double; memcpy reinterprets the big-endian bits
    // without a conversion. 44100.0 rounds to 44100; anything outside 1 to 10^7 becomes 0.
    memcpy(&rate, &rateBits, sizeof(rate));
    f->channels = channels;
    f->rate = rate >= 1 && rate <= 1e7 ? static_cast<uint32_t>(rate + 0.5) : 0;
    f->bits = bits;
    f->lpcmFlags = flags;
    return true;
}

// QuickTime PCM: the layout follows from the format, 'enda' (in the entry or
// its 'wave') marks little-endian samples of the formats that default to
// big-endian, and 'lpcm' gives it in its flags (float 1, big-endian 2).
void SetMovPcmLayout(uint32_t format, const ByteReader& children, const SoundFields& sound, MetaData* meta) {
    uint32_t bits = sound.bits;
    bool isFloat = false, bigEndian = true;
    // The format sets the defaults: 'sowt' is little-endian, 'in24' forces 24 bits whatever the
    // entry says, and so on. A format not listed returns without setting any PCM key.
    switch (format) {
        case FourCC('s', 'o', 'w', 't'): bigEndian = false; break;
        case FourCC('t', 'w', 'o', 's'): break;
        case FourCC('r', 'a', 'w', ' '): bits = 8; break;
        case FourCC('i', 'n', '2', '4'): bits = 24; break;
        case FourCC('i', 'n', '3', '2'): bits = 32; break;
        case FourCC('f', 'l', '3', '2'): bits = 32, isFloat = true; break;
        case FourCC('f', 'l', '6', '4'): bits = 64, isFloat = true; break;
        case FourCC('l', 'p', 'c', 'm'):
            isFloat = (sound.lpcmFlags & 1) != 0;
            bigEndian = (sound.lpcmFlags & 2) != 0;
            break;
        default: return;
    }
    ByteReader wave(nullptr, 0), enda(nullptr, 0);
    uint16_t little = 0;
    // 'enda' is looked for among the entry's children, then inside 'wave'. A non-zero 16-bit value
    // means little-endian. An 'lpcm' entry skips the lookup because its flags already decide.
    if (format != FourCC('l', 'p', 'c', 'm') &&
        (FindChild(children, FourCC('e', 'n', 'd', 'a'), &enda) ||
         (FindChild(children, FourCC('w', 'a', 'v', 'e'), &wave) && FindChild(wave, FourCC('e', 'n', 'd', 'a'), &enda))) &&
        enda.be16(&little) && little != 0) {
        bigEndian = false;
    }
    // 8-bit samples are unsigned only in 'raw '.
    if (bits == 0 || bits > 64 || bits % 8 != 0 || (isFloat && bits != 32 && bits != 64) ||
        (bits == 8 && format != FourCC('r', 'a', 'w', ' '))) {
        return;
    }
    meta->setInt32(kKeyBitsPerSample, static_cast<int32_t>(bits));
    meta->setInt32(kKeyPcmEncoding, isFloat ? kAudioEncodingPcmFloat
                                   : bits == 8 ? kAudioEncodingPcm8bit
                                   : bits == 16 ? kAudioEncodingPcm16bit
                                   : bits == 24 ? kAudioEncodingPcm24bitPacked : kAudioEncodingPcm32bit);
    // Byte order has no meaning for one-byte samples, so no key is set for them.
    if (bits > 8) meta->setInt32(kKeyPcmBigEndian, bigEndian ? 1 : 0);
}

status_t ParseAac(const ByteReader& children, MetaData* meta, CodecInfo* info) {
    ByteReader esds(nullptr, 0), wave(nullptr, 0);
    // QuickTime files may nest 'esds' inside 'wave'; the direct child is tried first.
    if (!FindChild(children, FourCC('e', 's', 'd', 's'), &esds) &&
        !(FindChild(children, FourCC('w', 'a', 'v', 'e'), &wave) &&
          FindChild(wave, FourCC('e', 's', 'd', 's'), &esds))) {
        return Malformed("mp4a without esds");
    }
    ByteReader descriptor(nullptr, 0);
    EsdsConfig es;
    if (!ReadEsds(esds, &descriptor, &es)) return Malformed("bad esds");
    if (es.avgBitrate > 0) info->avgBitrate = es.avgBitrate;
    switch (es.objectTypeIndication) {
        case 0x40:  // MPEG-4 audio
        case 0x66:  // MPEG-2 AAC main, LC and SSR
        case 0x67:
        case 0x68: {
            int32_t aot, rate, channels;
            // es.dsi is the DecoderSpecificInfo that ReadEsds found, which here is an
            // AudioSpecificConfig.
            if (!ParseAudioSpecificConfig(es.dsi, es.dsiSize, &aot, &rate, &channels)) {
                return Malformed("bad AudioSpecificConfig");
            }
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
            meta->setInt32(kKeyAACProfile, aot);
            meta->setInt32(kKeySampleRate, rate);
            // A channel count of 0 keeps the count already taken from the sample entry.
            if (channels > 0) meta->setInt32(kKeyChannelCount, channels);
            break;
        }
        case 0x69:  // MPEG-2 and MPEG-1 audio layers
        case 0x6B:
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
            break;
        default:
            // Carried as stored; only its decoding is out of reach.
            ALOGW("audio object type 0x%02x is not decoded", es.objectTypeIndication);
            // Gives "audio/x-fourcc-mp4a", so the track is still carried with its esds below.
            meta->setCString(kKeyMIMEType, FourCCMime("audio", FourCC('m', 'p', '4', 'a')).c_str());
            break;
    }
    // Reached by every object type, so the descriptor is stored even when it is not decoded.
    meta->setData(kKeyESDS, kTypeESDS, descriptor.current(), descriptor.remaining());
    return OK;
}

// The dOps box (Opus in ISO BMFF, 4.3.2) as the OpusHead the decoder takes
// (RFC 7845, 5.1): the same fields, little-endian. The pre-skip stays the
// edit list's to apply, as for AAC's priming.
status_t ParseOpus(const ByteReader& children, MetaData* meta) {
    // The MIME type is set before any check, so an entry without a usable dOps still returns OK as
    // Opus. ParseSampleDescription then keeps that type.
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
    ByteReader dops(nullptr, 0);
    uint8_t version, channels, family;
    uint16_t preSkip, gain;
    uint32_t rate;
    if (!FindChild(children, FourCC('d', 'O', 'p', 's'), &dops) || !dops.u8(&version) || !dops.u8(&channels) ||
        !dops.be16(&preSkip) || !dops.be32(&rate) || !dops.be16(&gain) || !dops.u8(&family) || version != 0 ||
        channels == 0 || (family != 0 && !dops.has(2u + channels))) {
        ALOGW("Opus sample entry without a usable dOps; carried, not decoded");
        return OK;
    }
    // The OpusHead magic, version 1, channel count, then little-endian fields. For example, a
    // pre-skip of 0x0138 is pushed as 0x38, 0x01.
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
    for (int shift : {0, 8}) head.push_back(uint8_t(preSkip >> shift));
    for (int shift : {0, 8, 16, 24}) head.push_back(uint8_t(rate >> shift));
    for (int shift : {0, 8}) head.push_back(uint8_t(gain >> shift));
    head.push_back(family);
    // Appends the mapping table's bytes as they appear in dOps.
    if (family != 0) head.insert(head.end(), dops.current(), dops.current() + 2 + channels);
    meta->setData(kKeyOpusHeader, 0, head.data(), head.size());
    // Opus always decodes at 48000 Hz; the input rate from dOps survives only inside the header.
    meta->setInt32(kKeySampleRate, 48000);
    meta->setInt32(kKeyChannelCount, channels);
    return OK;
}

status_t ParseAudio(uint32_t format, ByteReader r, MetaData* meta, CodecInfo* info) {
    uint16_t version, revision, channels, sampleSize, preDefined, reserved;
    uint32_t vendor, rate;
    // These are the 20 AudioSampleEntry bytes after SampleEntry. QuickTime reads them as version,
    // revision and vendor.
    if (!r.be16(&version) || !r.be16(&revision) || !r.be32(&vendor) || !r.be16(&channels) ||
        !r.be16(&sampleSize) || !r.be16(&preDefined) || !r.be16(&reserved) || !r.be32(&rate)) {
        return Malformed("short audio entry");
    }
    // The rate is 16.16 fixed point and the shift keeps the integer part, so 44100 << 16 gives
    // 44100. A version 2 description replaces all three values.
    SoundFields sound{channels, rate >> 16, sampleSize};
    if (version == 2 && !ReadSoundV2(&r, &sound)) return Malformed("short sound description");
    // Version 1 adds 16 bytes that are not used; skipping them leaves r on the first child box.
    if (version == 1 && !r.skip(16)) return Malformed("short sound description");
    info->isAudio = true;
    // Taken from the entry; AMR, AAC and Opus may overwrite these below.
    meta->setInt32(kKeyChannelCount, static_cast<int32_t>(sound.channels));
    meta->setInt32(kKeySampleRate, static_cast<int32_t>(sound.rate));
    ReadBitrateBox(r, info);
    switch (format) {
        case FourCC('m', 'p', '4', 'a'):
            return ParseAac(r, meta, info);
        case FourCC('s', 'a', 'm', 'r'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AMR_NB);
            // AMR-NB is mono at 8 kHz whatever the entry states, and AMR-WB below is mono at 16
            // kHz.
            meta->setInt32(kKeyChannelCount, 1);
            meta->setInt32(kKeySampleRate, 8000);
            return OK;
        case FourCC('s', 'a', 'w', 'b'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AMR_WB);
            meta->setInt32(kKeyChannelCount, 1);
            meta->setInt32(kKeySampleRate, 16000);
            return OK;
        case FourCC('.', 'm', 'p', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
            return OK;
        case FourCC('O', 'p', 'u', 's'):
            return ParseOpus(r, meta);
        default:
            meta->setCString(kKeyMIMEType, FourCCMime("audio", format).c_str());
            // PCM keys are added only for the QuickTime PCM formats SetMovPcmLayout lists.
            SetMovPcmLayout(format, r, sound, meta);
            return OK;
    }
}

}  // namespace

std::string FourCCMime(const char* kind, uint32_t fourcc) {
    std::string mime = std::string(kind) + "/x-fourcc-";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(fourcc >> shift);
        // Bytes go high to low, and anything other than a letter, digit, '-' or '.' becomes '_',
        // so 'raw ' gives "audio/x-fourcc-raw_".
        mime += isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    }
    return mime;
}

status_t ParseSampleDescription(ByteReader stsd, uint32_t handler, MetaData* meta, CodecInfo* info) {
    uint8_t version;
    uint32_t flags, count;
    // A description with no entries fails before any entry is looked at.
    if (!ReadFullBoxHeader(&stsd, &version, &flags) || !stsd.be32(&count) || count == 0) {
        return Malformed("empty sample description");
    }
    // Only the first description is used; samples that point at others are
    // read as if they shared it.
    BoxIterator it(stsd);
    if (!it.next()) return Malformed("no sample entry");
    const uint32_t format = it.header().type;
    ByteReader entry = it.payload();
    // entry.current() is just past the box header; stepping back headerSize gives the start of the
    // box, so the whole entry, header included, is stored.
    meta->setData(kKeySampleEntry, 0, entry.current() - it.header().headerSize, it.header().size);
    meta->setInt32(kKeyHandlerType, static_cast<int32_t>(handler));
    status_t err = OK;
    // Other handlers are not parsed; err stays OK and the track falls through to the fallback
    // name.
    if (handler == FourCC('s', 'o', 'u', 'n') || handler == FourCC('v', 'i', 'd', 'e')) {
        err = !entry.skip(kSampleEntryBytes) ? Malformed("short sample entry")
              : handler == FourCC('v', 'i', 'd', 'e') ? ParseVisual(format, entry, meta, info)
                                                      : ParseAudio(format, entry, meta, info);
    }
    // An entry this reader does not decode need not be read to be copied: one
    // it cannot read is carried all the same, without picture size or rate.
    if (err == OK && meta->hasData(kKeyMIMEType)) return OK;
    // For example, an 'avc1' entry without 'avcC' fails the track, while an unreadable 'ac-3'
    // entry becomes "audio/x-fourcc-ac-3" and returns OK.
    if (err != OK && IsDecodedFormat(format)) return err;
    // Reached by entries whose parser set no MIME type, by other handlers, and by failed entries
    // of formats not decoded here.
    meta->setCString(kKeyMIMEType, FourCCMime(KindOfHandler(handler), format).c_str());
    return OK;
}

}  // namespace mpeg4
}  // namespace android
