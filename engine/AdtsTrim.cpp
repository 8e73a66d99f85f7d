/*
 * Trims one AAC track into an ADTS stream. The track's sample rate sets the length of one frame,
 * the output is opened through OutputFile and StreamOutput, and the reader seeks to the sync point
 * at or before --start. From there it copies each frame that overlaps the range. ReadCoverage
 * records the span that was read and the span that was expected, and its report becomes the
 * result's warning, with --salvage passed along to it. A range that yields no frame is an input
 * error.
 */
#include "AdtsTrim.h"

#include <media/stagefright/ADTSWriter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/Rescale.h>

#include "JobError.h"
#include "OutputFile.h"
#include "ReadCoverage.h"
#include "StreamOutput.h"

using namespace android;

namespace mediaeditor::engine {

void trimAdts(const TrimRequest& request, const JobControl& control, Input& in, TrimResult& result) {
    const size_t track = pickStreamTrack(request, in, MEDIA_MIMETYPE_AUDIO_AAC, "aac");
    auto& w = in.wrapper();
    const sp<MetaData> source = w.getTrackMeta(track, 0);
    int32_t rate = 0;
    if (source == nullptr || !source->findInt32(kKeySampleRate, &rate) || rate <= 0) {
        inputError(in.path() + ": the AAC track states no sample rate");
    }
    // An AAC frame holds 1024 samples; rounding up keeps the frame end at or past its true end.
    // For example, at 44100 Hz a frame is 23219.9 µs, rounded up to 23220.
    const int64_t frameUs = Rescale(1024, 1000000, rate, Rounding::kUp);
    OutputFile out(request.outPath, {in.path()}, {request.force, control.cancel});
    StreamOutput output(new ADTSWriter(out.fd()), new MetaData(*source), out);

    const bool endGiven = request.endUs >= 0;
    // The span that progress counts runs to --end, or to the input's duration when no end is
    // given.
    StageProgress progress(control, "copy", (endGiven ? request.endUs : in.durationUs()) - request.startUs);
    if (w.selectTrack(track) != OK || w.seekTo(request.startUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) != OK) {
        inputError(in.path() + ": nothing readable at --start (damaged?)");
    }
    ReadCoverage coverage;
    size_t index = 0;
    while (w.getSampleTrackIndex(&index) == OK) {
        checkCancelled(control.cancel);
        int64_t timeUs = 0;
        w.getSampleTime(&timeUs);
        // A frame that starts before the end is kept even if it plays past the end.
        if (endGiven && timeUs >= request.endUs) break;
        // A frame that starts before --start but plays into it is kept. For example, with start
        // 1,000,000 µs, a frame at 980,000 µs ends at 1,003,220 µs and is copied.
        if (timeUs + frameUs > request.startUs) {
            sp<ABuffer> frame;
            const status_t err = w.readSampleData(&frame);
            if (err != OK) {
                coverage.fail(timeUs, describeStatus(err));
                break;
            }
            coverage.saw(track, timeUs);
            coverage.reached(track, timeUs + frameUs);
            output.push(frame);
            progress.update(timeUs - request.startUs);
        }
        if (w.advance() != OK) break;
    }
    int64_t sourceUs = -1;
    in.trackFormat(track)->findInt64("durationUs", &sourceUs);
    // The reach expected is the requested end when it lies inside a known source duration, else
    // the source duration. When that is unknown (-1), nothing is expected.
    const int64_t wantUs = endGiven && (sourceUs < 0 || request.endUs < sourceUs) ? request.endUs : sourceUs;
    if (wantUs > 0) coverage.expectReach(track, wantUs);
    result.warning = coverage.report(in.path(), request.salvage);
    // This is checked before finish(), so an empty range never finishes the output.
    if (output.frames() == 0) inputError(in.path() + ": no samples in the range; nothing written");
    result.samplesWritten = output.frames();
    output.finish();
    progress.complete();
}

}  // namespace mediaeditor::engine
