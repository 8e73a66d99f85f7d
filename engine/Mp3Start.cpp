#include "Mp3Start.h"

#include <algorithm>

namespace mediaeditor::engine {

namespace {

// Frames read before the first shown one: enough for any reservoir (511
// bytes) at the lowest bitrates.
constexpr uint64_t kScanFrames = 128;

// Frames decoded before the first shown one for its output to be right: the
// one it overlaps with, and with one granule per frame (MPEG-2 and 2.5) the
// one before, whose overlap reaches the synthesis filter's history.
uint64_t overlapFrames(uint32_t frameSamples) { return frameSamples == 1152 ? 1 : 2; }

// Frames before the first shown one that the delay field can hide.
uint64_t hideable(uint64_t x0, uint32_t frameSamples) {
    return (kMp3MaxDelayField + kMp3DecoderDelay - x0 % frameSamples) / frameSamples;
}

}  // namespace

Mp3Start planMp3Start(uint64_t x0, uint32_t frameSamples) {
    Mp3Start s;
    s.firstShown = x0 / frameSamples;
    s.scanFrom = s.firstShown > kScanFrames ? s.firstShown - kScanFrames : 0;
    return s;
}

Mp3Lead planMp3Lead(uint64_t x0, uint32_t frameSamples, const Mp3Start& start, const std::vector<Mp3Reservoir>& frames) {
    Mp3Lead lead;
    if (frames.empty()) return lead;
    const uint64_t last = frames.size() - 1;  // the first shown frame's position
    const uint64_t decoded = last >= overlapFrames(frameSamples) ? last - overlapFrames(frameSamples) : 0;
    // The earliest frame holding main data of a frame that is decoded, and
    // how many bytes before `decoded` those frames need.
    uint64_t earliest = decoded;
    int64_t before = 0;
    for (uint64_t j = decoded; j <= last; ++j) {
        int64_t need = frames[j].mainDataBegin;
        for (uint64_t i = decoded; i < j; ++i) need -= frames[i].mainDataBytes;
        before = std::max(before, need);
        need = frames[j].mainDataBegin;
        uint64_t i = j;
        while (need > 0 && i > 0) need -= frames[--i].mainDataBytes;
        earliest = std::min(earliest, i);
        // Before the first frame of the stream there is nothing to miss.
        if (need > 0 && start.scanFrom > 0) lead.reached = false;
    }
    if (last - earliest <= hideable(x0, frameSamples) || start.scanFrom + decoded == 0) {
        lead.first = start.scanFrom + earliest;
        return lead;
    }
    lead.first = start.scanFrom + decoded - 1;
    lead.reservoirBytes = static_cast<uint32_t>(before);
    return lead;
}

}  // namespace mediaeditor::engine
