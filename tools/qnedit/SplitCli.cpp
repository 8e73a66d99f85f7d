/*
 * Parses the split command into a SplitRequest, runs the engine's split with a progress bar, and
 * prints the path of each part it wrote unless quiet was asked for. Exactly one of --at and
 * --every must be given, and -o must name the folder. The bar is finished before the error is
 * checked and before the parts are printed.
 */
#include <cstdio>

#include "engine/Split.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

using mediaeditor::engine::SplitRequest;

namespace qnedit {

const char* const kSplitHelp =
    "usage: qnedit split IN --at T1,T2,... | --every SEC -o DIR [--name NAME] [--force]\n"
    "\n"
    "Splits IN into consecutive parts DIR/NAME-001.EXT, NAME-002.EXT, ...: played\n"
    "one after another they give exactly IN's frames and samples, none lost,\n"
    "none repeated. Each part is cut as 'qnedit cut' and 'qnedit trim' cut: WAV\n"
    "and FLAC exact to the sample, AMR to its 20 ms frame, MP4, M4A, 3GP and MOV\n"
    "exact to the frame. Times are seconds or [H:]MM:SS.mmm.\n"
    "  --at TIMES   where the parts after the first start, in order\n"
    "  --every SEC  parts of this length, the last one shorter\n"
    "  -o DIR       the folder the parts go into\n"
    "  --name NAME  the parts' name (default: IN's name without its extension)\n"
    "  --force      replace parts that already exist in DIR\n"
    "The parts are written as temporary files in DIR that take their names only\n"
    "when all are complete: all parts appear or none.\n";

int runSplit(const std::vector<std::string>& words) {
    Args args(words, {"--at", "--every", "-o", "--output", "--name"}, {"--force"});
    args.expectPositional(1, "qnedit split IN --at T1,T2,... | --every SEC -o DIR");
    // has() returning the same value for both flags means both were given or neither was, and
    // either case is a usage error.
    if (args.has("--at") == args.has("--every")) usageError("give --at T1,T2,... or --every SEC");
    if (!args.has("-o")) usageError("give the folder for the parts with -o DIR");
    SplitRequest request;
    request.inPath = args.positional()[0];
    request.outDir = args.get("-o");
    request.baseName = args.get("--name");
    if (args.has("--every")) {
        request.everyUs = parseSeconds(args.get("--every"), "--every");
        // An interval of 0 or less is rejected before the engine runs.
        if (request.everyUs <= 0) usageError("--every must be longer than 0");
    } else {
        // Each listed time is parsed on its own, and the label names the item, so a bad entry is
        // reported by its text.
        for (const std::string& item : splitList(args.get("--at"))) request.atUs.push_back(parseSeconds(item, "--at " + item));
    }
    // Force is taken from the common options in gCommon.
    request.force = gCommon.force;
    Progress bar("split", kJobTotal);
    const auto result = mediaeditor::engine::split(request, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    if (!gCommon.quiet) {
        // One path per line on stdout, in the order the engine returned them.
        for (const std::string& part : result.parts) printf("%s\n", part.c_str());
    }
    return kExitOk;
}

}  // namespace qnedit
