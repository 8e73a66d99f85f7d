/*
 * Cuts an audio or video file down to a list of kept time ranges. MP4-family outputs go to cutMp4,
 * FLAC to cutFlac and AMR to cutAmr, and a WAV output is handled here by copying raw PCM frames.
 * Each kept range is turned into an interval of sample frames. The source is then read in order
 * from the first range's start, and the part of each buffer inside the current range is written,
 * stamped with the count of frames written so far, so the ranges play back to back with no gap.
 * ReadCoverage records what was read, and progress is counted in frames.
 */
#include "engine/Cut.h"

#include <algorithm>

#include <media/MediaTrack.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "CutFormats.h"
#include "CutMp4.h"
#include "CutRanges.h"
#include "DeviceItems.h"
#include "Input.h"
#include "JobError.h"
#include "MuxerOutput.h"
#include "OutputFile.h"
#include "ReadCoverage.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// The sample frame a time falls in, as the trim counts it.
int64_t frameAt(int64_t timeUs, int32_t rate) { return timeUs * rate / 1000000; }

void runCut(const CutRequest& request, const JobControl& control, CutResult& result) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    // This test comes before the extension check because an explicit request.format can choose an
    // MP4-family output whatever the extension is; cutMp4 checks the output path itself.
    if (isMp4Output(request)) return cutMp4(request, control, result);
    const std::string outFormat = lowerExtension(outPath);
    if (outFormat != "wav" && outFormat != "flac" && outFormat != "amr" && outFormat != "awb") {
        usageError(outPath + ": only WAV, FLAC, AMR and MP4/M4A/3GP/MOV can be cut for now");
    }
    // The output path is checked against the input before any reading, and before the FLAC and AMR
    // paths are taken.
    checkOutputPath(outPath, {inPath}, request.force);
    if (outFormat == "flac") return cutFlac(request, control, result);
    if (outFormat == "amr" || outFormat == "awb") return cutAmr(request, control, result);
    // The samples as stored, beyond full scale included.
    Input in(inPath, false, true);
    // Only track 0 is used, and it must be raw audio in a WAV container.
    if (Input::mimeOf(in.fileFormat()) != MEDIA_MIMETYPE_CONTAINER_WAV ||
        Input::mimeOf(in.trackFormat(0)) != MEDIA_MIMETYPE_AUDIO_RAW) {
        inputError(inPath + ": only WAV can be cut for now");
    }
    const sp<AMessage> format = in.trackFormat(0)->dup();
    // A missing channel count or rate stays 0 and is refused below; a missing sample size counts
    // as 16 bits.
    int32_t channels = 0, rate = 0, bits = 16;
    format->findInt32("channel-count", &channels);
    format->findInt32("sample-rate", &rate);
    format->findInt32("bits-per-sample", &bits);
    // Bytes per sample are rounded up to whole bytes, then multiplied by the channel count, e.g. 2
    // channels at 24 bits gives 2 * 3 = 6.
    const int frameBytes = channels * ((bits + 7) / 8);
    if (channels <= 0 || rate <= 0 || frameBytes <= 0) inputError(inPath + ": the PCM format cannot be cut");
    result.kept = keptRanges(request.ranges, request.remove, in.durationUs());

    std::vector<std::pair<int64_t, int64_t>> frames;  // kept sample frames, [first, last)
    std::vector<std::pair<int64_t, int64_t>> times;
    int64_t total = 0;
    for (const TimeRange& r : result.kept) {
        // The end is clamped to the file's duration only when that duration is known, that is when
        // it is not negative.
        const int64_t endUs = std::min(r.endUs, in.durationUs() >= 0 ? in.durationUs() : r.endUs);
        // The duration is rounded down to the microsecond: a range to it keeps the last sample too.
        const bool toEnd = in.durationUs() >= 0 && r.endUs >= in.durationUs();
        // Example at 48000 Hz: 1000 frames last 20833.33 us, stored as 20833. frameAt(20833) gives
        // 999, which would drop the last frame, but rounding up gives (999984000 + 999999) /
        // 1000000 = 1000.
        frames.push_back({frameAt(r.startUs, rate), toEnd ? (endUs * rate + 999999) / 1000000 : frameAt(endUs, rate)});
        times.push_back({r.startUs, endUs});
        total += frames.back().second - frames.back().first;
    }
    // The output duration comes from the frame total, e.g. 96000 frames at 48000 Hz give 2000000
    // us.
    format->setInt64("durationUs", total * 1000000 / rate);

    OutputFile out(outPath, {inPath}, {request.force, control.cancel});
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(out.fd(), OUTPUT_FILE_FORMAT_WAVE);
    if (muxer->getMuxerState() != QNMediaMuxer::INITIALIZED) writeError(outPath + ": output format not supported");
    const ssize_t track = muxer->addTrack(format);
    if (track < 0) writeError(outPath + ": the writer refused the audio format");
    // The clamped microsecond ranges are passed so that the waveform is cut and joined per range.
    copyDeviceItems(in, *muxer, OUTPUT_FILE_FORMAT_WAVE, times);
    if (muxer->start() != OK) writeError(outPath + ": cannot start writing");

    QNMediaExtractorWrapper& w = in.wrapper();
    if (w.selectTrack(0) != OK) inputError(inPath + ": the audio cannot be read");
    // Progress runs up to the last kept frame and is updated with the running frame position.
    const StageProgress progress(control, "cut", frames.back().second);
    ReadCoverage coverage;
    size_t range = 0;
    int64_t timeUs = 0;
    // Buffers are stamped with their first sample's time rounded down to the microsecond.
    w.seekTo(times.front().first, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    // Buffer stamps are rounded down, so the first frame is recovered by rounding up: 20833 us at
    // 48000 Hz gives frame 1000. With no sample to read, the position is 0.
    int64_t position = w.getSampleTime(&timeUs) == OK ? (timeUs * rate + 999999) / 1000000 : 0;  // the buffer in hand's first frame
    while (range < frames.size() && w.getSampleTime(&timeUs) == OK) {
        checkCancelled(control.cancel);
        sp<ABuffer> buffer;
        const status_t err = w.readSampleData(&buffer);
        if (err != OK) {
            // A read failure is recorded and ends the loop, and whatever was already written is
            // still finished below.
            coverage.fail(timeUs, describeStatus(err));
            break;
        }
        coverage.saw(0, timeUs);
        // Coverage is told where the buffer's samples start and end in time.
        coverage.reached(0, timeUs + pcmDurationUs(buffer->size(), frameBytes, rate));
        // Only whole frames count; trailing bytes that do not fill a frame are not copied.
        const int64_t count = static_cast<int64_t>(buffer->size()) / frameBytes;
        // Every kept range that overlaps this buffer, in order.
        while (range < frames.size() && frames[range].first < position + count) {
            // Intersection of the range with the buffer. Example: a buffer covering [1000, 2024)
            // and a range [1500, 3000) give first 1500 and last 2024, so 524 frames are copied
            // from byte offset 500 * frameBytes.
            const int64_t first = std::max(frames[range].first, position);
            const int64_t last = std::min(frames[range].second, position + count);
            if (last > first) {
                sp<ABuffer> part = ABuffer::CreateAsCopy(buffer->data() + (first - position) * frameBytes,
                                                         static_cast<size_t>((last - first) * frameBytes));
                // The timestamp comes from the frames already written, not from the source time,
                // so each range starts right where the previous one ended.
                const status_t werr = muxer->writeSampleData(0, part, static_cast<size_t>(track),
                                                             result.framesWritten * 1000000 / rate, 1);
                if (werr != OK) writeError(outPath + ": write failed (" + describeWriteStatus(werr) + ")");
                result.framesWritten += last - first;
            }
            // A range that goes past this buffer stays current for the next buffer; a range that
            // ends inside it is passed, and the next range may start in the same buffer.
            if (frames[range].second > position + count) break;
            ++range;
        }
        // The position moves by the whole buffer whether or not any of it was kept.
        position += count;
        progress.update(position);
        if (w.advance() != OK) break;
    }
    // The read is expected to reach the end of the last kept range.
    coverage.expectReach(0, times.back().second);
    (void)coverage.report(inPath, false);
    // Failing here stops the job before finishOutput runs.
    if (result.framesWritten == 0) inputError(inPath + ": no samples in the ranges; nothing written");
    finishOutput(muxer, out);
    progress.complete();
}

}  // namespace

CutResult cut(const CutRequest& request, const JobControl& control) {
    return runJobFor<CutResult>([&](CutResult& result) { runCut(request, control, result); });
}

}  // namespace mediaeditor::engine
