/*
 * Checks a trim request against an Ogg Opus input, then copies the cut straight from the input
 * file into the output file's descriptor through a buffered sink. The input must hold exactly one
 * Opus track in an Ogg container, and the span must lie within its known duration. TrimOggOpus
 * does the page copy and reports a status, a reason and the samples written. finishCopyTrim then
 * settles both the result and the OutputFile from those, so the output is opened before the copy
 * and left to that call afterwards.
 */
#include "OpusTrim.h"

#include <media/stagefright/ByteSink.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OggOpusTrim.h>

#include "CopyTrimOutput.h"
#include "Input.h"
#include "JobError.h"
#include "OutputFile.h"

using namespace android;

namespace mediaeditor::engine {

bool isOpusTrim(const std::string& format) { return format == "opus" || format == "ogg"; }

void runOpusTrim(const TrimRequest& request, const JobControl& control, TrimResult& result) {
    Input in(request.inPath);
    const sp<AMessage> file = in.fileFormat();
    if (in.trackCount() != 1 || Input::mimeOf(in.trackFormat(0)) != MEDIA_MIMETYPE_AUDIO_OPUS ||
        Input::mimeOf(file) != MEDIA_MIMETYPE_CONTAINER_OGG) {
        inputError(request.inPath + ": " + request.format + " output is cut from Ogg Opus only");
    }
    if (request.tracks && (request.tracks->size() != 1 || request.tracks->front() != 0)) {
        usageError("--tracks: the Ogg Opus file has one track, 0");
    }
    const int64_t durationUs = in.durationUs();
    if (durationUs >= 0 && request.startUs >= durationUs) {
        inputError(request.inPath + ": --start lies past the end (" + formatSeconds(durationUs) + ")");
    }
    // The end may pass the duration by up to 1000 µs (one millisecond), so an end rounded from the
    // reported duration is still accepted.
    if (durationUs >= 0 && request.endUs > durationUs + 1000) {
        inputError(request.inPath + ": --end lies past the end (" + formatSeconds(durationUs) +
                   "); leave it out to keep everything to the end");
    }
    // With no end given, progress spans the rest of the duration; for example, a start of 2 s in a
    // 10 s file gives 8 s of work.
    StageProgress progress(control, "copy", (request.endUs >= 0 ? request.endUs : durationUs) - request.startUs);
    progress.update(0);
    OutputFile out(request.outPath, {request.inPath}, {request.force, control.cancel});
    sp<FdSink> sink = new FdSink(out.fd(), 64 * 1024);
    std::string why;
    const status_t err = TrimOggOpus(new FileSource(request.inPath.c_str()), request.startUs, request.endUs,
                                     request.salvage, sink.get(), &why, &result.samplesWritten);
    finishCopyTrim(err, why, request, *sink, out, result);
    progress.complete();
}

}  // namespace mediaeditor::engine
