/*
 * Front end of the frame subcommand, which saves pictures from a video or one raw 4:2:0 frame as
 * PNG. The mode depends on whether --size or --format appears. Each mode refuses the other's
 * options, so a mixed command line is a usage error rather than silently ignored. The parsed
 * FrameRequest goes to the engine's frame job, whose per-picture callback lists strip pictures as
 * they are written, and a summary line follows on stderr.
 */
#include <cstdio>

#include "engine/Frame.h"

#include "Cli.h"
#include "Commands.h"
#include "Progress.h"

using mediaeditor::engine::FramePicture;
using mediaeditor::engine::FrameRequest;
using mediaeditor::engine::RawFrameLayout;

namespace qnedit {

const char* const kFrameHelp =
    "usage: qnedit frame IN.mp4 --at SEC [--track N] -o OUT.png\n"
    "       qnedit frame IN.mp4 --count N [--track N] -o DIR/\n"
    "       qnedit frame IN.yuv --size WxH --format nv12|nv21|i420|yv12 [--stride N]\n"
    "                   [--slice-height N] [--crop L,T,R,B] [--range limited|full]\n"
    "                   [--standard bt601|bt709|bt2020] -o OUT.png\n"
    "\n"
    "A video's picture at a time (H.264 or HEVC), cropped and turned as a player\n"
    "shows it, or one decoded 4:2:0 frame from a raw file, made an RGB 5:6:5\n"
    "picture by the colour converter and saved as PNG.\n"
    "  --at SEC            the first picture shown at or after SEC\n"
    "  --count N           N pictures spread evenly over the video, saved as\n"
    "                      DIR/frame-001.png ... (the strip under a timeline)\n"
    "  --track N           the video track (default: the first)\n"
    "  --force             replace an OUT.png that is read-only or hard-linked; with\n"
    "                      --count, replace the frame-NNN.png of an earlier strip\n"
    "                      (a link among them is replaced, not what it points to),\n"
    "                      which are refused without it. A strip appears whole or\n"
    "                      not at all: it is written into a hidden .qnedit-strip-*\n"
    "                      directory in DIR and moved in when every picture is done\n"
    "Raw frames:\n"
    "  --size WxH          the picture size\n"
    "  --format F          the frame's layout\n"
    "  --stride N          bytes from one luma row to the next (default: width)\n"
    "  --slice-height N    luma rows before the chroma plane (default: height)\n"
    "  --crop L,T,R,B      the visible rectangle, inclusive (default: the whole picture)\n"
    "  --range R           limited (default) or full\n"
    "  --standard S        colour matrix: bt601 (default), bt709 or bt2020\n";

namespace {

// usageError never returns, so no value is needed after the last test.
RawFrameLayout::Planes planesOf(const std::string& name) {
    if (name == "nv12") return RawFrameLayout::Planes::kNv12;
    if (name == "nv21") return RawFrameLayout::Planes::kNv21;
    if (name == "i420") return RawFrameLayout::Planes::kI420;
    if (name == "yv12") return RawFrameLayout::Planes::kYv12;
    usageError("--format takes nv12, nv21, i420 or yv12");
}

// Splits at the first lowercase 'x', and each side must be 1 to 16384, as in "1280x720";
// "1280X720" is refused.
void parseSize(const std::string& text, int* w, int* h) {
    const size_t x = text.find('x');
    if (x == std::string::npos) usageError("--size takes WxH, e.g. 1280x720");
    *w = static_cast<int>(parseIntIn(text.substr(0, x), "--size", 1, 16384));
    *h = static_cast<int>(parseIntIn(text.substr(x + 1), "--size", 1, 16384));
}

// Used both to tell Args these options take values and to refuse them by name for a video input.
const std::vector<std::string> kRawOptions = {"--size", "--format", "--stride", "--slice-height", "--crop",
                                              "--range", "--standard"};
// Upper bound of --count, so one strip holds at most this many pictures.
constexpr long kMaxCount = 1000;

void parseVideoFrame(const Args& args, FrameRequest* request) {
    for (const std::string& option : kRawOptions) {
        if (args.has(option)) usageError(option + " is for raw frames; a video file says its own layout");
    }
    if (args.has("--at") == args.has("--count")) usageError("give --at SEC or --count N");
    // The fallback -1 skips the range check and reaches the request unchanged when --track is
    // absent.
    request->track = args.getIntIn("--track", -1, 0, 1 << 20);
    if (args.has("--at")) {
        request->atUs = parseSeconds(args.get("--at"), "--at");
    } else {
        // has("--count") always holds in this branch, so the fallback is never used; the range
        // caps a strip at kMaxCount.
        request->count = args.getIntIn("--count", 1, 1, kMaxCount);
    }
}

void parseRawFrame(const Args& args, FrameRequest* request) {
    if (args.has("--at") || args.has("--count") || args.has("--track")) {
        usageError("--at, --count and --track are for video files; a raw frame is one picture");
    }
    // Size and layout have no defaults for a raw input.
    if (!args.has("--size") || !args.has("--format")) usageError("--size and --format are required");
    RawFrameLayout raw;
    parseSize(args.get("--size"), &raw.width, &raw.height);
    raw.planes = planesOf(args.get("--format"));
    // Stride and slice height default to the width and height and may not be smaller; 4 * 16384
    // bounds them, so a 1280-wide frame takes a stride of 1280 to 65536.
    raw.stride = static_cast<int>(args.getIntIn("--stride", raw.width, raw.width, 4 * 16384));
    raw.sliceHeight = static_cast<int>(args.getIntIn("--slice-height", raw.height, raw.height, 4 * 16384));
    if (args.has("--crop")) {
        const std::vector<std::string> parts = splitList(args.get("--crop"));
        if (parts.size() != 4) usageError("--crop takes L,T,R,B");
        // Each crop edge must lie inside the picture: for 640x480, left and right take 0..639, top
        // and bottom 0..479.
        raw.left = static_cast<int>(parseIntIn(parts[0], "--crop", 0, raw.width - 1));
        raw.top = static_cast<int>(parseIntIn(parts[1], "--crop", 0, raw.height - 1));
        raw.right = static_cast<int>(parseIntIn(parts[2], "--crop", 0, raw.width - 1));
        raw.bottom = static_cast<int>(parseIntIn(parts[3], "--crop", 0, raw.height - 1));
    }
    const std::string range = args.get("--range", "limited");
    if (range != "limited" && range != "full") usageError("--range takes limited or full");
    // Anything but "limited" or "full" was refused just above, so only "full" sets full range.
    raw.fullRange = range == "full";
    const std::string standard = args.get("--standard", "bt601");
    if (standard == "bt601") raw.standard = RawFrameLayout::Standard::kBt601;
    else if (standard == "bt709") raw.standard = RawFrameLayout::Standard::kBt709;
    else if (standard == "bt2020") raw.standard = RawFrameLayout::Standard::kBt2020;
    else usageError("--standard takes bt601, bt709 or bt2020");
    request->raw = raw;
}

}  // namespace

int runFrame(const std::vector<std::string>& words) {
    // Raw options are accepted by Args in either mode so that parseVideoFrame can refuse them by
    // name instead of with an unknown-option error.
    std::vector<std::string> valued = kRawOptions;
    valued.insert(valued.end(), {"--at", "--count", "--track", "-o", "--output"});
    Args args(words, valued, {"--force"});
    args.expectPositional(1, "qnedit frame IN.mp4 --at SEC -o OUT.png (or IN.yuv --size WxH --format F -o OUT.png)");
    FrameRequest request;
    // canonical folds --output onto -o, so either spelling is found here; neither leaves the path
    // empty.
    request.outPath = args.get("-o", args.get("--output"));
    if (request.outPath.empty()) usageError("-o is required");
    request.inPath = args.positional()[0];
    request.force = gCommon.force;
    // Either raw option selects raw mode, so a video given only --format gets "--size and --format
    // are required".
    const bool raw = args.has("--size") || args.has("--format");
    if (raw) {
        parseRawFrame(args, &request);
    } else {
        parseVideoFrame(args, &request);
    }
    Progress bar("frame", kJobTotal);
    // strip holds only when --count set a value above zero. In that case the callback prints each
    // picture's time and path unless --quiet is given.
    const bool strip = request.count > 0;
    const auto result = mediaeditor::engine::frame(request, jobControl(bar), [&](const FramePicture& p) {
        if (strip && !gCommon.quiet) fprintf(stderr, "%s -> %s\n", formatSeconds(p.shownUs).c_str(), p.path.c_str());
    });
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    const FramePicture& first = result.pictures.front();
    // The summary line is printed whatever --quiet says.
    if (raw) {
        fprintf(stderr, "%dx%d RGB 5:6:5 -> %s\n", first.width, first.height, first.path.c_str());
    } else if (strip) {
        fprintf(stderr, "%ld pictures -> %s\n", request.count, request.outPath.c_str());
    } else {
        fprintf(stderr, "%dx%d picture at %s -> %s\n", first.width, first.height, formatSeconds(first.shownUs).c_str(),
                first.path.c_str());
    }
    return kExitOk;
}

}  // namespace qnedit
