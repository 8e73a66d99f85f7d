#ifndef MEDIAEDITOR_ENGINE_WAVEFORM_H
#define MEDIAEDITOR_ENGINE_WAVEFORM_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// A recording's waveform: the one stored in the file when it has one, else
// one built from the audio of a track (decoded when compressed).
struct WaveformRequest {
    std::string inPath;
    long track = -1;      // the track to build it from; -1: the first audio track
    std::string outPath;  // also saved here when set: .json, .png (a picture) or .bin (16-bit big-endian)
    bool force = false;   // replace a read-only or hard-linked OUT
};

struct WaveformResult {
    Error error;
    static constexpr int kIntervalUs = 20000;  // one value per 20 ms
    std::vector<uint16_t> values;              // peak per interval, 0 to 32767
    bool stored = false;                       // read from the file rather than built
};

WaveformResult waveform(const WaveformRequest& request, const JobControl& control = {});

// The values as JSON, with their interval and whether they were stored.
std::string waveformJson(const WaveformResult& result);

}  // namespace engine
}  // namespace mediaeditor

#endif
