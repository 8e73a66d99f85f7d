/*
 * Streams a span of a track's audio as a WAV file through the caller's write function. A PcmSpan
 * supplies 16-bit frames, and the header goes out first with a data length fixed in advance. The
 * body is then cut or padded to match that length. Cancellation is checked before each write, and
 * a write the caller refuses ends the job as cancelled.
 */
#include <algorithm>

#include "engine/Preview.h"

#include "JobError.h"
#include "PcmSpan.h"

namespace mediaeditor::engine {

namespace {

void putLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// An unknown length is the largest a RIFF holds.
uint32_t dataBytes(int32_t channels, int64_t frames) {
    // This is the largest data size that leaves room for the 36 header bytes counted in the RIFF
    // size, rounded down to whole frames.
    const uint64_t maxData = (0xFFFFFFFFull - 36) / (2 * uint64_t(channels)) * (2 * uint64_t(channels));
    return static_cast<uint32_t>(frames < 0 ? maxData : std::min<uint64_t>(maxData, uint64_t(frames) * 2 * channels));
}

// The canonical 44-byte header.
std::vector<uint8_t> wavHeader(int32_t rate, int32_t channels, uint32_t data) {
    const uint32_t blockAlign = uint32_t(channels) * 2;
    std::vector<uint8_t> h;
    for (char c : std::string("RIFF")) h.push_back(uint8_t(c));
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    putLe(&h, data + 36, 4);
    for (char c : std::string("WAVEfmt ")) h.push_back(uint8_t(c));
    putLe(&h, 16, 4);
    // Format 1 is integer PCM, and the 16 written after the block align is the bits per sample.
    putLe(&h, 1, 2);
    putLe(&h, uint32_t(channels), 2);
    putLe(&h, uint32_t(rate), 4);
    putLe(&h, uint32_t(rate) * blockAlign, 4);
    putLe(&h, blockAlign, 2);
    putLe(&h, 16, 2);
    for (char c : std::string("data")) h.push_back(uint8_t(c));
    putLe(&h, data, 4);
    return h;
}

}  // namespace

Error audioPreview(const AudioPreviewRequest& request, const std::function<bool(const void*, size_t)>& write,
                   const JobControl& control) {
    return runJob([&] {
        PcmSpan span(request.inPath, request.track, request.startUs, request.endUs);
        const uint32_t data = dataBytes(span.channels(), span.expectedFrames());
        const std::vector<uint8_t> header = wavHeader(span.rate(), span.channels(), data);
        const int64_t blockAlign = span.channels() * 2;
        int64_t remaining = data;
        const bool exact = span.expectedFrames() >= 0;
        auto send = [&](const void* data, size_t size) {
            checkCancelled(control.cancel);
            if (!write(data, size)) throw Failure(ErrorKind::kCancelled, request.inPath + ": the preview was not taken");
        };
        send(header.data(), header.size());
        StageProgress progress(control, "preview", remaining);
        std::vector<int16_t> pcm;
        const int64_t total = remaining;
        while (remaining > 0 && span.next(&pcm)) {
            // The last send is cut to the declared length when the span yields more samples than
            // expected.
            const int64_t bytes = std::min<int64_t>(remaining, int64_t(pcm.size()) * 2);
            // Every target is little-endian, as WAV is.
            send(pcm.data(), static_cast<size_t>(bytes));
            remaining -= bytes;
            progress.update(total - remaining);
        }
        // With an unknown length the stream simply ends here. With a known length, any shortfall
        // is filled with zero samples so the data matches the header.
        if (!exact) return;
        // Silence goes out in blocks of at most 65536 frames.
        const std::vector<uint8_t> silence(static_cast<size_t>(std::min<int64_t>(remaining, 65536 * blockAlign)), 0);
        while (remaining > 0) {
            const int64_t bytes = std::min<int64_t>(remaining, int64_t(silence.size()));
            send(silence.data(), static_cast<size_t>(bytes));
            remaining -= bytes;
        }
    });
}

}  // namespace mediaeditor::engine
