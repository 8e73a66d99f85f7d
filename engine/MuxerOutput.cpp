/*
 * Stops the muxer and drops its reference before committing the output, reporting a failed stop as
 * a write error.
 */
#include "MuxerOutput.h"

#include "JobError.h"
#include "Input.h"

namespace mediaeditor::engine {

void finishOutput(android::sp<android::qnmediaeditor::QNMediaMuxer>& muxer, OutputFile& out) {
    const android::status_t err = muxer->stop();
    muxer.clear();
    if (err != android::OK) writeError(out.path() + ": write failed (" + describeWriteStatus(err) + ")");
    out.commit();
}

}  // namespace mediaeditor::engine
