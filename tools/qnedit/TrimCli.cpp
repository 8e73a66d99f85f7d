/*
 * Parses the trim command into a TrimRequest, runs the engine's trim with a progress bar, and
 * reports its outcome. --start is required. --end, when given, must lie after it, and an absent
 * --end becomes -1, meaning the end of the file. A failed result ends with failWith. On success,
 * damage the engine salvaged is passed to warnDamage, and any note is printed to stderr.
 */
#include <cstdio>

#include "engine/Trim.h"

#include "Cli.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Progress.h"

using mediaeditor::engine::TrimRequest;

namespace qnedit {

// The flags listed here have to match the options and flags runTrim registers with Args.
const char* const kTrimHelp =
    "usage: qnedit trim IN OUT --start SEC [--end SEC] [--tracks LIST] [--format mp4|m4a|wav|flac|amr|mp3|aac|opus|webm|mkv]\n"
    "                  [--keyframe] [--salvage] [--force]\n"
    "\n"
    "Cuts IN losslessly into OUT. Reading starts at the sync sample at or before\n"
    "--start; in MP4 and M4A output the presentation still starts exactly at\n"
    "--start and ends exactly at --end: every frame shown in between is kept, and\n"
    "the frames they need that lie outside (before --start, or stored after a\n"
    "reordered frame past --end) are kept for decoding and hidden by an edit\n"
    "list, as are frames the source's own edit list hides. The device's items, the\n"
    "user's tags, pictures and recording time are kept, the stored waveform cut to\n"
    "the range.\n"
    "  --start SEC    where the result starts (seconds, or [H:]MM:SS.mmm)\n"
    "  --end SEC      where it ends (default: the end of the file)\n"
    "  --tracks LIST  track indices to keep, e.g. 0,1 (default: all; a track the\n"
    "                 format cannot hold is an error unless left out here)\n"
    "  --format F     output format; by default from OUT's extension\n"
    "  --keyframe     start at the sync sample itself instead of --start\n"
    "  --salvage      keep what can be read of a damaged input (with a warning)\n"
    "                 instead of failing\n"
    "  --force        replace an OUT that is read-only or has other hard links, or\n"
    "                 whose owner or extended attributes cannot be kept\n"
    "A Matroska/WebM source is trimmed into MP4 (--format mp4: its H.264/HEVC and\n"
    "AAC tracks), or into .mkv or .webm (VP8, VP9, AV1, Opus and Vorbis only).\n"
    "Matroska has no edit list: its video starts at the keyframe at or before\n"
    "--start, which becomes time 0, the other tracks keeping their distance to\n"
    "it. Opus is still exact to the sample at both ends (codec delay and discard\n"
    "padding hide the 80 ms lead-in and what lies past --end); other audio keeps\n"
    "whole frames, AAC and Vorbis one more at each end. Tags and attachments are\n"
    "kept; chapters are moved to the copy's time line and cut to it.\n"
    "Ogg Opus into .opus (or .ogg) is exact to the sample at both ends without\n"
    "re-encoding: each link keeps its headers and tags, and starts 80 ms early\n"
    "with a pre-skip that hides that lead-in.\n"
    "FLAC is trimmed by whole frames, renumbered with a new stream header. WAV\n"
    "keeps its sample format; 32-bit integer or float PCM into FLAC becomes 24-bit.\n"
    "MP3 is trimmed into MP3 with its frames and tags as they are; a new first\n"
    "frame states the encoder delay and padding that make the cut exact to the\n"
    "sample in players that honour them. AAC into ADTS (.aac) keeps every frame\n"
    "that plays in the range, exact to the frame.\n"
    "OUT is written beside itself as an unnamed file that takes OUT's name only\n"
    "when complete; OUT may not be IN. A symbolic link as OUT is followed.\n";

int runTrim(const std::vector<std::string>& words) {
    Args args(words, {"--start", "--end", "--tracks", "--format"}, {"--keyframe", "--salvage", "--force"});
    args.expectPositional(2, "qnedit trim IN OUT --start SEC [--end SEC] [--tracks LIST] [--format F]");
    // Without --start there is nothing to trim from, so the command stops with a usage error.
    if (!args.has("--start")) usageError("--start is required");
    TrimRequest request;
    request.inPath = args.positional()[0];
    request.outPath = args.positional()[1];
    request.startUs = parseSeconds(args.get("--start"), "--start");
    // -1 means no --end was given, so the cut runs to the end of the file.
    request.endUs = args.has("--end") ? parseSeconds(args.get("--end"), "--end") : -1;
    // An end equal to the start is rejected. For example, --start 10 --end 10 fails, and so does
    // --end 5.
    if (request.endUs >= 0 && request.endUs <= request.startUs) usageError("--end must come after --start");
    if (args.has("--tracks")) {
        // emplace makes the list present even before items are added, which separates a given list
        // from the default of all tracks.
        request.tracks.emplace();
        // Each index is parsed separately, and a non-number fails with the --tracks label.
        for (const std::string& item : splitList(args.get("--tracks"))) request.tracks->push_back(parseInt(item, "--tracks"));
    }
    request.format = args.get("--format");
    request.keyframe = args.has("--keyframe");
    request.salvage = args.has("--salvage");
    // Force is taken from the common options in gCommon.
    request.force = gCommon.force;

    Progress bar("trim", kJobTotal);
    const auto result = mediaeditor::engine::trim(request, jobControl(bar));
    // The bar is cleared before any error, warning or note is written to stderr.
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    // Warnings and notes are reached only when the trim succeeded.
    warnDamage(result.warning);
    if (!result.note.empty()) fprintf(stderr, "qnedit: note: %s\n", result.note.c_str());
    return kExitOk;
}

}  // namespace qnedit
