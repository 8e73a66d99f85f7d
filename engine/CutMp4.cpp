/*
 * Copies the kept ranges of an MP4-family file into an MP4, M4A, 3GP or MOV output without
 * re-encoding. cutMp4 plans the tracks and adds each one to the muxer with the output's total
 * duration, copies device items and sets the frame rate, then calls copyRange once per range.
 * copyRange seeks every track to the range start through seekTrimStart. It passes each sample
 * through that track's TrimWindow and writes the samples the window gives out, moved onto the
 * output's time line. The same Track objects and Writing bundle are used for every range, and each
 * range is placed where the previous one ended.
 */
#include "CutMp4.h"

#include <algorithm>
#include <map>
#include <set>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/Rescale.h>

#include "CutRanges.h"
#include "DeviceItems.h"
#include "Input.h"
#include "JobError.h"
#include "MuxerOutput.h"
#include "OutputFile.h"
#include "ReadCoverage.h"
#include "TrimPlan.h"
#include "TrimWindow.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// One output track: its source index, the index the muxer gave it, the preroll and source duration
// used when trimming, and the window that decides which samples are written.
struct Track {
    size_t source = 0;
    size_t muxIndex = 0;
    bool video = false;
    // Stays 0 for every codec except AAC, AMR-NB and AMR-WB, whose tracks then shift by whole
    // samples.
    int32_t sampleRate = 0;  // audio the writer counts in samples
    int64_t prerollUs = 0;
    int64_t durationUs = -1;  // the source track's, -1 when unknown
    TrimWindow window;
};

// Shared by every copyRange call; samples counts the samples written over all ranges and tracks,
// and becomes the result's framesWritten.
struct Writing {
    QNMediaMuxer& muxer;
    const std::string& outPath;
    const JobControl& control;
    const StageProgress& progress;
    int64_t samples = 0;
};

// How far a track's samples move from the source's time line to the
// output's. Audio moves by whole samples, the joint rounded to the sample
// where it lies on the output, so every range starts on the sample of the
// source its start falls on.
int64_t shiftUs(const Track& t, const TimeRange& range, int64_t outputUs) {
    // Tracks with no sample rate move by exactly the distance between the range start and its
    // place on the output.
    if (t.sampleRate <= 0) return outputUs - range.startUs;
    // Both positions are rounded to samples before they are subtracted. Example at 48000 Hz: a
    // range starting at 10 us placed at output 0 rounds to sample 0 at both ends, so the shift is
    // 0 rather than -10 us.
    const int64_t samples = Rescale(outputUs, t.sampleRate, 1000000, Rounding::kNearest) -
                            Rescale(range.startUs, t.sampleRate, 1000000, Rounding::kNearest);
    return Rescale(samples, 1000000, t.sampleRate, Rounding::kNearest);
}

// Copies one range, placed at `outputUs` on the output's time line; false
// when nothing could be read from where the range starts.
bool copyRange(Input& in, std::vector<Track>& tracks, const TimeRange& range, int64_t outputUs, Writing& out,
               ReadCoverage& coverage) {
    QNMediaExtractorWrapper& w = in.wrapper();
    std::vector<TrimTrack> reading;
    // Each entry points at its Track's window, so seekTrimStart works on the same windows that are
    // stepped below.
    for (Track& t : tracks) reading.push_back({t.source, t.prerollUs, &t.window});
    // A false return here leads the caller to record that nothing was readable in the range.
    if (!seekTrimStart(w, reading, range.startUs, range.endUs)) return false;
    std::map<size_t, Track*> bySource;
    for (Track& t : tracks) bySource[t.source] = &t;
    std::set<size_t> open;
    // Sources still taking samples; the loop ends once every track has closed or the extractor has
    // no more samples.
    for (const Track& t : tracks) open.insert(t.source);
    size_t source;
    // Reused from sample to sample.
    sp<MetaData> meta;
    while (!open.empty() && w.getSampleTrackIndex(&source) == OK) {
        checkCancelled(out.control.cancel);
        int64_t timeUs = 0;
        w.getSampleTime(&timeUs);
        w.getSampleMeta(&meta);
        const auto found = bySource.find(source);
        if (found == bySource.end()) {  // a track left out of the cut
            if (w.advance() != OK) break;
            continue;
        }
        Track& t = *found->second;
        coverage.saw(source, timeUs);
        const TrimWindow::Step step = t.window.step(timeUs, meta);
        // The closed track is unselected and the loop goes on without advance, asking the
        // extractor for its current sample again.
        if (step == TrimWindow::Step::kClose) {
            w.unselectTrack(source);
            open.erase(source);
            continue;
        }
        // A step that is neither read nor close skips the sample through advance alone.
        if (step == TrimWindow::Step::kRead) {
            sp<ABuffer> buffer;
            const status_t err = w.readSampleData(&buffer);
            if (err != OK) {
                coverage.fail(timeUs, describeStatus(err));
                break;
            }
            int32_t sync = 0;
            // The sample is marked as a sync frame only when its metadata says so; missing
            // metadata gives 0.
            const uint32_t flags = meta != nullptr && meta->findInt32(kKeyIsSyncFrame, &sync) && sync ? 1 : 0;
            t.window.markShown(meta, range.startUs, range.endUs, buffer, outputUs);
            // Samples reach the muxer only through this callback, so the window decides which of
            // them are written; each one is written at its source time plus the track's shift.
            t.window.take({buffer, timeUs, flags}, [&](const TrimWindow::Sample& s) {
                const status_t werr = out.muxer.writeSampleData(t.video ? 1 : 0, s.buffer, t.muxIndex,
                                                                s.timeUs + shiftUs(t, range, outputUs), s.flags);
                if (werr != OK) writeError(out.outPath + ": write failed (" + describeWriteStatus(werr) + ")");
                ++out.samples;
            });
            // The time inside the range is clamped to the range's length, so preroll samples
            // before the start cannot make progress go below outputUs.
            out.progress.update(outputUs + std::clamp<int64_t>(timeUs - range.startUs, 0, range.endUs - range.startUs));
        }
        if (w.advance() != OK) break;
    }
    for (const Track& t : tracks) {
        // A track that ends before the range does is expected only up to its own end, and a track
        // that ends before the range starts is not checked at all.
        const int64_t wantUs = t.durationUs >= 0 ? std::min(range.endUs, t.durationUs) : range.endUs;
        if (wantUs > range.startUs) coverage.expectReach(t.source, wantUs);
    }
    // True even when the loop stopped on a read error, since that failure is already in coverage.
    return true;
}

}  // namespace

bool isMp4Output(const CutRequest& request) {
    // An explicit format takes precedence over the output's extension.
    const std::string format = request.format.empty() ? lowerExtension(request.outPath) : request.format;
    return format == "mp4" || format == "m4a" || format == "3gp" || format == "mov";
}

void cutMp4(const CutRequest& request, const JobControl& control, CutResult& result) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    checkOutputPath(outPath, {inPath}, request.force);
    Input in(inPath);
    // NAL length prefixes are kept at the size the muxer writes.
    in.wrapper().setKeepNalLengths(QNMediaMuxer::kMp4NalLengthSize);
    const Plan plan = makePlan(request.format, outPath, request.tracks, in);
    result.kept = keptRanges(request.ranges, request.remove, in.durationUs());
    std::vector<std::pair<int64_t, int64_t>> times;
    int64_t totalUs = 0;
    for (TimeRange& r : result.kept) {
        // Clamping here also changes result.kept, so later steps and the caller see the clamped
        // ends.
        if (in.durationUs() >= 0) r.endUs = std::min(r.endUs, in.durationUs());
        times.push_back({r.startUs, r.endUs});
        totalUs += r.endUs - r.startUs;
    }

    OutputFile out(outPath, {inPath}, {request.force, control.cancel});
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(out.fd(), static_cast<OutputFileFormat>(plan.muxFormat));
    if (muxer->getMuxerState() != QNMediaMuxer::INITIALIZED) inputError(outPath + ": output format not supported");
    std::vector<Track> tracks;
    for (size_t source : plan.tracks) {
        sp<AMessage> format = in.trackFormat(source)->dup();
        Track t;
        t.source = source;
        t.video = Input::isVideo(format);
        // The preroll depends on the planned output format as well as the track.
        t.prerollUs = trimPrerollUs(format, plan.format);
        const std::string mime = Input::mimeOf(format);
        if (mime == MEDIA_MIMETYPE_AUDIO_AAC || mime == MEDIA_MIMETYPE_AUDIO_AMR_NB || mime == MEDIA_MIMETYPE_AUDIO_AMR_WB) {
            format->findInt32("sample-rate", &t.sampleRate);
        }
        // The source duration is read before setTrimDuration is given the output's total length.
        format->findInt64("durationUs", &t.durationUs);
        setTrimDuration(format, 0, totalUs);
        const ssize_t index = muxer->addTrack(format);
        if (index < 0) {
            inputError(outPath + ": the writer refused track " + std::to_string(source) + " (" + Input::mimeOf(format) + ")");
        }
        t.muxIndex = static_cast<size_t>(index);
        tracks.push_back(t);
    }
    copyDeviceItems(in, *muxer, plan.muxFormat, times);
    for (const Track& t : tracks) {
        if (!t.video) continue;
        // Only the first video track is used, at the first kept range's start, and a failed
        // estimate leaves the muxer's rate unset.
        const int fps100 = estimateFps100(in.wrapper(), t.source, result.kept.front().startUs);
        if (fps100 > 0) muxer->setVideoFPS(fps100);
        break;
    }
    if (muxer->start() != OK) writeError(outPath + ": cannot start writing");

    const StageProgress progress(control, "copy", totalUs);
    progress.update(0);
    Writing writing{*muxer, outPath, control, progress};
    int64_t outputUs = 0;
    for (const TimeRange& r : result.kept) {
        // Each range is judged on its own: the jump to the next one is no gap.
        ReadCoverage coverage;
        if (!copyRange(in, tracks, r, outputUs, writing, coverage)) {
            coverage.fail(r.startUs, "nothing readable in range " + describeRange(r));
        }
        // The first non-empty warning from any range is kept, and with salvage set the report can
        // warn rather than fail.
        const std::string warning = coverage.report(inPath, request.salvage);
        if (result.warning.empty()) result.warning = warning;
        // The next range is placed after this one's full length, however much of it was read.
        outputUs += r.endUs - r.startUs;
    }
    result.framesWritten = writing.samples;
    if (writing.samples == 0) inputError(inPath + ": no samples in the ranges; nothing written");
    finishOutput(muxer, out);
    progress.complete();
}

}  // namespace mediaeditor::engine
