#ifndef MEDIAEDITOR_ENGINE_CUT_H
#define MEDIAEDITOR_ENGINE_CUT_H

#include <cstdint>
#include <optional>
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
// its 20 ms frame. MP4, M4A, 3GP and MOV output shows exactly the frames
// presented in each range: each range is read from the sync sample before it
// and the rest hidden by one edit per range and track.
struct CutRequest {
    std::string inPath;
    std::string outPath;
    std::vector<TimeRange> ranges;
    bool remove = false;
    std::optional<std::vector<long>> tracks;  // as TrimRequest::tracks
    std::string format;                       // as TrimRequest::format
    bool salvage = false;                     // keep what can be read of a damaged input
    bool force = false;                       // replace a read-only or hard-linked OUT
};

struct CutResult {
    Error error;
    // With salvage: the damage that was passed over, one line; else empty.
    std::string warning;
    std::vector<TimeRange> kept;  // what the output holds, in the source's times
    int64_t framesWritten = 0;    // sample frames (WAV, FLAC), 20 ms frames (AMR) or samples (MP4)
};

CutResult cut(const CutRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
