/*
 * Parses the waveform command's options and hands the work to the engine. The plain 20 ms waveform
 * goes through waveform(). When --pixels-per-second is given or -o ends in .dat, the lowest and
 * highest samples per pixel go through waveformData() instead. Both paths check the options, run
 * the job under a progress bar and turn a failed result into an exit through failWith. They then
 * print JSON on stdout when there is no -o, or a one-line summary on stderr when there is.
 */
#include <cstdio>

#include "engine/Waveform.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

namespace qnedit {

const char* const kWaveformHelp =
    "usage: qnedit waveform IN [--track N] [-o OUT.json|OUT.png|OUT.bin]\n"
    "       qnedit waveform IN --pixels-per-second N [--bits 8|16] [--track N] [-o OUT.json|OUT.dat]\n"
    "\n"
    "The recording's stored waveform when it has one, else one built from the\n"
    "audio of a track, decoded when compressed (AAC, AMR, Vorbis, MP3, FLAC):\n"
    "one 16-bit value per 20 ms. More than two channels count as their mean.\n"
    "  --track N    the track to build it from (default: the first audio track)\n"
    "  -o OUT.json  the values with their interval (also the default, on stdout)\n"
    "  -o OUT.png   a picture of the waveform\n"
    "  -o OUT.bin   the raw values, 16-bit big-endian, as stored in files\n"
    "With --pixels-per-second, the lowest and highest sample of each channel for\n"
    "each pixel, in the JSON or binary (.dat) layouts, version 2, that web\n"
    "waveform players read:\n"
    "  --pixels-per-second N  pixels per second of audio (samples per pixel:\n"
    "                         the sample rate divided by N)\n"
    "  --bits 8|16            the values' resolution (default 16)\n"
    "  --force      replace an OUT that is read-only or has other hard links, or\n"
    "               whose owner or extended attributes cannot be kept\n";

namespace {

int runWaveformData(const Args& args, long track, const std::string& outPath) {
    WaveformDataRequest request;
    request.inPath = args.positional()[0];
    request.track = track;
    request.outPath = outPath;
    request.force = gCommon.force;
    // Read only in this mode, so a .dat output without --pixels-per-second still gets the 100
    // passed here.
    request.pixelsPerSecond = args.getIntIn("--pixels-per-second", 100, 1, 384000);
    request.bits = static_cast<int>(args.getIntIn("--bits", 16, 8, 16));
    // Any value other than exactly 8 or 16, such as 12, stops here.
    if (request.bits != 8 && request.bits != 16) usageError("--bits takes 8 or 16");
    const std::string ext = lowerExtension(outPath);
    // Without -o the data goes to stdout as JSON; the .png and .bin layouts of the plain waveform
    // are refused in this mode.
    if (!outPath.empty() && ext != "json" && ext != "dat") usageError("with --pixels-per-second, -o must end in .json or .dat");
    Progress bar("waveform", kJobTotal);
    const WaveformDataResult result = waveformData(request, jobControl(bar));
    bar.finish();
    // The bar is finished first, also when the job failed, so its line is closed before failWith
    // reports the error.
    if (result.error.failed()) failWith(result.error);
    if (outPath.empty()) {
        fputs(waveformDataJson(result).c_str(), stdout);
    } else {
        // The summary goes to stderr, leaving stdout to the JSON of the no -o case.
        fprintf(stderr, "%zu pixels of %d samples, %d channels -> %s\n", result.length(), result.samplesPerPixel,
                result.channels, outPath.c_str());
    }
    return kExitOk;
}

}  // namespace

int runWaveform(const std::vector<std::string>& words) {
    Args args(words, {"-o", "--output", "--track", "--pixels-per-second", "--bits"}, {"--force"});
    args.expectPositional(1, "qnedit waveform IN [--track N] [-o OUT.json|OUT.png|OUT.bin]");
    // -1 is passed on when --track is absent, the case the help describes as the first audio
    // track.
    const long track = args.getIntIn("--track", -1, 0, 1 << 20);
    // -o wins when both are given, since --output only supplies the fallback of -o.
    const std::string outPath = args.get("-o", args.get("--output"));
    const std::string ext = lowerExtension(outPath);
    // A .dat output alone selects the data mode, even without --pixels-per-second.
    if (args.has("--pixels-per-second") || ext == "dat") return runWaveformData(args, track, outPath);
    if (args.has("--bits")) usageError("--bits is for the waveform data of --pixels-per-second");
    if (!outPath.empty() && ext != "json" && ext != "png" && ext != "bin") usageError("-o must end in .json, .png, .bin or .dat");
    Progress bar("waveform", kJobTotal);
    const WaveformResult result = waveform({args.positional()[0], track, outPath, gCommon.force}, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    if (outPath.empty()) {
        fputs(waveformJson(result).c_str(), stdout);
        return kExitOk;
    }
    // result.stored tells whether the values came from the recording itself or were built from its
    // audio.
    fprintf(stderr, "%zu values (%s) -> %s\n", result.values.size(), result.stored ? "stored" : "built from PCM",
            outPath.c_str());
    return kExitOk;
}

}  // namespace qnedit
