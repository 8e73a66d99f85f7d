#ifndef MEDIAEDITOR_ENGINE_CUT_H
#define MEDIAEDITOR_ENGINE_CUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// [startUs, endUs) of the source's timeline.
struct TimeRange {
    int64_t startUs = 0;
    int64_t endUs = 0;
};

// The kept ranges of IN played back to back into OUT, or with `remove` the
// rest. Ranges must be sorted, not overlap, not be empty and lie inside the
// file; anything else is a usage error naming the range, and nothing is
// written. WAV and FLAC are cut exact to the sample (FLAC still lossless:
// only the frames a range boundary cuts are encoded again), AMR exact to
// its 20 ms frame; OUT's extension names the format, the same as IN's.
struct CutRequest {
    std::string inPath;
    std::string outPath;
    std::vector<TimeRange> ranges;
    bool remove = false;
    bool force = false;  // replace a read-only or hard-linked OUT
};

struct CutResult {
    Error error;
    std::vector<TimeRange> kept;  // what the output holds, in the source's times
    int64_t framesWritten = 0;    // sample frames; AMR: 20 ms frames
};

CutResult cut(const CutRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
