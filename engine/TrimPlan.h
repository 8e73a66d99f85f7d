#ifndef ENGINE_TRIM_PLAN_H
#define ENGINE_TRIM_PLAN_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Input.h"

namespace mediaeditor::engine {

// What a lossless cut writes: the output format and the source tracks that
// go into it.
struct Plan {
    std::string format;  // mp4 (also for 3gp and mov), m4a, wav, flac or amr
    int muxFormat;
    std::vector<size_t> tracks;  // source track indices, in muxer order
};

// `format`: empty for OUT's extension. `tracks`: unset for every track, each
// of which must fit the format.
Plan makePlan(const std::string& format, const std::string& outPath, const std::optional<std::vector<long>>& tracks,
              const Input& in);

// Frame rate in hundredths of a frame per second, from the spacing of the
// first video samples after `startUs`; 0 when it cannot be told.
int estimateFps100(android::qnmediaeditor::QNMediaExtractorWrapper& w, size_t videoTrack, int64_t startUs);

}  // namespace mediaeditor::engine

#endif
