/*
 * Validates a mix request and opens the main recording and the background as prefetched PCM
 * streams, with the background converted to the main layout. It checks the offset against both
 * durations. It then writes the mixed audio either straight into a WAV or FLAC, or through an AAC
 * encoder into an M4A or MP4 that also carries the main recording's video. Read-coverage warnings
 * are gathered after writing, and the job fails if either input yielded no audio.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "engine/Mix.h"

#include "Input.h"
#include "JobError.h"
#include "MuxerOutput.h"
#include "OutputFile.h"
#include "MixConvert.h"
#include "MixEngine.h"
#include "MixMp4.h"
#include "MixPcm.h"
#include "MixPrefetch.h"
#include "ReadCoverage.h"
#include "QNMediaEditorAdapter.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

bool hasVideo(const Input& in) {
    for (size_t i = 0; i < in.trackCount(); ++i) {
        if (Input::isVideo(in.trackFormat(i))) return true;
    }
    return false;
}

// The mixed PCM into a WAV or FLAC, with the main audio's times.
sp<QNMediaMuxer> writeMixedPcm(PrefetchedPcm& main, MixEngine& mix, const std::string& ext, OutputFile& out,
                               const JobControl& control) {
    sp<QNMediaMuxer> muxer = new QNMediaMuxer(out.fd(), ext == "wav" ? OUTPUT_FILE_FORMAT_WAVE : OUTPUT_FILE_FORMAT_FLAC);
    // The mixed PCM keeps the main layout, so the main stream's format describes the track.
    const ssize_t track = muxer->addTrack(main.format()->dup());
    if (track < 0) inputError(out.path() + ": the writer refused the audio format");
    if (muxer->start() != OK) writeError(out.path() + ": cannot start writing");
    StageProgress progress(control, "mix", main.durationUs());
    PcmChunk chunk;
    while (mix.next(&chunk)) {
        checkCancelled(control.cancel);
        // The writer holds the buffer after the call: it gets its own copy.
        sp<ABuffer> buffer = ABuffer::CreateAsCopy(chunk.bytes.data(), chunk.bytes.size());
        const status_t werr = muxer->writeSampleData(0, buffer, static_cast<size_t>(track), chunk.timeUs, 1);
        if (werr != OK) writeError(out.path() + ": write failed (" + describeWriteStatus(werr) + ")");
        // Progress is in microseconds of main audio, measured against its duration.
        progress.update(chunk.timeUs);
    }
    return muxer;
}

void runMix(const MixRequest& request, const JobControl& control, MixResult& result) {
    const std::string& outPath = request.outPath;
    const std::string ext = lowerExtension(outPath);
    if (ext != "wav" && ext != "flac" && ext != "m4a" && ext != "mp4") usageError("OUT must end in .wav, .flac, .m4a or .mp4");
    if (request.mainGain < -60 || request.mainGain > 60 || request.bgmGain < -60 || request.bgmGain > 60 ||
        request.mixer < 0 || request.mixer > 5) {
        usageError("gains take -60 to 60 dB and the mixer 0 to 5");
    }
    MixSettings settings;
    settings.mainGain = request.mainGain;
    settings.bgmGain = request.bgmGain;
    settings.mixer = request.mixer;
    settings.offsetMs = request.offsetMs;
    const std::vector<std::string> inputs = {request.mainPath, request.bgmPath};
    // Checked before any input is opened.
    checkOutputPath(outPath, inputs, request.force);
    const int offsetMs = settings.offsetMs;
    // Names the offset's source in the range errors below.
    const std::string offsetName = request.offsetFromDevice ? "the device's background offset" : "--offset";

    Input mainIn(request.mainPath);
    if (hasVideo(mainIn) && ext != "mp4") usageError(mainIn.path() + " has video: OUT must end in .mp4");
    const std::string& bgmPath = request.bgmPath;
    // Declared before bgm, whose conversion stage reads main.layout().
    PrefetchedPcm main([&] { return openPcmReader(mainIn.path()); }, false);
    // The background is converted to the main layout on its own thread.
    PrefetchedPcm bgm([&] { return openPcmReader(bgmPath); }, request.loop, [&](const PcmLayout& from) {
        return std::make_unique<PcmConversion>(from, main.layout(), bgmPath);
    });
    // An offset outside the recordings would mix nothing: say so rather than
    // write the main audio unchanged (or hold minutes of silence).
    if (main.durationUs() == 0) inputError(mainIn.path() + ": holds no audio");
    if (bgm.durationUs() == 0) inputError(bgmPath + ": holds no audio");
    // Checked only for a positive duration: a 10 s main recording refuses 10000 ms, since 10000000
    // µs is not before its end.
    if (main.durationUs() > 0 && int64_t(offsetMs) * 1000 >= main.durationUs()) {
        usageError(offsetName + " " + std::to_string(offsetMs) + " ms lies past the end of the main recording");
    }
    // Likewise, a negative offset must leave some background: -3000 ms against 3 s of background
    // is refused.
    if (bgm.durationUs() > 0 && -int64_t(offsetMs) * 1000 >= bgm.durationUs()) {
        usageError(offsetName + " " + std::to_string(offsetMs) + " ms skips all of the background");
    }
    // Built only after the checks; the output file is opened after it.
    MixEngine mix(main, bgm, settings, bgmPath);

    OutputFile out(outPath, inputs, {request.force, control.cancel});
    ReadCoverage videoCoverage;
    // WAV and FLAC take the PCM as it is; M4A and MP4 share the encoding path and differ only in
    // the muxer format.
    sp<QNMediaMuxer> muxer =
        ext == "wav" || ext == "flac"
            ? writeMixedPcm(main, mix, ext, out, control)
            : writeMixedMp4(mainIn, mix, main.durationUs(), ext == "mp4" ? OUTPUT_FILE_FORMAT_MPEG_4 : OUTPUT_FILE_FORMAT_M4A,
                            out, &videoCoverage, control);
    // Reports come in the order main audio, video, background; empty reports add nothing.
    for (const std::string& warning : {main.finish().report(mainIn.path(), request.salvage),
                                       videoCoverage.report(mainIn.path(), request.salvage),
                                       bgm.finish().report(bgmPath, request.salvage)}) {
        if (!warning.empty()) result.warnings.push_back(warning);
    }
    // Runs after the warnings are gathered and before finishOutput, so a mix that heard nothing
    // fails before the output is finished.
    mix.checkHeardBoth(mainIn.path(), bgmPath);
    finishOutput(muxer, out);
    StageProgress(control, "mix", 1).complete();
}

}  // namespace

MixResult mix(const MixRequest& request, const JobControl& control) {
    return runJobFor<MixResult>([&](MixResult& result) { runMix(request, control, result); });
}

}  // namespace mediaeditor::engine
