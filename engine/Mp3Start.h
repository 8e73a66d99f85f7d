#ifndef ENGINE_MP3_START_H
#define ENGINE_MP3_START_H

#include <cstdint>
#include <vector>

namespace mediaeditor::engine {

// Where an MP3 cut begins. Decoded samples are counted from the start of the
// source's decoded stream (encoder and decoder delay included), frames from
// the first audio frame. The output starts some frames before the first one
// it shows: the decoder needs the frames it overlaps with, and their main
// data may start in earlier frames (the bit reservoir). What comes before
// the cut is hidden by the output's delay field, which holds 12 bits; when
// the frames the reservoir needs lie further back than that, the bytes they
// hold are carried instead by one silent frame made for them.
struct Mp3Start {
    uint64_t firstShown = 0;  // the frame holding the first sample kept
    uint64_t scanFrom = 0;    // the earliest frame read for the reservoir
};

constexpr int64_t kMp3DecoderDelay = 529;
constexpr int64_t kMp3MaxDelayField = 4095;

// `x0`: the first decoded sample kept; `frameSamples`: 1152 or 576.
Mp3Start planMp3Start(uint64_t x0, uint32_t frameSamples);

// A frame's part in the bit reservoir.
struct Mp3Reservoir {
    uint32_t mainDataBegin = 0;  // bytes it takes from earlier frames
    uint32_t mainDataBytes = 0;  // bytes it holds after its side information
};

struct Mp3Lead {
    uint64_t first = 0;           // the first frame written (the made one stands in for it)
    uint32_t reservoirBytes = 0;  // > 0: a made frame carries this many bytes of main data from before first + 1
    bool reached = true;          // false: what the decoder needs lies before scanFrom
};

// What goes before the first shown frame, given the frames from
// `start.scanFrom` through `start.firstShown` in order.
Mp3Lead planMp3Lead(uint64_t x0, uint32_t frameSamples, const Mp3Start& start, const std::vector<Mp3Reservoir>& frames);

}  // namespace mediaeditor::engine

#endif
