#include "engine/Split.h"

#include "JobError.h"

namespace mediaeditor::engine {

SplitResult split(const SplitRequest& request, const JobControl& control) {
    return runJobFor<SplitResult>([&](SplitResult&) { usageError(request.inPath + ": split is not available yet"); });
}

}  // namespace mediaeditor::engine
