#ifndef MEDIAEDITOR_ENGINE_WAVEFORM_H
#define MEDIAEDITOR_ENGINE_WAVEFORM_H

#include <cstdint>
#include <functional>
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

// Min/max pairs of a span of the audio, as web players draw them: for each
// pixel of `samplesPerPixel` sample frames and each channel, the lowest and
// highest sample. Give `pixels` (the span's frames spread over at most that
// many), `samplesPerPixel`, or `pixelsPerSecond` (the rate divided by it).
struct WaveformDataRequest {
    std::string inPath;
    long track = -1;         // -1: the first audio track
    int64_t startUs = 0;
    int64_t endUs = -1;      // -1: to the end
    long pixels = 0;
    long samplesPerPixel = 0;
    long pixelsPerSecond = 0;
    int bits = 16;           // 8 or 16
    std::string outPath;     // also saved here when set: .json or .dat
    bool force = false;      // replace a read-only or hard-linked OUT
};

struct WaveformDataResult {
    Error error;
    int32_t sampleRate = 0, channels = 0, samplesPerPixel = 0, bits = 16;
    std::vector<int16_t> data;  // per pixel, per channel: min, max
    size_t length() const { return channels > 0 ? data.size() / (2 * size_t(channels)) : 0; }
};

constexpr long kMaxWaveformPixels = 1000000;

// `onPixels`, when set, hears of the pixels as they are made, in order:
// the result so far (its rate, channels and samples per pixel set) and how
// many pixels of its data are new.
using WaveformPixels = std::function<void(const WaveformDataResult& soFar, size_t newPixels)>;
WaveformDataResult waveformData(const WaveformDataRequest& request, const JobControl& control = {},
                                const WaveformPixels& onPixels = {});

// Version 2 of the common waveform data layouts: JSON, and the binary .dat
// (a little-endian header of version, flags, rate, samples per pixel,
// length and channels, then the pairs as 8 or 16-bit integers).
std::string waveformDataJson(const WaveformDataResult& result);
std::string waveformDataBinary(const WaveformDataResult& result);

}  // namespace engine
}  // namespace mediaeditor

#endif
