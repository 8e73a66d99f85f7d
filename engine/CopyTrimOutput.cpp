/*
 * Turns the outcome of a copy that a platform copier wrote into a sink into the trim's result. A
 * failure with no reason is blamed on the write, and one with a reason is blamed on the input. A
 * reason on success becomes the warning. The sink is flushed before the output is committed.
 */
#include "CopyTrimOutput.h"

#include "Input.h"
#include "JobError.h"

namespace mediaeditor::engine {

void finishCopyTrim(android::status_t err, const std::string& why, const TrimRequest& request,
                    android::FdSink& sink, OutputFile& out, TrimResult& result) {
    // The reader names what it found wrong; a write that failed says nothing.
    if (err != android::OK && why.empty()) {
        writeError(request.outPath + ": write failed (" + describeWriteStatus(err) + ")");
    }
    // rfind at position 0 is a prefix test: a reason such as "damaged at 3.2 s" gets the --salvage
    // hint.
    const bool damage = why.rfind("damaged", 0) == 0;
    if (err != android::OK) {
        inputError(request.inPath + ": " + why + (damage ? " (--salvage keeps what could be read)" : ""));
    }
    if (!why.empty()) result.warning = request.inPath + ": " + why;
    const android::status_t flushed = sink.flush();
    if (flushed != android::OK) writeError(request.outPath + ": write failed (" + describeWriteStatus(flushed) + ")");
    out.commit();
}

}  // namespace mediaeditor::engine
