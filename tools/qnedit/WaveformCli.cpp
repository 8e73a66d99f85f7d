#include <cstdio>

#include "engine/Waveform.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

namespace qnedit {

const char* const kWaveformHelp =
    "usage: qnedit waveform IN [--track N] [-o OUT.json|OUT.png|OUT.bin]\n"
    "\n"
    "The recording's stored waveform when it has one, else one built from the\n"
    "audio of a track, decoded when compressed (AAC, AMR, Vorbis, MP3, FLAC):\n"
    "one 16-bit value per 20 ms. More than two channels count as their mean.\n"
    "  --track N    the track to build it from (default: the first audio track)\n"
    "  -o OUT.json  the values with their interval (also the default, on stdout)\n"
    "  -o OUT.png   a picture of the waveform\n"
    "  -o OUT.bin   the raw values, 16-bit big-endian, as stored in files\n"
    "  --force      replace an OUT that is read-only or has other hard links, or\n"
    "               whose owner or extended attributes cannot be kept\n";

int runWaveform(const std::vector<std::string>& words) {
    Args args(words, {"-o", "--output", "--track"}, {"--force"});
    args.expectPositional(1, "qnedit waveform IN [--track N] [-o OUT.json|OUT.png|OUT.bin]");
    const long track = args.getIntIn("--track", -1, 0, 1 << 20);
    const std::string outPath = args.get("-o", args.get("--output"));
    const std::string ext = lowerExtension(outPath);
    if (!outPath.empty() && ext != "json" && ext != "png" && ext != "bin") usageError("-o must end in .json, .png or .bin");
    Progress bar("waveform", kJobTotal);
    const WaveformResult result = waveform({args.positional()[0], track, outPath, gCommon.force}, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    if (outPath.empty()) {
        fputs(waveformJson(result).c_str(), stdout);
        return kExitOk;
    }
    fprintf(stderr, "%zu values (%s) -> %s\n", result.values.size(), result.stored ? "stored" : "built from PCM",
            outPath.c_str());
    return kExitOk;
}

}  // namespace qnedit
