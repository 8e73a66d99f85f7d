/*
 * Cuts a Matroska or WebM input into the same container without decoding. The request is copied
 * into a MatroskaTrimRequest, and the trim runs into a buffered sink over the output file. Its
 * status is then turned into usage, input or write errors.
 */
#include "MatroskaTrimJob.h"

#include <cerrno>

#include <media/stagefright/ByteSink.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MatroskaTrim.h>
#include <media/stagefright/MediaErrors.h>

#include "CopyTrimOutput.h"
#include "JobError.h"
#include "OutputFile.h"

using namespace android;

namespace mediaeditor::engine {

// Exact, case-sensitive match.
bool isMatroskaTrim(const std::string& format) { return format == "webm" || format == "mkv"; }

void runMatroskaTrim(const TrimRequest& request, const JobControl& control, TrimResult& result) {
    MatroskaTrimRequest trim;
    trim.startUs = request.startUs;
    trim.endUs = request.endUs;
    trim.webm = request.format == "webm";
    trim.keyframe = request.keyframe;
    trim.salvage = request.salvage;
    if (request.tracks) {
        for (const long index : *request.tracks) {
            // Negative indices are refused here; indices past the last track come back from the
            // trim as BAD_INDEX.
            if (index < 0) usageError("--tracks: no track " + std::to_string(index) + " in " + request.inPath);
            trim.tracks.push_back(size_t(index));
        }
    }
    StageProgress progress(control, "copy", 1000);
    progress.update(0);
    // The fraction done, 0 to 1, is reported in thousandths, so 0.5 reports 500; the callback
    // returns false once the job is cancelled.
    trim.progress = [&](double done) {
        progress.update(int64_t(done * 1000));
        return control.cancel == nullptr || !control.cancel->cancelled();
    };
    OutputFile out(request.outPath, {request.inPath}, {request.force, control.cancel});
    sp<FdSink> sink = new FdSink(out.fd(), FdSink::kWriterBuffer);
    std::string why;
    const status_t err = TrimMatroska(new FileSource(request.inPath.c_str()), trim, sink.get(), &why, &result.samplesWritten);
    // Checked before the status, so a cancelled trim reports the cancellation rather than the
    // error it stopped with.
    checkCancelled(control.cancel);
    if (err == BAD_INDEX) usageError("--tracks: " + why + " in " + request.inPath);
    if (err == ERROR_UNSUPPORTED) inputError(request.inPath + ": " + request.format + " output is cut from Matroska/WebM only");
    finishCopyTrim(err, why, request, *sink, out, result);
    progress.complete();
}

}  // namespace mediaeditor::engine
