/*
 * Decides what a lossless cut writes. makePlan turns the requested format, or the output's
 * extension, into a muxer format, checks each chosen source track with trackFits and stops with an
 * error naming the first track that cannot go in. The resulting Plan lists source track indices in
 * the order they go to the muxer. estimateFps100 reads a video track's timing through the
 * extractor wrapper and unselects the track again before returning.
 */
#include "TrimPlan.h"

#include <algorithm>
#include <cmath>

#include <media/MediaTrack.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "JobError.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Maps the plan's format name to the muxer's output constant. Any other name ends in a usage
// error, and Matroska or WebM get their own message.
int muxFormatFor(const std::string& f) {
    if (f == "mp4") return OUTPUT_FILE_FORMAT_MPEG_4;
    if (f == "m4a") return OUTPUT_FILE_FORMAT_M4A;
    if (f == "wav") return OUTPUT_FILE_FORMAT_WAVE;
    if (f == "flac") return OUTPUT_FILE_FORMAT_FLAC;
    if (f == "amr") return OUTPUT_FILE_FORMAT_AMR_A;
    if (f == "webm" || f == "mkv") usageError("Matroska/WebM output is made by trim only");
    usageError("unknown output format '" + f + "' (mp4, m4a, wav, flac, amr, mp3, aac or opus)");
}

bool trackFits(const std::string& format, const sp<AMessage>& trackFormat) {
    const std::string mime = Input::mimeOf(trackFormat);
    // A track that comes with its sample entry is copied into MP4 as stored.
    sp<ABuffer> entry;
    // A non-null sample entry admits any codec into MP4, and any audio codec into M4A.
    const bool carried = trackFormat->findBuffer("sample-entry", &entry) && entry != nullptr;
    if (format == "mp4") {
        return carried || mime == MEDIA_MIMETYPE_VIDEO_AVC || mime == MEDIA_MIMETYPE_VIDEO_HEVC ||
               mime == MEDIA_MIMETYPE_AUDIO_AAC || mime == MEDIA_MIMETYPE_AUDIO_AMR_NB ||
               mime == MEDIA_MIMETYPE_AUDIO_AMR_WB;
    }
    if (format == "m4a") return Input::isAudio(trackFormat) && (carried || mime == MEDIA_MIMETYPE_AUDIO_AAC);
    if (format == "wav") return mime == MEDIA_MIMETYPE_AUDIO_RAW;
    if (format == "flac") return mime == MEDIA_MIMETYPE_AUDIO_FLAC || mime == MEDIA_MIMETYPE_AUDIO_RAW;
    if (format == "amr") return mime == MEDIA_MIMETYPE_AUDIO_AMR_NB || mime == MEDIA_MIMETYPE_AUDIO_AMR_WB;
    return false;
}

[[noreturn]] void refuseTrack(const Input& in, size_t index, const std::string& format, const char* hint) {
    inputError(in.path() + ": track " + std::to_string(index) + " (" + Input::mimeOf(in.trackFormat(index)) +
               ") cannot go into " + format + " output" + hint);
}

}  // namespace

Plan makePlan(const std::string& format, const std::string& outPath, const std::optional<std::vector<long>>& tracks,
              const Input& in) {
    Plan plan;
    // An empty format takes the output path's extension; 3gp and mov then share the MP4 muxer.
    plan.format = format.empty() ? lowerExtension(outPath) : format;
    if (plan.format == "3gp" || plan.format == "mov") plan.format = "mp4";
    plan.muxFormat = muxFormatFor(plan.format);
    const bool singleTrack = plan.format == "wav" || plan.format == "flac" || plan.format == "amr";
    if (tracks) {
        for (const long index : *tracks) {
            const std::string item = std::to_string(index);
            // Negative indices are refused here too, before the cast to size_t and before any
            // track format is looked up.
            if (index < 0 || static_cast<size_t>(index) >= in.trackCount()) {
                usageError("--tracks: no track " + item + " in " + in.path());
            }
            if (!trackFits(plan.format, in.trackFormat(index))) refuseTrack(in, size_t(index), plan.format, "");
            // A repeated index is kept once, at its first place, so --tracks 2,0,2 gives [2, 0]
            // and counts as two tracks for the one-track check below.
            if (std::find(plan.tracks.begin(), plan.tracks.end(), size_t(index)) == plan.tracks.end()) {
                plan.tracks.push_back(static_cast<size_t>(index));
            }
        }
        if (singleTrack && plan.tracks.size() > 1) usageError("--tracks: " + plan.format + " output holds one track");
    } else {
        // Every track goes, or the user chooses which: none is left behind unasked.
        for (size_t i = 0; i < in.trackCount(); ++i) {
            // Without --tracks, one unfit track refuses the whole plan rather than being quietly
            // dropped.
            if (!trackFits(plan.format, in.trackFormat(i))) refuseTrack(in, i, plan.format, "; choose tracks with --tracks");
            plan.tracks.push_back(i);
        }
        if (singleTrack && plan.tracks.size() > 1) {
            inputError(in.path() + ": " + plan.format + " output holds one track of " + std::to_string(plan.tracks.size()) +
                       "; choose it with --tracks");
        }
    }
    // Reached with a file of no tracks or an empty --tracks list.
    if (plan.tracks.empty()) inputError(in.path() + ": no track can go into " + plan.format + " output");
    return plan;
}

int estimateFps100(QNMediaExtractorWrapper& w, size_t videoTrack, int64_t startUs) {
    if (w.selectTrack(videoTrack) != OK) return 0;
    std::vector<int64_t> times;
    // Reading starts at the sync sample at or before startUs and takes at most 32 samples in
    // decoding order.
    if (w.seekTo(startUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) == OK) {
        int64_t t;
        while (times.size() < 32 && w.getSampleTime(&t) == OK) {
            times.push_back(t);
            if (w.advance() != OK) break;
        }
    }
    w.unselectTrack(videoTrack);
    // With reordered frames, decoding order is not presentation order, so the times are sorted
    // before their spacing is taken; equal times give no delta.
    std::sort(times.begin(), times.end());
    std::vector<int64_t> deltas;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] > times[i - 1]) deltas.push_back(times[i] - times[i - 1]);
    }
    if (deltas.empty()) return 0;
    // The middle delta (the upper one for an even count) is not thrown off by one odd gap.
    // Example: a median of 33367 µs gives lround(100e6 / 33367) = 2997, that is 29.97 fps.
    std::nth_element(deltas.begin(), deltas.begin() + deltas.size() / 2, deltas.end());
    const double period = static_cast<double>(deltas[deltas.size() / 2]);
    return static_cast<int>(std::lround(100e6 / period));
}

}  // namespace mediaeditor::engine
