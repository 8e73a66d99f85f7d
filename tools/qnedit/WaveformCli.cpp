#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "engine/Waveform.h"

#include "Cli.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Json.h"
#include "Png.h"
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

namespace {

std::string toJson(const std::vector<uint16_t>& values, bool stored) {
    Json j;
    j.beginObject();
    j.value("intervalUs", WaveformResult::kIntervalUs);
    j.value("source", stored ? "stored" : "pcm");
    j.value("count", static_cast<int64_t>(values.size()));
    j.beginArray("values");
    for (uint16_t v : values) j.value(nullptr, static_cast<int64_t>(v));
    j.endArray();
    j.endObject();
    return j.str();
}

// Bars around a centre line, each column the loudest value it covers.
RgbImage render(const std::vector<uint16_t>& values) {
    const int width = 1200, height = 240, mid = height / 2;
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.set(x, y, 24, 26, 33);
    const size_t n = values.size();
    for (int x = 0; x < width && n > 0; ++x) {
        const size_t from = size_t(x) * n / width;
        const size_t to = std::max(from + 1, size_t(x + 1) * n / width);
        uint16_t peak = 0;
        for (size_t i = from; i < to && i < n; ++i) peak = std::max<uint16_t>(peak, values[i] & 0x7FFF);
        const int half = peak * (mid - 4) / 32767;
        for (int y = mid - half; y <= mid + half; ++y) image.set(x, y, 64, 200, 190);
    }
    for (int x = 0; x < width; ++x) image.set(x, mid, 90, 110, 120);
    return image;
}

void writeAll(OutputFile& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(out.fd(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) inputError(out.path() + ": write failed (" + systemCause(n < 0 ? errno : EIO) + ")");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

int runWaveform(const std::vector<std::string>& words) {
    Args args(words, {"-o", "--output", "--track"}, {"--force"});
    args.expectPositional(1, "qnedit waveform IN [--track N] [-o OUT.json|OUT.png|OUT.bin]");
    const long track = args.getIntIn("--track", -1, 0, 1 << 20);
    const std::string outPath = args.get("-o", args.get("--output"));
    const std::string ext = lowerExtension(outPath);
    if (!outPath.empty() && ext != "json" && ext != "png" && ext != "bin") usageError("-o must end in .json, .png or .bin");
    if (!outPath.empty()) checkOutputPath(outPath, {args.positional()[0]}, gCommon.force);
    Progress bar("waveform", kJobTotal);
    const WaveformResult result = waveform({args.positional()[0], track}, jobControl(bar));
    bar.finish();
    if (result.error.failed()) failWith(result.error);
    const std::vector<uint16_t>& values = result.values;
    const bool stored = result.stored;
    if (outPath.empty()) {
        fputs(toJson(values, stored).c_str(), stdout);
        return kExitOk;
    }
    OutputFile out(outPath, {args.positional()[0]}, outputOptions());
    if (ext == "json") {
        const std::string text = toJson(values, stored);
        writeAll(out, text.data(), text.size());
    } else if (ext == "bin") {
        std::vector<uint8_t> bytes;
        for (uint16_t v : values) {
            bytes.push_back(static_cast<uint8_t>(v >> 8));
            bytes.push_back(static_cast<uint8_t>(v));
        }
        writeAll(out, bytes.data(), bytes.size());
    } else {
        std::string error;
        if (!writePng(out.fd(), render(values), &error)) inputError(outPath + ": " + error);
    }
    out.commit();
    fprintf(stderr, "%zu values (%s) -> %s\n", values.size(), stored ? "stored" : "built from PCM", outPath.c_str());
    return kExitOk;
}

}  // namespace qnedit
