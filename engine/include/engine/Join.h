#ifndef MEDIAEDITOR_ENGINE_JOIN_H
#define MEDIAEDITOR_ENGINE_JOIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// The presentations of the inputs one after another in OUT, without
// re-encoding. Inputs must agree on their codecs and parameters; a mismatch
// is refused, naming the file and the difference, before anything is written.
struct JoinRequest {
    std::vector<std::string> inPaths;
    std::string outPath;
    bool force = false;  // replace a read-only or hard-linked OUT
};

struct JoinResult {
    Error error;
    int64_t durationUs = 0;  // of the output
};

JoinResult join(const JoinRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
