#ifndef MEDIAEDITOR_ENGINE_SPLIT_H
#define MEDIAEDITOR_ENGINE_SPLIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// IN cut into consecutive parts OUTDIR/NAME-001.EXT, NAME-002.EXT, ... that
// joined back give exactly IN's frames and samples. All parts appear or none;
// existing files are replaced only with `force`.
struct SplitRequest {
    std::string inPath;
    std::string outDir;
    std::vector<int64_t> atUs;  // split points, ascending, inside the file
    int64_t everyUs = 0;        // instead of atUs: parts of this length, the last shorter
    std::string baseName;       // NAME; empty: IN's name without its extension
    bool force = false;
};

struct SplitResult {
    Error error;
    std::vector<std::string> parts;  // the paths written, in order
};

SplitResult split(const SplitRequest& request, const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
