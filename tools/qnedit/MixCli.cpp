/*
 * Front end of the mix subcommand: it checks its words, fills a MixRequest and runs the engine's
 * mix job with a progress bar. The background offset comes from --offset or, without it, from the
 * device settings through Adapter, read here before the job starts. The dither type is also read
 * from the device, but it is used only in the closing summary line.
 */
#include <cstdint>
#include <cstdio>

#include "engine/Mix.h"

#include "Cli.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Progress.h"
#include "QNMediaEditorAdapter.h"

using android::qnmediaeditor::Adapter;

namespace qnedit {

const char* const kMixHelp =
    "usage: qnedit mix MAIN BGM OUT [--main-gain DB] [--bgm-gain DB] [--mixer TYPE] [--offset MS] [--loop]\n"
    "\n"
    "Mixes background audio (BGM) into the main recording. BGM is any audio\n"
    "file (MP3, M4A/AAC, Ogg Vorbis, AMR, FLAC, WAV), converted to MAIN's sample\n"
    "format, rate and channel count first; a long one is cut at MAIN's end.\n"
    "OUT is chosen by its extension: .wav or .flac for the mixed PCM, .m4a or\n"
    ".mp4 for it encoded as AAC. A MAIN with video needs .mp4: its video is\n"
    "copied untouched and the recording's device items are kept.\n"
    "  --main-gain DB  gain of the main audio, -60..60 (default 0)\n"
    "  --bgm-gain DB   gain of the background, -60..60 (default 0)\n"
    "  --mixer TYPE    0 main only, 1 background only, 2 average, 3 background\n"
    "                  over main, 4 sum (default), 5 main ducked under background\n"
    "  --offset MS     when the background starts, relative to the main audio;\n"
    "                  negative skips its beginning (default: the device setting)\n"
    "  --loop          repeat a background shorter than the main audio\n"
    "  --salvage       mix what can be read of a damaged input (with a warning)\n"
    "                  instead of failing\n"
    "  --force         replace an OUT that is read-only or has other hard links,\n"
    "                  or whose owner or extended attributes cannot be kept\n";

int runMix(const std::vector<std::string>& words) {
    Args args(words, {"--main-gain", "--bgm-gain", "--mixer", "--offset"}, {"--salvage", "--loop", "--force"});
    args.expectPositional(3, "qnedit mix MAIN BGM OUT [--main-gain DB] [--bgm-gain DB] [--mixer TYPE] [--offset MS] [--loop]");
    MixRequest request;
    request.mainPath = args.positional()[0];
    request.bgmPath = args.positional()[1];
    request.outPath = args.positional()[2];
    const std::string ext = lowerExtension(request.outPath);
    // OUT's extension picks the output format, so any other extension is refused before the job
    // runs.
    if (ext != "wav" && ext != "flac" && ext != "m4a" && ext != "mp4") usageError("OUT must end in .wav, .flac, .m4a or .mp4");
    request.mainGain = static_cast<int>(args.getIntIn("--main-gain", 0, -60, 60));
    request.bgmGain = static_cast<int>(args.getIntIn("--bgm-gain", 0, -60, 60));
    // The mixer type defaults to 4 and is limited to the six types 0 to 5 listed in the help.
    request.mixer = static_cast<int>(args.getIntIn("--mixer", 4, 0, 5));
    if (args.has("--offset")) {
        // Any 32-bit value is accepted at this point.
        request.offsetMs = static_cast<int>(args.getIntIn("--offset", 0, INT32_MIN, INT32_MAX));
    } else {
        // The device's settings are read here, by the front end, not by the job.
        Adapter::GetBGMSyncFromKestro(&request.offsetMs);
        // Marks the offset as taken from the device settings.
        request.offsetFromDevice = true;
    }
    int ditherType = 0;
    // Whether the device gave a dither type decides whether the summary line mentions it.
    const bool haveDither = Adapter::GetUseDitherTypeFromKestro(&ditherType);
    request.loop = args.has("--loop");
    request.salvage = args.has("--salvage");
    request.force = gCommon.force;

    Progress bar("mix", kJobTotal);
    const MixResult result = mix(request, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    // Every warning goes through warnDamage, which drops empty lines.
    for (const std::string& warning : result.warnings) warnDamage(warning);
    // The summary is printed even under --quiet; the temporary dither string lives until fprintf
    // returns.
    fprintf(stderr, "mixed with offset %d ms, mixer %d%s -> %s\n", request.offsetMs, request.mixer,
            haveDither ? (", dither type " + std::to_string(ditherType)).c_str() : "", request.outPath.c_str());
    return kExitOk;
}

}  // namespace qnedit
