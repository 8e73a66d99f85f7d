/*
 * Names formats that no extractor takes, so a refusal can say what the data was. It skips any
 * ID3v2 tags, reads up to 192 bytes, and tries an MPEG audio frame header first, then fixed
 * signatures at their offsets, then a transport-stream sync pattern. Null means nothing known
 * matched.
 */
#include "extractor/UnsupportedFormats.h"

#include <cstring>

#include "extractor/ID3v2Tag.h"

namespace android {

namespace {

struct Signature {
    size_t offset;
    const char* magic;
    size_t length;
    const char* name;
};

const Signature kSignatures[] = {
    {8, "AVI ", 4, "AVI"},
    {0, "caff", 4, "CAF"},
    {0, ".snd", 4, "Sun audio (.au)"},
    {0, "ADIF", 4, "AAC in ADIF"},
    {0, "\x00\x00\x01\xBA", 4, "MPEG program stream"},
    {0, "MThd", 4, "MIDI"},
    {0, "wvpk", 4, "WavPack"},
    {0, "MAC ", 4, "Monkey's Audio"},
    {0, "FLV", 3, "FLV"},
    {0, "\x30\x26\xB2\x75", 4, "ASF/WMA"},
};

// An MPEG audio frame header (ISO/IEC 11172-3, 2.4.1.3; ISO/IEC 13818-7
// for ADTS, whose layer bits are 0).
const char* MpegAudioName(const uint8_t* h) {
    // A frame begins with 11 sync bits: 0xFF, then the top three bits of the next byte set.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return nullptr;
    // The mask keeps the top four bits and the two layer bits; all four top bits set with layer
    // bits 0 is taken as ADTS.
    if ((h[1] & 0xF6) == 0xF0) return "damaged AAC in ADTS";
    switch ((h[1] >> 1) & 3) {
        case 1: return "MP3 without whole frames (free format or damaged)";
        case 2: return "MPEG audio layer II";
        case 3: return "MPEG audio layer I";
        default: return nullptr;
    }
}

}  // namespace

const char* NameUnsupportedFormat(const sp<DataSource>& source) {
    const off64_t start = SkipID3v2Tags(source, 0);
    uint8_t h[192] = {};
    const ssize_t n = source->readAt(start, h, sizeof(h));
    // Four bytes are too few to match anything, but data behind tags is still named as tagged.
    if (n < 4) return start > 0 ? "ID3-tagged data of an unknown kind" : nullptr;
    if (const char* mpeg = MpegAudioName(h)) return mpeg;
    // Behind an ID3 tag only MPEG audio is looked for, so the signatures are not tried.
    if (start > 0) return "ID3-tagged data of an unknown kind";
    for (const Signature& s : kSignatures) {
        // A signature counts only when its whole span lies within the bytes read, so a short file
        // is never compared past n.
        if (static_cast<size_t>(n) >= s.offset + s.length && memcmp(h + s.offset, s.magic, s.length) == 0) {
            return s.name;
        }
    }
    // Transport packets are 188 bytes, each starting with 0x47, so there are two sync bytes 188
    // apart; n must exceed 188 for h[188] to have been read.
    if (n > 188 && h[0] == 0x47 && h[188] == 0x47) return "MPEG transport stream";
    return nullptr;
}

}  // namespace android
