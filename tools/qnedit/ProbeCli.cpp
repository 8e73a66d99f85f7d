/*
 * Runs the probe command through the engine's probe and prints its ProbeResult, either as JSON
 * built by probeJson or as aligned text from printText. runProbe hands the path and the --verify
 * flag to probe with a progress bar, finishes the bar, prints only when the result was described,
 * and then reports any error. Output therefore comes before the failure, so a damaged file still
 * shows what could be read.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/Probe.h"

#include "Cli.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Json.h"
#include "ProbeJson.h"
#include "Progress.h"

namespace qnedit {

// The flags named here have to match the two flags runProbe registers with Args.
const char* const kProbeHelp =
    "usage: qnedit probe FILE [--json] [--verify]\n"
    "\n"
    "Shows the container, duration and total bitrate, each track's format (codec,\n"
    "picture size after cropping, sample rate, channels, bits), its sample and\n"
    "sync-sample counts, and the device's items stored in the file. An MP3 track's\n"
    "duration leaves out the encoder delay and padding its file states (shown).\n"
    "\n"
    "Counts come from the file's index where it has one (MP4, WAVE, FLAC of one\n"
    "block size) without reading the media; other files are read sample by sample.\n"
    "A file cut short (an MP4 whose samples lie past its end, a FLAC whose last\n"
    "frame is missing or incomplete) fails with where it stops. Damage inside the\n"
    "media data is found by reading it: --verify.\n"
    "  --json     a stable machine-readable form\n"
    "  --verify   read (and for FLAC decode) every sample, counting what was read\n";

// Every key under "device" is always written, as null when absent, so the shape stays fixed.
// Per-track keys are written only when the track has them.
std::string probeJson(const std::string& path, const ProbeResult& r) {
    const std::vector<ProbeTrack>& tracks = r.tracks;
    const ProbeDeviceItems& d = r.device;
    const int64_t bitrate = r.bitrate;
    Json j;
    j.beginObject();
    j.value("file", path);
    j.value("container", r.container);
    j.value("size", r.sizeBytes);
    j.value("durationUs", r.durationUs);
    j.value("bitrate", bitrate);
    j.beginArray("tracks");
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ProbeTrack& t = tracks[i];
        j.beginObject();
        j.value("index", static_cast<int64_t>(i));
        j.value("mime", t.mime);
        j.value("codec", t.codec);
        j.value("durationUs", t.durationUs);
        // A bitrate of -1 means unknown and the key is left out. The top-level bitrate above is
        // written even when it is -1.
        if (t.bitrate >= 0) j.value("bitrate", t.bitrate);
        // A positive width marks a picture track, so height, display size and rotation are written
        // together with it.
        if (t.width > 0) {
            j.value("width", t.width).value("height", t.height);
            j.value("displayWidth", t.displayWidth).value("displayHeight", t.displayHeight);
            j.value("rotation", t.rotation);
        }
        if (t.sampleRate > 0) j.value("sampleRate", t.sampleRate);
        if (t.channels > 0) j.value("channels", t.channels);
        if (t.bits > 0) j.value("bitsPerSample", t.bits);
        // A negative padding is written as 0. For example, delay 576 with padding -1 gives
        // encoderDelay 576 and encoderPadding 0.
        if (t.encoderDelay >= 0) j.value("encoderDelay", t.encoderDelay).value("encoderPadding", std::max(0, t.encoderPadding));
        j.value("samples", t.samples).value("syncSamples", t.syncSamples);
        j.endObject();
    }
    j.endArray();
    j.beginObject("device");
    // An empty string counts as absent and becomes null.
    auto optString = [&](const char* key, const std::string& v, bool present) {
        if (present) j.value(key, v); else j.null(key);
    };
    optString("recordingType", d.recordingType, !d.recordingType.empty());
    optString("location", d.location, !d.location.empty());
    int32_t orientation = 0;
    // The last track with a nonzero rotation wins. With tracks rotated 0 and 90 the orientation is
    // 90, and with no rotated track it is 0.
    for (const ProbeTrack& t : tracks) if (t.rotation) orientation = t.rotation;
    j.value("orientation", orientation);
    optString("userMessage", d.userMessage, !d.userMessage.empty());
    optString("vrMeta", d.vrMeta, !d.vrMeta.empty());
    // -1 means not stored. A stored 0 is still written as the number 0.
    if (d.waveformValues >= 0) j.value("waveformValues", d.waveformValues); else j.null("waveformValues");
    if (d.uuidBytes >= 0) j.value("uuidDataBytes", d.uuidBytes); else j.null("uuidDataBytes");
    int32_t bookmark = -1;
    // The last track with a bookmark size of 0 or more supplies the single value. If no track has
    // one, the value is null.
    for (const ProbeTrack& t : tracks) if (t.bookmarkSize >= 0) bookmark = t.bookmarkSize;
    if (bookmark >= 0) j.value("bookmarkSize", bookmark); else j.null("bookmarkSize");
    j.endObject();
    j.endObject();
    return j.str();
}

namespace {

// Prints the same facts as probeJson but leaves out absent fields instead of writing nulls.
// Bookmark sizes are printed once for each track that has one.
void printText(const std::string& path, const ProbeResult& r) {
    const std::vector<ProbeTrack>& tracks = r.tracks;
    const ProbeDeviceItems& d = r.device;
    const int64_t bitrate = r.bitrate;
    printf("%s\n", path.c_str());
    printf("  container  %s, %" PRId64 " bytes\n", r.container.c_str(), r.sizeBytes);
    const int64_t dur = r.durationUs;
    // For example, 12345678 µs prints as "12.346 s". A negative duration is skipped.
    if (dur >= 0) printf("  duration   %.3f s\n", dur / 1e6);
    if (bitrate >= 0) printf("  bitrate    %" PRId64 " bit/s\n", bitrate);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ProbeTrack& t = tracks[i];
        printf("  track %zu    %s (%s)", i, t.codec.c_str(), t.mime.c_str());
        if (t.width > 0) {
            printf(", %dx%d", t.displayWidth, t.displayHeight);
            // The coded size is shown only when cropping changed it, e.g. "1920x1080 (coded
            // 1920x1088)".
            if (t.displayWidth != t.width || t.displayHeight != t.height) printf(" (coded %dx%d)", t.width, t.height);
            if (t.rotation) printf(", rotated %d", t.rotation);
        }
        if (t.sampleRate > 0) printf(", %d Hz", t.sampleRate);
        if (t.channels > 0) printf(", %d ch", t.channels);
        if (t.bits > 0) printf(", %d bit", t.bits);
        if (t.durationUs >= 0) printf(", %.3f s", t.durationUs / 1e6);
        if (t.encoderDelay >= 0) {
            // The track's duration printed above already leaves these samples out.
            printf(" (without the %d samples of delay and %d of padding)", t.encoderDelay, std::max(0, t.encoderPadding));
        }
        printf(", %" PRId64 " samples (%" PRId64 " sync)\n", t.samples, t.syncSamples);
    }
    if (!d.recordingType.empty()) printf("  recording type  %s\n", d.recordingType.c_str());
    if (!d.location.empty()) printf("  location        %s\n", d.location.c_str());
    if (!d.userMessage.empty()) printf("  user message    %s\n", d.userMessage.c_str());
    if (!d.vrMeta.empty()) printf("  VR metadata     %s\n", d.vrMeta.c_str());
    if (d.waveformValues >= 0) printf("  waveform        %" PRId64 " values\n", d.waveformValues);
    if (d.uuidBytes >= 0) printf("  UUID data       %" PRId64 " bytes\n", d.uuidBytes);
    for (const ProbeTrack& t : tracks) {
        if (t.bookmarkSize >= 0) printf("  bookmark size   %d\n", t.bookmarkSize);
    }
}

}  // namespace

// Args takes no options with values, only the two flags, and expects exactly one positional FILE.
int runProbe(const std::vector<std::string>& words) {
    Args args(words, {}, {"--json", "--verify"});
    args.expectPositional(1, "qnedit probe FILE [--json] [--verify]");
    const std::string path = args.positional()[0];
    // The total is kJobTotal because jobControl scales the engine's 0..1 fraction to that range.
    Progress bar("probe", kJobTotal);
    const ProbeResult result = probe({path, args.has("--verify")}, jobControl(bar));
    // The bar is cleared from stderr before anything is written to stdout.
    bar.finish();
    // Only a described result has facts to print. A failed result can still be described, and its
    // partial facts are shown.
    if (result.described) {
        if (args.has("--json")) {
            fputs(probeJson(path, result).c_str(), stdout);
        } else {
            printText(path, result);
        }
        fflush(stdout);
    }
    // The error is checked only after stdout has been flushed, so the printed facts come before
    // the failure.
    if (result.error.failed()) failWith(result.error);
    return kExitOk;
}

}  // namespace qnedit
