/*
 * Front end of the cut subcommand. It checks its words, turns the --keep or --remove list into
 * microsecond ranges and hands a CutRequest to the engine's cut job with a progress bar. A failed
 * job ends the command through failWith; after success, a damage warning from a salvaged input is
 * printed.
 */
#include <cstdio>

#include "engine/Cut.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

using mediaeditor::engine::CutRequest;
using mediaeditor::engine::TimeRange;

namespace qnedit {

const char* const kCutHelp =
    "usage: qnedit cut IN OUT --keep RANGES | --remove RANGES [--tracks LIST] [--format F]\n"
    "                 [--salvage] [--force]\n"
    "\n"
    "Plays the kept ranges of IN back to back into OUT, without re-encoding;\n"
    "--remove keeps everything but the ranges. RANGES are START-END pairs, in\n"
    "order and apart, e.g. 0-12.5,40-1:02.250; times are seconds or\n"
    "[H:]MM:SS.mmm. WAV and FLAC are cut exact to the sample; FLAC stays\n"
    "lossless: only the frames a range boundary cuts are encoded again. AMR is\n"
    "cut to the nearest 20 ms frame. MP4, M4A, 3GP and MOV show exactly the\n"
    "frames presented in each range, as 'qnedit trim' does for one: each range\n"
    "is read from the sync sample before it and what lies outside is hidden by\n"
    "the edit list. WAV, FLAC and AMR go out in IN's format. The device's items\n"
    "are kept, the stored waveform cut to the same ranges.\n"
    "  --keep RANGES    the ranges to keep\n"
    "  --remove RANGES  the ranges to take out\n"
    "  --tracks LIST    track indices to keep (MP4 family; default: all)\n"
    "  --format F       output format; by default from OUT's extension\n"
    "  --salvage        keep what can be read of a damaged input (with a warning)\n"
    "  --force          replace an OUT that is read-only or has other hard links, or\n"
    "                   whose owner or extended attributes cannot be kept\n"
    "OUT is written beside itself as an unnamed file that takes OUT's name only\n"
    "when complete; OUT may not be IN.\n";

namespace {

// Each comma piece splits at its first '-', which works because times are never negative and the
// clock form uses ':'. For example, "40-1:02.250" gives 40000000 to 62250000 µs. An empty piece,
// as in "0-5,,9-10", has no dash and is refused.
std::vector<TimeRange> parseRanges(const std::string& text, const std::string& what) {
    std::vector<TimeRange> ranges;
    for (const std::string& item : splitList(text)) {
        const size_t dash = item.find('-');
        if (dash == std::string::npos) usageError(what + ": not a range: '" + item + "' (START-END)");
        ranges.push_back({parseSeconds(item.substr(0, dash), what + " " + item),
                          parseSeconds(item.substr(dash + 1), what + " " + item)});
    }
    return ranges;
}

}  // namespace

int runCut(const std::vector<std::string>& words) {
    Args args(words, {"--keep", "--remove", "--tracks", "--format"}, {"--salvage", "--force"});
    args.expectPositional(2, "qnedit cut IN OUT --keep RANGES | --remove RANGES");
    // Equal answers mean both or neither were given; exactly one is required.
    if (args.has("--keep") == args.has("--remove")) usageError("give --keep RANGES or --remove RANGES");
    CutRequest request;
    request.inPath = args.positional()[0];
    request.outPath = args.positional()[1];
    request.remove = args.has("--remove");
    const std::string what = request.remove ? "--remove" : "--keep";
    // Args already refused an empty value, so the list has at least one piece.
    request.ranges = parseRanges(args.get(what), what);
    if (args.has("--tracks")) {
        // Engaging the optional marks a track list as given; left unset, the default of all tracks
        // applies.
        request.tracks.emplace();
        for (const std::string& item : splitList(args.get("--tracks"))) request.tracks->push_back(parseInt(item, "--tracks"));
    }
    request.format = args.get("--format");
    request.salvage = args.has("--salvage");
    // --force is read from gCommon, not from the switches, because Args takes it as a common
    // option when it is listed.
    request.force = gCommon.force;
    Progress bar("cut", kJobTotal);
    const auto result = mediaeditor::engine::cut(request, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    warnDamage(result.warning);
    return kExitOk;
}

}  // namespace qnedit
