/*
 * Parses MPEG audio layer III frame headers and finds where a run of frames begins in a data
 * source. ParseMP3FrameHeader turns four header bytes into version, rates, channels and frame
 * length. FindMP3Frame scans the source in windows for a sync word and accepts a candidate only
 * when the following headers agree on version, sample rate and channels. MP3MainDataBegin and
 * MP3FrameReservoir read main_data_begin from the side information for bit reservoir handling.
 */
#include "mp3/MP3FrameHeader.h"

#include <media/stagefright/MP3Frames.h>

#include <algorithm>
#include <vector>

namespace android {

namespace {

// kbit/s by bitrate index; MPEG-1, then MPEG-2 and 2.5 (Table 2.4.2.3).
const uint16_t kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Each value is an MPEG-1 rate; the MPEG-2 and 2.5 rates are derived from it by shifting right by
// one or two.
const uint32_t kRates[3] = {44100, 48000, 32000};

bool HeaderAt(const sp<DataSource>& source, off64_t offset, MP3FrameHeader* header) {
    uint8_t h[4];
    return source->readAt(offset, h, 4) == 4 && ParseMP3FrameHeader(h, header);
}

}  // namespace

uint32_t MP3FrameHeader::sideInfoBytes() const {
    // Side information is 17 or 32 bytes for MPEG-1 mono or stereo, and 9 or 17 at the lower
    // rates; a CRC adds 2 bytes.
    const uint32_t side = version == 1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    return side + (crc ? 2 : 0);
}

uint32_t MP3FrameHeader::mainDataBytes() const {
    const uint32_t used = 4 + sideInfoBytes();
    // This clamps to zero so that a frame shorter than its header and side information cannot wrap
    // the unsigned result.
    return frameBytes > used ? frameBytes - used : 0;
}

uint32_t MP3MainDataBegin(const uint8_t* frame, const MP3FrameHeader& header) {
    const uint8_t* side = frame + 4 + (header.crc ? 2 : 0);
    // 9 bits in MPEG-1, 8 in the lower rates.
    return header.version == 1 ? (uint32_t(side[0]) << 1 | side[1] >> 7) : side[0];
}

bool MP3FrameReservoir(const uint8_t* frame, size_t size, uint32_t* mainDataBegin, uint32_t* mainDataBytes) {
    MP3FrameHeader h;
    // The buffer must hold exactly one whole frame, its size equal to the length the header
    // states.
    if (size < 4 || !ParseMP3FrameHeader(frame, &h) || h.frameBytes != size) return false;
    *mainDataBegin = MP3MainDataBegin(frame, h);
    *mainDataBytes = h.mainDataBytes();
    return true;
}

bool ParseMP3FrameHeader(const uint8_t* h, MP3FrameHeader* out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    // This rejects the reserved version, every layer but III, free format (index 0), index 15 and
    // the reserved rate.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    MP3FrameHeader f;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.sampleRate = kRates[rateIndex] >> (f.version == 1 ? 0 : f.version == 2 ? 1 : 2);
    f.bitrate = kBitrates[f.version == 1 ? 0 : 1][bitrateIndex] * 1000u;
    f.channels = (h[3] >> 6) == 3 ? 1 : 2;
    f.samples = f.version == 1 ? 1152 : 576;
    f.crc = (h[1] & 1) == 0;
    const uint32_t padding = (h[2] >> 1) & 1;
    // For example, MPEG-1 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 after
    // truncation, plus the padding byte.
    f.frameBytes = (f.samples / 8) * f.bitrate / f.sampleRate + padding;
    *out = f;
    return true;
}

bool SameMP3Stream(const MP3FrameHeader& a, const MP3FrameHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

off64_t FindMP3Frame(const sp<DataSource>& source, off64_t from, off64_t limit, off64_t end, MP3FrameHeader* header) {
    if (limit <= from) return -1;
    // A sniff looks at a few bytes only: the window is no larger than the search.
    std::vector<uint8_t> window(static_cast<size_t>(std::min<off64_t>(64 * 1024, limit - from + 3)));
    // Windows overlap by 3 bytes, so a header that starts near the end of one window is read whole
    // from the next.
    for (off64_t base = from; base < limit; base += static_cast<off64_t>(window.size()) - 3) {
        const ssize_t n = source->readAt(base, window.data(), window.size());
        if (n < 4) return -1;
        for (ssize_t i = 0; i + 4 <= n && base + i < limit; ++i) {
            MP3FrameHeader first;
            if (!ParseMP3FrameHeader(&window[i], &first) || base + i + first.frameBytes > end) continue;
            // Sync words turn up inside audio data: the frames that follow
            // must agree before this is taken for a frame.
            off64_t next = base + i + first.frameBytes;
            bool agreed = true;
            // This confirms at most two frames and stops once fewer than 4 bytes remain before
            // end, so a frame near the end needs fewer matches.
            for (int k = 0; k < 2 && agreed && next + 4 <= end; ++k) {
                MP3FrameHeader h;
                agreed = HeaderAt(source, next, &h) && SameMP3Stream(first, h);
                next += h.frameBytes;
            }
            if (agreed) {
                *header = first;
                return base + i;
            }
        }
        // A short read means the source ended, so no later window can hold more data.
        if (n < static_cast<ssize_t>(window.size())) return -1;
    }
    return -1;
}

}  // namespace android
