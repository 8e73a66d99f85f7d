#include "engine/Join.h"

#include "JobError.h"

namespace mediaeditor::engine {

JoinResult join(const JoinRequest& request, const JobControl& control) {
    return runJobFor<JoinResult>([&](JoinResult&) { usageError(request.outPath + ": join is not available yet"); });
}

}  // namespace mediaeditor::engine
