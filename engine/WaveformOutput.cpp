/*
 * Saves a waveform result to the request's output path in a format chosen by its lowercase
 * extension: JSON text, raw big-endian 16-bit values, or otherwise a PNG drawn by render. Every
 * format writes through one OutputFile, which is committed only after its content is fully
 * written; failures go to writeError with the path and cause.
 */
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "engine/Waveform.h"

#include "JobError.h"
#include "Json.h"
#include "OutputFile.h"
#include "Png.h"
#include "WaveformOutput.h"

namespace mediaeditor::engine {

namespace {

// Bars around a centre line, each column the loudest value it covers.
RgbImage render(const std::vector<uint16_t>& values) {
    const int width = 1200, height = 240, mid = height / 2;
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.set(x, y, 24, 26, 33);
    const size_t n = values.size();
    for (int x = 0; x < width && n > 0; ++x) {
        // Columns share values evenly: with 2400 values, column 1 covers 2 and 3; with 600 values,
        // from is 0 for columns 0 and 1, and max keeps each range at least one value wide.
        const size_t from = size_t(x) * n / width;
        const size_t to = std::max(from + 1, size_t(x + 1) * n / width);
        uint16_t peak = 0;
        // The top bit is masked off so peak stays within 0 to 32767, the range the scaling below
        // assumes.
        for (size_t i = from; i < to && i < n; ++i) peak = std::max<uint16_t>(peak, values[i] & 0x7FFF);
        // Full scale 32767 gives half 116, a bar from row 4 to 236, leaving a 4-pixel margin top
        // and bottom.
        const int half = peak * (mid - 4) / 32767;
        for (int y = mid - half; y <= mid + half; ++y) image.set(x, y, 64, 200, 190);
    }
    // Drawn after the bars so the centre line stays visible across them.
    for (int x = 0; x < width; ++x) image.set(x, mid, 90, 110, 120);
    return image;
}

void writeAll(OutputFile& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(out.fd(), p, size);
        // Interrupted calls are retried; partial writes are handled by advancing p and shrinking
        // size below.
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno, so EIO stands in as the cause.
        if (n <= 0) writeError(out.path() + ": write failed (" + systemCause(n < 0 ? errno : EIO) + ")");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

std::string waveformJson(const WaveformResult& result) {
    const std::vector<uint16_t>& values = result.values;
    Json j;
    j.beginObject();
    j.value("intervalUs", WaveformResult::kIntervalUs);
    j.value("source", result.stored ? "stored" : "pcm");
    j.value("count", static_cast<int64_t>(values.size()));
    j.beginArray("values");
    for (uint16_t v : values) j.value(nullptr, static_cast<int64_t>(v));
    j.endArray();
    j.endObject();
    return j.str();
}

void saveWaveform(const WaveformRequest& request, const WaveformResult& result, const JobControl& control) {
    const std::string ext = lowerExtension(request.outPath);
    OutputFile out(request.outPath, {request.inPath}, {request.force, control.cancel});
    if (ext == "json") {
        const std::string text = waveformJson(result);
        writeAll(out, text.data(), text.size());
    } else if (ext == "bin") {
        std::vector<uint8_t> bytes;
        for (uint16_t v : result.values) {
            // High byte first: big-endian.
            bytes.push_back(static_cast<uint8_t>(v >> 8));
            bytes.push_back(static_cast<uint8_t>(v));
        }
        writeAll(out, bytes.data(), bytes.size());
    } else {
        std::string error;
        if (!writePng(out.fd(), render(result.values), &error)) writeError(request.outPath + ": " + error);
    }
    // Reached only when every write above succeeded.
    out.commit();
}

}  // namespace mediaeditor::engine
