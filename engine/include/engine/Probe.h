#ifndef MEDIAEDITOR_ENGINE_PROBE_H
#define MEDIAEDITOR_ENGINE_PROBE_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// What a file holds. Counts come from the file's index where it has one;
// otherwise, or with `verify`, every sample is read.
struct ProbeRequest {
    std::string inPath;
    bool verify = false;
};

struct ProbeTrack {
    std::string mime, codec;
    int64_t durationUs = -1;
    int32_t bitrate = -1, width = 0, height = 0, displayWidth = 0, displayHeight = 0, rotation = 0;
    int32_t sampleRate = 0, channels = 0, bits = 0;
    int64_t samples = -1, syncSamples = -1;
    int64_t truncatedAtUs = -1;  // from the index: where the data stops short
    int32_t bookmarkSize = -1;
    // MP3: decoded samples that the duration leaves out at the start (the
    // encoder's delay and the decoder's) and at the end, as the file states
    // them; -1 when it does not.
    int32_t encoderDelay = -1, encoderPadding = -1;
};

// The device's items found in the file; empty strings and -1 for absent ones.
struct ProbeDeviceItems {
    std::string recordingType, location, userMessage, vrMeta;
    int64_t waveformValues = -1, waveform2Values = -1, uuidBytes = -1;
};

struct ProbeResult {
    // A damaged file is described as far as it could be read (`described`)
    // and still fails with where the damage starts.
    Error error;
    bool described = false;
    std::string container;
    int64_t sizeBytes = 0;
    int64_t durationUs = -1;
    int64_t bitrate = -1;
    std::vector<ProbeTrack> tracks;
    ProbeDeviceItems device;
};

ProbeResult probe(const ProbeRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
