#ifndef MP3_FRAMES_H_
#define MP3_FRAMES_H_

#include <cstddef>
#include <cstdint>

namespace android {

// The part in the bit reservoir of the whole layer III frame at `frame`:
// the bytes of main data it takes from the frames before it
// (main_data_begin) and those it holds after its side information. False
// when the bytes are not one whole frame.
bool MP3FrameReservoir(const uint8_t* frame, size_t size, uint32_t* mainDataBegin, uint32_t* mainDataBytes);

}  // namespace android

#endif
