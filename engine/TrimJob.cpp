/*
 * Trims one input to a time range without re-encoding. runTrim checks the range, then hands Opus
 * and Matroska outputs, as well as MP3 and AAC stream outputs, to their own trimmers; every other
 * output goes through a QNMediaMuxer. On that path each planned track gets a TrackState, its
 * format is adjusted and added to the muxer, and the reader is positioned at the trim origin.
 * Samples then flow through each track's TrimWindow, which decides whether to skip, keep or close,
 * before being written with times relative to the origin. ReadCoverage watches the same samples,
 * and damage fails the trim unless salvaging.
 */
#include <algorithm>
#include <map>
#include <set>

#include <media/MediaTrack.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/Rescale.h>

#include "engine/Trim.h"

#include "DeviceItems.h"
#include "Input.h"
#include "JobError.h"
#include "AdtsTrim.h"
#include "Mp3Trim.h"
#include "MuxerOutput.h"
#include "MatroskaTrimJob.h"
#include "OpusTrim.h"
#include "OutputFile.h"
#include "TrimPlan.h"
#include "TrimWindow.h"
#include "ReadCoverage.h"
#include "QNMediaFlacFrameConverter.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// This message is appended to the input path when a FLAC track cannot be trimmed losslessly.
const char* const kVariableBlockSize = ": this FLAC stream has a variable block size and cannot be trimmed losslessly";

// Per source track: where it goes in the muxer and how its samples are cut or converted.
struct TrackState {
    size_t muxIndex = 0;
    bool video = false;
    bool pcm = false;
    int frameBytes = 0;   // PCM: bytes per sample frame as delivered
    int sampleRate = 0;   // PCM
    int64_t frameUs = 0;  // FLAC: the one block size, in time
    sp<QNMediaFlacFrameConverter> flac;
    int64_t prerollUs = 0;
    TrimWindow window;
};

// A trimmable FLAC stream has one block size, read from the STREAMINFO in
// "csd-0" (after "fLaC" and the block header); 0 when it cannot be told.
int64_t flacFrameUs(const sp<AMessage>& format) {
    sp<ABuffer> csd;
    int32_t rate = 0;
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr || csd->size() < 10 ||
        !format->findInt32("sample-rate", &rate) || rate <= 0) {
        return 0;
    }
    // Bytes 8 and 9 hold the 16-bit block size; 4096 samples at 44100 Hz give 4096 × 1000000 /
    // 44100 = 92879 µs.
    const int64_t blockSize = csd->data()[8] << 8 | csd->data()[9];
    return blockSize * 1000000 / rate;
}

// PCM is cut to the exact sample frame; the buffer is trimmed in place.
bool cutPcm(const TrackState& t, int64_t timeUs, int64_t startUs, int64_t endUs, sp<ABuffer>& buffer,
            int64_t* outTimeUs) {
    // Take 16-bit stereo (4 bytes a frame) at 48000 Hz, a 4096-byte buffer at 1.000 s and a start
    // at 1.010 s. The buffer holds 1024 frames; the first 480 are dropped, so it starts 1920 bytes
    // in and is timed at 1.010 s.
    const int64_t frames = static_cast<int64_t>(buffer->size()) / t.frameBytes;
    int64_t first = 0, last = frames;
    const auto framesIn = [&t](int64_t us) { return Rescale(us, t.sampleRate, 1000000, Rounding::kTowardZero); };
    if (timeUs < startUs) first = std::min(frames, framesIn(startUs - timeUs));
    // An end before the buffer's time gives last 0, and a buffer wholly outside the range returns
    // false.
    if (endUs >= 0) last = std::min(last, std::max<int64_t>(0, framesIn(endUs - timeUs)));
    if (last <= first) return false;
    buffer->setRange(buffer->offset() + first * t.frameBytes, (last - first) * t.frameBytes);
    *outTimeUs = timeUs + Rescale(first, 1000000, t.sampleRate, Rounding::kTowardZero);
    return true;
}

void runTrim(const TrimRequest& request, const JobControl& control, TrimResult& result) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    const int64_t startUs = request.startUs;
    const int64_t endUs = request.endUs;
    if (startUs < 0) usageError("--start must not be negative");
    // A negative end means no end.
    if (endUs >= 0 && endUs <= startUs) usageError("--end must come after --start");
    checkOutputPath(outPath, {inPath}, request.force);

    // An explicit format takes precedence over the output's extension.
    const std::string wanted = request.format.empty() ? lowerExtension(outPath) : request.format;
    if (isOpusTrim(wanted)) {
        TrimRequest opus = request;
        opus.format = wanted;
        return runOpusTrim(opus, control, result);
    }
    if (isMatroskaTrim(wanted)) {
        TrimRequest matroska = request;
        matroska.format = wanted;
        return runMatroskaTrim(matroska, control, result);
    }
    // A WAV copy keeps the samples as stored, beyond full scale included.
    Input in(inPath, wanted == "flac", wanted == "wav");
    const bool stream = wanted == "mp3" || wanted == "aac";
    // Stream outputs take one track through their own trimmers, so no plan is made for them.
    const Plan plan = stream ? Plan() : makePlan(request.format, request.outPath, request.tracks, in);
    if (in.durationUs() >= 0 && startUs >= in.durationUs()) {
        inputError(inPath + ": --start lies past the end (" + formatSeconds(in.durationUs()) + ")");
    }
    // A little slack: durations in containers are rounded.
    if (in.durationUs() >= 0 && endUs > in.durationUs() + 1000) {
        inputError(inPath + ": --end lies past the end (" + formatSeconds(in.durationUs()) +
                   "); leave it out to keep everything to the end");
    }
    // MP3 and AAC return here, after the range checks, without using the muxer.
    if (wanted == "mp3") return trimMp3(request, control, in, result);
    if (wanted == "aac") return trimAdts(request, control, in, result);

    OutputFile out(outPath, {inPath}, {request.force, control.cancel});
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(out.fd(), static_cast<OutputFileFormat>(plan.muxFormat));
    if (muxer->getMuxerState() != QNMediaMuxer::INITIALIZED) inputError(outPath + ": output format not supported");

    QNMediaExtractorWrapper& w = in.wrapper();
    // MP4 output keeps NAL length prefixes of the size the muxer writes.
    if (plan.muxFormat == OUTPUT_FILE_FORMAT_MPEG_4) w.setKeepNalLengths(QNMediaMuxer::kMp4NalLengthSize);
    // The presentation starts at --start, or at the sync sample with --keyframe.
    const int64_t originUs = trimOrigin(w, plan.tracks, startUs, request.keyframe);
    std::map<size_t, TrackState> states;
    for (size_t source : plan.tracks) {
        // The format is copied, so the changes below leave the input's own format untouched.
        sp<AMessage> format = in.trackFormat(source)->dup();
        TrackState t;
        t.video = Input::isVideo(format);
        const std::string mime = Input::mimeOf(format);
        if (mime == MEDIA_MIMETYPE_AUDIO_FLAC) {
            int32_t trim = 0;
            // FLAC is refused unless the input marked this track as trimmable through
            // "editor-flactrim".
            if (!format->findInt32("editor-flactrim", &trim) || !trim) {
                inputError(inPath + kVariableBlockSize);
            }
            t.flac = new QNMediaFlacFrameConverter(format);
            // The writer takes the stream header, tags and pictures included, from the format.
            sp<ABuffer> header;
            if (t.flac->getCSDBuffer(&header, 0)) format->setBuffer("csd-0", header);
            // This is read after the converter's header has replaced "csd-0".
            t.frameUs = flacFrameUs(format);
        }
        if (mime == MEDIA_MIMETYPE_AUDIO_RAW) {
            int32_t channels = 0, bits = 16;
            format->findInt32("channel-count", &channels);
            format->findInt32("sample-rate", &t.sampleRate);
            format->findInt32("bits-per-sample", &bits);
            t.pcm = channels > 0 && t.sampleRate > 0;
            // Bits round up to whole bytes, so 2 channels of 24-bit samples make 6-byte frames;
            // bits default to 16 when absent.
            t.frameBytes = channels * ((bits + 7) / 8);
            if (t.frameBytes <= 0) t.pcm = false;
        }
        t.prerollUs = trimPrerollUs(format, plan.format);
        int64_t sourceUs = -1;
        format->findInt64("durationUs", &sourceUs);
        // The duration recorded for the output is set from the origin and the end.
        setTrimDuration(format, originUs, endUs);
        // A data track (a timecode) is one sample that lasts as long as the track.
        if (endUs < 0 && !t.video && !Input::isAudio(format) && sourceUs > originUs) {
            format->setInt64("durationUs", sourceUs - originUs);
        }
        const ssize_t index = muxer->addTrack(format);
        if (index < 0) inputError(outPath + ": the writer refused track " + std::to_string(source) + " (" + mime + ")");
        t.muxIndex = static_cast<size_t>(index);
        // states is keyed by source track index.
        states[source] = t;
    }
    copyDeviceItems(in, *muxer, plan.muxFormat, startUs, endUs);
    for (size_t source : plan.tracks) {
        // Only the first video track's frame rate is given to the muxer.
        if (states[source].video) {
            const int fps100 = estimateFps100(w, source, startUs);
            if (fps100 > 0) muxer->setVideoFPS(fps100);
            break;
        }
    }
    if (muxer->start() != OK) writeError(outPath + ": cannot start writing");

    std::vector<TrimTrack> reading;
    for (size_t source : plan.tracks) reading.push_back({source, states[source].prerollUs, &states[source].window});
    // Positions the reader at the origin for every planned track, each with its pre-roll. A
    // failure means no sample could be reached there.
    if (!seekTrimStart(w, reading, originUs, endUs)) inputError(inPath + ": nothing readable at --start (damaged?)");
    for (auto& entry : states) {
        TrackState& t = entry.second;
        if (!t.flac) continue;
        sp<ABuffer> csd;
        if (!t.flac->getCSDBuffer(&csd, 0)) inputError(inPath + ": no FLAC stream header");
        // The FLAC stream header is written once per FLAC track, at time 0, before the sample loop
        // starts.
        if (muxer->writeSampleData(0, csd, t.muxIndex, 0, 2) != OK) writeError(outPath + ": write failed");
    }

    // Progress spans the requested range, which runs to the input's duration when there is no end.
    StageProgress progress(control, "copy", (endUs >= 0 ? endUs : in.durationUs()) - startUs);
    progress.update(0);
    // These are the tracks still being read. The loop ends once every track's window has closed or
    // the reader runs out.
    std::set<size_t> open(plan.tracks.begin(), plan.tracks.end());
    ReadCoverage coverage;
    const bool salvage = request.salvage;
    size_t source;
    // Reused from sample to sample.
    sp<MetaData> meta;
    while (!open.empty() && w.getSampleTrackIndex(&source) == OK) {
        checkCancelled(control.cancel);
        int64_t timeUs = 0;
        w.getSampleTime(&timeUs);
        w.getSampleMeta(&meta);
        TrackState& t = states[source];
        if (t.flac != nullptr) coverage.expectEvenSpacing(source);
        // Coverage sees every sample, skipped ones included.
        coverage.saw(source, timeUs);
        const TrimWindow::Step step = t.window.step(timeUs, meta);
        if (step == TrimWindow::Step::kSkip) {
            // A failed advance ends reading, and the reach checks after the loop catch any
            // shortfall.
            if (w.advance() != OK) break;
            continue;
        }
        if (step == TrimWindow::Step::kClose) {
            // A closed track is unselected, and the loop reads on without advancing, taking the
            // next sample the reader offers.
            w.unselectTrack(source);
            open.erase(source);
            continue;
        }
        sp<ABuffer> buffer;
        const status_t err = w.readSampleData(&buffer);
        if (err != OK) {
            // A failed read is damage at this sample's time, and reading stops there.
            coverage.fail(timeUs, describeStatus(err));
            break;
        }
        // PCM samples and fixed-block FLAC samples have a known end, which lets the reach check
        // count the full length of their last sample.
        if (t.pcm) coverage.reached(source, timeUs + pcmDurationUs(buffer->size(), t.frameBytes, t.sampleRate));
        if (t.frameUs > 0) coverage.reached(source, timeUs + t.frameUs);
        uint32_t flags = 0;
        int32_t sync = 0;
        if (meta != nullptr && meta->findInt32(kKeyIsSyncFrame, &sync) && sync) flags |= 1;
        int64_t writeTimeUs = timeUs;
        bool keep = true;
        // PCM is cut to exact sample frames only for WAV and FLAC outputs; other outputs take
        // whole buffers.
        if (t.pcm && (plan.format == "wav" || plan.format == "flac")) keep = cutPcm(t, timeUs, originUs, endUs, buffer, &writeTimeUs);
        if (t.flac != nullptr) {
            // A stream numbered by samples (blocking bit set) may still have one
            // block size throughout; renumbering its frames would corrupt it.
            if (buffer->size() >= 2 && (buffer->data()[1] & 0x01) != 0) {
                inputError(inPath + kVariableBlockSize);
            }
            // The converter needs the sample's time on the buffer.
            buffer->meta()->setInt64("timeUs", timeUs);
            sp<ABuffer> converted;
            if (!t.flac->convert(buffer, &converted)) {
                coverage.fail(timeUs, "unreadable FLAC frame");
                break;
            }
            buffer = converted;
        }
        if (keep) {
            // When keep is false, the buffer is dropped and the window never sees it.
            t.window.markShown(meta, originUs, endUs, buffer);
            t.window.take({buffer, writeTimeUs, flags}, [&](const TrimWindow::Sample& s) {
                // Times are written relative to the origin, so the output starts at 0.
                const status_t werr = muxer->writeSampleData(t.video ? 1 : 0, s.buffer, t.muxIndex, s.timeUs - originUs, s.flags);
                if (werr != OK) writeError(outPath + ": write failed (" + describeWriteStatus(werr) + ")");
                ++result.samplesWritten;
            });
        }
        progress.update(timeUs - startUs);
        if (w.advance() != OK) break;
    }
    for (size_t track : plan.tracks) {
        int64_t durationUs = -1;
        in.trackFormat(track)->findInt64("durationUs", &durationUs);
        // A track must reach the requested end when that end falls before its duration, and
        // otherwise its full duration. An end of 5 s on a 10 s track wants 5 s; no end wants 10 s.
        const int64_t wantUs = endUs >= 0 && (durationUs < 0 || endUs < durationUs) ? endUs : durationUs;
        if (wantUs > 0) coverage.expectReach(track, wantUs);
    }
    // Without salvage, damage fails the trim here, before the output is finished; with salvage,
    // the description becomes the warning.
    result.warning = coverage.report(inPath, salvage);
    // An empty range fails rather than leaving an output without samples.
    if (result.samplesWritten == 0) inputError(inPath + ": no samples in the range; nothing written");
    finishOutput(muxer, out);
    progress.complete();
}

}  // namespace

// runJobFor builds the result and records in it any failure that runTrim throws.
TrimResult trim(const TrimRequest& request, const JobControl& control) {
    return runJobFor<TrimResult>([&](TrimResult& result) { runTrim(request, control, result); });
}

}  // namespace mediaeditor::engine
