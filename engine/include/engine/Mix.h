#ifndef MEDIAEDITOR_ENGINE_MIX_H
#define MEDIAEDITOR_ENGINE_MIX_H

#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// Background audio mixed into a recording. The background is converted to
// the main audio's format first and cut at its end. OUT's extension chooses
// the output: .wav or .flac for the mixed PCM, .m4a or .mp4 for it as AAC; a
// main recording with video needs .mp4 (its video is copied, its device
// items kept).
struct MixRequest {
    std::string mainPath;
    std::string bgmPath;
    std::string outPath;
    int mainGain = 0;  // dB, -60..60
    int bgmGain = 0;   // dB, -60..60
    int mixer = 4;     // 0 main only, 1 background only, 2 average, 3 background over main, 4 sum, 5 ducked
    int offsetMs = 0;  // when the background starts relative to the main audio; negative skips its start
    bool offsetFromDevice = false;  // offsetMs is the device's setting (so named in errors)
    bool loop = false;              // repeat a background shorter than the main audio
    bool salvage = false;           // mix what can be read of a damaged input
    bool force = false;             // replace a read-only or hard-linked OUT
};

struct MixResult {
    Error error;
    // With salvage: one line for each damaged input that was passed over.
    std::vector<std::string> warnings;
};

MixResult mix(const MixRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
