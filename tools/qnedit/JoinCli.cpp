/*
 * Front end of the join subcommand. Every positional word but the last is an input and the last is
 * OUT, and the request goes to the engine's join job with a progress bar. Only --force and the
 * common options are accepted.
 */
#include "engine/Join.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

using mediaeditor::engine::JoinRequest;

namespace qnedit {

const char* const kJoinHelp =
    "usage: qnedit join IN1 IN2 ... OUT [--force]\n"
    "\n"
    "Plays the inputs one after another in OUT, without re-encoding. MP4, M4A,\n"
    "3GP and MOV: each input is shown as it plays on its own (frames its edit\n"
    "list hides stay hidden), exact to the frame at every joint, audio and video\n"
    "kept in step; chunks a camera or a splitter cut from one recording (their\n"
    "times carried on, or each from 0) join back into it. WAV joins exact to the\n"
    "sample, FLAC by its frames renumbered with a new stream header (its MD5\n"
    "included), AMR by its frames. The inputs must agree on their tracks,\n"
    "codecs and codec settings; a mismatch is refused before anything is written.\n"
    "The first input's device items are kept; the stored waveform is joined when\n"
    "every input has one.\n"
    "  --force   replace an OUT that is read-only or has other hard links, or\n"
    "            whose owner or extended attributes cannot be kept\n"
    "OUT is written beside itself as an unnamed file that takes OUT's name only\n"
    "when complete; OUT may not be one of the inputs.\n";

int runJoin(const std::vector<std::string>& words) {
    Args args(words, {}, {"--force"});
    // At least three words are needed, two inputs and OUT: "a.mp4 b.mp4 out.mp4" gives inputs
    // a.mp4 and b.mp4 and OUT out.mp4.
    if (args.positional().size() < 3) usageError("usage: qnedit join IN1 IN2 ... OUT [--force] (two inputs at least)");
    JoinRequest request;
    // end() - 1 leaves the last word, OUT, out of the inputs.
    request.inPaths.assign(args.positional().begin(), args.positional().end() - 1);
    request.outPath = args.positional().back();
    request.force = gCommon.force;
    Progress bar("join", kJobTotal);
    const auto result = mediaeditor::engine::join(request, jobControl(bar));
    bar.finish();
    // A failed job ends the command through failWith with the status its kind calls for; success
    // prints nothing further.
    if (result.error.failed()) failWith(result.error);
    return kExitOk;
}

}  // namespace qnedit
