// AMR cut exact to the 20 ms frame: every frame is a sync point, so the kept
// frames are copied as stored.

#include <media/MediaTrack.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/Rescale.h>

#include "CutFormats.h"
#include "DeviceItems.h"
#include "Input.h"
#include "MuxerOutput.h"
#include "OutputFile.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// One AMR frame lasts 20 ms, so frame index × kFrameUs is a frame's start time.
constexpr int64_t kFrameUs = 20000;

// A boundary falls on the nearest frame boundary: no kept time is more than
// half a frame from where it was asked for.
int64_t frameAt(int64_t us) { return Rescale(us, 1, kFrameUs, Rounding::kNearest); }

}  // namespace

// Checks that the input is AMR with exactly one AMR track, turns the kept time ranges into
// frame-index ranges, and opens an AMR muxer. It then copies every frame whose index falls in a
// range, and fails if fewer frames arrive than the ranges hold.
void cutAmr(const CutRequest& request, const JobControl& control, CutResult& result) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    Input in(inPath);
    // With any track count other than one, the mime is empty, so the check below refuses the file.
    const std::string mime = in.trackCount() == 1 ? Input::mimeOf(in.trackFormat(0)) : "";
    if (Input::mimeOf(in.fileFormat()) != MEDIA_MIMETYPE_CONTAINER_AMR ||
        (mime != MEDIA_MIMETYPE_AUDIO_AMR_NB && mime != MEDIA_MIMETYPE_AUDIO_AMR_WB)) {
        inputError(inPath + ": not an AMR file; an AMR OUT is cut from an AMR IN");
    }
    result.kept = keptRanges(request.ranges, request.remove, in.durationUs());
    // Frame count is known only with a duration; else -1 leaves ends unclamped. For example,
    // 1,015,000 µs is 50.75 frames and rounds to 51.
    const auto frames = keptUnits(result.kept, in.durationUs(), in.durationUs() >= 0 ? frameAt(in.durationUs()) : -1, frameAt, "20 ms frame");
    std::vector<std::pair<int64_t, int64_t>> times;
    int64_t total = 0;
    for (const auto& f : frames) {
        // Frame bounds in microseconds, for copyDeviceItems to fit the source's items to the kept
        // time.
        times.push_back({f.first * kFrameUs, f.second * kFrameUs});
        total += f.second - f.first;
    }
    const sp<AMessage> format = in.trackFormat(0)->dup();
    // For example, kept ranges of 50 and 30 frames give 80 × 20 ms = 1,600,000 µs.
    format->setInt64("durationUs", total * kFrameUs);

    OutputFile out(outPath, {inPath}, {request.force, control.cancel});
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(out.fd(), OUTPUT_FILE_FORMAT_AMR_A);
    if (muxer->getMuxerState() != QNMediaMuxer::INITIALIZED) writeError(outPath + ": output format not supported");
    const ssize_t track = muxer->addTrack(format);
    if (track < 0) writeError(outPath + ": the writer refused the AMR stream");
    copyDeviceItems(in, *muxer, OUTPUT_FILE_FORMAT_AMR_A, times);
    if (muxer->start() != OK) writeError(outPath + ": cannot start writing");

    QNMediaExtractorWrapper& w = in.wrapper();
    if (w.selectTrack(0) != OK) inputError(inPath + ": the audio cannot be read");
    // Every AMR frame is a sync point, so this lands on the first kept frame.
    w.seekTo(frames.front().first * kFrameUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    const StageProgress progress(control, "cut", frames.back().second);
    size_t range = 0;
    int64_t timeUs = 0;
    while (range < frames.size() && w.getSampleTime(&timeUs) == OK) {
        checkCancelled(control.cancel);
        // The reader's time is mapped back to a frame index so it can be compared with the ranges.
        const int64_t index = frameAt(timeUs);
        while (range < frames.size() && frames[range].second <= index) ++range;
        if (range < frames.size() && frames[range].first <= index) {
            sp<ABuffer> frame;
            const status_t err = w.readSampleData(&frame);
            if (err != OK) inputError(inPath + ": damaged at " + formatSeconds(timeUs) + " (" + describeStatus(err) + ")");
            // Output times run without gaps from zero: the nth frame written is stamped n × 20 ms,
            // which closes the gaps between ranges.
            const status_t werr = muxer->writeSampleData(0, frame, static_cast<size_t>(track), result.framesWritten * kFrameUs, 1);
            if (werr != OK) writeError(outPath + ": write failed (" + describeWriteStatus(werr) + ")");
            ++result.framesWritten;
        }
        progress.update(index);
        if (w.advance() != OK) break;
    }
    // A count short of the ranges' total means the input stopped early, whether at its end or at a
    // failed advance.
    if (result.framesWritten != total) {
        inputError(inPath + ": the audio ends at " + formatSeconds(timeUs) + ", before the end of the ranges (damaged?)");
    }
    finishOutput(muxer, out);
    progress.complete();
}

}  // namespace mediaeditor::engine
