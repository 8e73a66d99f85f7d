#ifndef PLATFORM_MP3_MP3_INFO_FRAME_H_
#define PLATFORM_MP3_MP3_INFO_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp3/MP3FrameHeader.h"

namespace android {

// What the first frame of a written MP3 file states about the frames after
// it: a Xing/Info header and LAME's extension.
struct MP3InfoFields {
    uint64_t frames = 0;      // audio frames after the info frame
    uint64_t musicBytes = 0;  // the info frame and the audio frames
    uint8_t toc[100] = {};    // byte position of each percent of the time, in 256ths of musicBytes
    bool variableBitrate = false;
    uint32_t delay = 0;       // the extension's fields: encoder delay and padding, 12 bits each
    uint32_t padding = 0;
    uint16_t musicCrc = 0;    // over the audio frames
};

// The extension's CRC-16: polynomial 0x8005, bits reflected, from `crc`.
uint16_t MP3TagCrc(const uint8_t* data, size_t size, uint16_t crc = 0);
// The same, a bit at a time: the definition the fast one is tested against.
uint16_t MP3TagCrcReference(const uint8_t* data, size_t size, uint16_t crc = 0);

// The info frame's header for a stream whose first audio frame has header
// `first`: the same stream without CRC, at that frame's bitrate when the
// fields fit, else at the lowest that has room. False when none has.
bool MP3InfoFrameHeader(const uint8_t first[4], uint8_t out[4], MP3FrameHeader* parsed);

// The whole frame under `header`. `source` is the source's info frame (may
// be empty): the encoder settings in its extension are kept, its track
// loudness figures are not (they were measured over the whole source).
std::vector<uint8_t> BuildMP3InfoFrame(const uint8_t header[4], const MP3InfoFields& fields,
                                       const std::vector<uint8_t>& source);

// A silent frame of the stream whose first audio frame has header `next`,
// its main data ending with `size` bytes (at most 511): the bit reservoir
// that the frames after it draw on, when the frames that held it are not
// written. Empty when no bitrate has room.
std::vector<uint8_t> BuildMP3ReservoirFrame(const uint8_t next[4], const uint8_t* bytes, size_t size);

}  // namespace android

#endif
