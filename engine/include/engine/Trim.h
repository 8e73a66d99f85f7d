#ifndef MEDIAEDITOR_ENGINE_TRIM_H
#define MEDIAEDITOR_ENGINE_TRIM_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// A lossless cut of one range of IN into OUT. OUT is written beside itself
// as an unnamed file that takes OUT's name only when complete; OUT may not be
// IN, nor an existing file that is not a regular one.
struct TrimRequest {
    std::string inPath;
    std::string outPath;
    int64_t startUs = 0;
    int64_t endUs = -1;                       // -1: to the end of the file
    std::optional<std::vector<long>> tracks;  // source track indices; unset: all that fit the format
    std::string format;                       // mp4, m4a, 3gp, mov, wav, flac, amr, mp3, aac; empty: OUT's extension
    bool keyframe = false;                    // start at the sync sample itself
    bool salvage = false;                     // keep what can be read of a damaged input
    bool force = false;                       // replace a read-only or hard-linked OUT
};

struct TrimResult {
    Error error;
    // With salvage: the damage that was passed over, one line; else empty.
    std::string warning;
    // What the user should know of how the cut was made (an assumed encoder
    // delay, for one); empty when nothing.
    std::string note;
    size_t samplesWritten = 0;
};

TrimResult trim(const TrimRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
