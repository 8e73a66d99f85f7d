/*
 * Builds min/max waveform data from a span of PCM and can save it as JSON or as little-endian
 * binary. waveformData checks the request and settles samples per pixel from whichever sizing
 * option was given. It then streams PCM chunks from PcmSpan into PixelPeaks, which appends each
 * finished pixel to the result, and onPixels hears of each growth. The last, partial pixel is
 * flushed only by finish after the stream ends, and saving comes last, from the complete result.
 */
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "engine/Waveform.h"

#include "JobError.h"
#include "OutputFile.h"
#include "PcmSpan.h"

namespace mediaeditor::engine {

namespace {

void checkRequest(const WaveformDataRequest& r) {
    // Exactly one sizing option must be positive. Each comparison adds 0 or 1, so pixels=800
    // together with samplesPerPixel=256 sums to 2 and is refused.
    if ((r.pixels > 0) + (r.samplesPerPixel > 0) + (r.pixelsPerSecond > 0) != 1) {
        usageError("give the number of pixels, of samples per pixel or of pixels per second");
    }
    if (r.pixels > kMaxWaveformPixels) usageError("at most " + std::to_string(kMaxWaveformPixels) + " pixels");
    if (r.samplesPerPixel > (1L << 24)) usageError("at most 16777216 samples per pixel");
    if (r.bits != 8 && r.bits != 16) usageError("waveform data has 8 or 16 bits");
    const std::string ext = lowerExtension(r.outPath);
    // An empty outPath means the data is only returned, so no extension is required then.
    if (!r.outPath.empty() && ext != "json" && ext != "dat") usageError("waveform data is saved as .json or .dat");
}

// Min/max of each pixel's frames, per channel, as the pixels fill.
class PixelPeaks {
public:
    PixelPeaks(int channels, long samplesPerPixel, int bits, std::vector<int16_t>* out)
        : mChannels(channels), mPerPixel(samplesPerPixel), mShift(bits == 8 ? 8 : 0), mOut(out),
          mMin(channels, INT16_MAX), mMax(channels, INT16_MIN) {}

    void add(const std::vector<int16_t>& pcm) {
        // PCM is interleaved and only whole frames are read. mFrames carries over between calls,
        // so one pixel can span several chunks.
        for (size_t i = 0; i + mChannels <= pcm.size(); i += mChannels) {
            for (int c = 0; c < mChannels; ++c) {
                mMin[c] = std::min(mMin[c], pcm[i + c]);
                mMax[c] = std::max(mMax[c], pcm[i + c]);
            }
            if (++mFrames == mPerPixel) flush();
        }
    }

    void finish() {
        if (mFrames > 0) flush();
    }

private:
    void flush() {
        for (int c = 0; c < mChannels; ++c) {
            // An arithmetic shift keeps the sign: -32768 is -128 in 8 bits.
            mOut->push_back(static_cast<int16_t>(mMin[c] >> mShift));
            // For each pixel, each channel gives its min and then its max, so a stereo pixel adds
            // four values.
            mOut->push_back(static_cast<int16_t>(mMax[c] >> mShift));
            // Reset to the opposite extremes so the next frame sets both bounds.
            mMin[c] = INT16_MAX;
            mMax[c] = INT16_MIN;
        }
        mFrames = 0;
    }

    const int mChannels;
    const long mPerPixel;
    const int mShift;
    std::vector<int16_t>* mOut;
    std::vector<int16_t> mMin, mMax;
    long mFrames = 0;
};

void putLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void save(const WaveformDataRequest& request, const WaveformDataResult& result, const JobControl& control) {
    const std::string bytes = lowerExtension(request.outPath) == "dat" ? waveformDataBinary(result)
                                                                       : waveformDataJson(result);
    OutputFile out(request.outPath, {request.inPath}, {request.force, control.cancel});
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(out.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes makes no progress and is reported as ENOSPC instead of looping;
        // EINTR retries the same range.
        if (n <= 0) writeError(out.path() + ": write failed (" + systemCause(n < 0 ? errno : ENOSPC) + ")");
        done += static_cast<size_t>(n);
    }
    out.commit();
}

}  // namespace

WaveformDataResult waveformData(const WaveformDataRequest& request, const JobControl& control,
                                const WaveformPixels& onPixels) {
    return runJobFor<WaveformDataResult>([&](WaveformDataResult& result) {
        checkRequest(request);
        // The output path is checked before any decoding, so a bad path fails before the long
        // read.
        if (!request.outPath.empty()) checkOutputPath(request.outPath, {request.inPath}, request.force);
        PcmSpan span(request.inPath, request.track, request.startUs, request.endUs);
        long perPixel = request.samplesPerPixel;
        if (request.pixels > 0) {
            const int64_t frames = span.expectedFrames();
            if (frames < 0) inputError(request.inPath + ": the audio's length is unknown; give samples per pixel");
            // Rounds up so the pixels cover every frame, with at least 1. For example, 441000
            // frames over 800 pixels gives (441000 + 799) / 800 = 552 per pixel.
            perPixel = static_cast<long>(std::max<int64_t>(1, (frames + request.pixels - 1) / request.pixels));
        } else if (request.pixelsPerSecond > 0) {
            // Rounds to the nearest value: 44100 Hz at 100 pixels per second gives (44100 + 50) /
            // 100 = 441.
            perPixel = std::max(1L, (span.rate() + request.pixelsPerSecond / 2) / request.pixelsPerSecond);
        }
        result.sampleRate = span.rate();
        result.channels = span.channels();
        result.samplesPerPixel = static_cast<int32_t>(perPixel);
        result.bits = request.bits;
        PixelPeaks peaks(span.channels(), perPixel, request.bits, &result.data);
        // The total is at least 1, so a negative (unknown) length still gives a usable progress
        // total.
        StageProgress progress(control, "waveform", std::max<int64_t>(1, span.expectedFrames()));
        std::vector<int16_t> pcm;
        int64_t done = 0;
        while (span.next(&pcm)) {
            const size_t before = result.length();
            peaks.add(pcm);
            // onPixels is given how far result.length() grew during this chunk, and is not called
            // when the chunk completed no pixel.
            if (onPixels && result.length() > before) onPixels(result, result.length() - before);
            done += static_cast<int64_t>(pcm.size()) / span.channels();
            progress.update(done);
            checkCancelled(control.cancel);
        }
        const size_t before = result.length();
        peaks.finish();
        if (onPixels && result.length() > before) onPixels(result, result.length() - before);
        if (!request.outPath.empty()) save(request, result, control);
    });
}

std::string waveformDataJson(const WaveformDataResult& result) {
    // One line: the data of a long span runs to millions of values.
    std::string out = "{\"version\":2,\"channels\":" + std::to_string(result.channels) +
                      ",\"sample_rate\":" + std::to_string(result.sampleRate) +
                      ",\"samples_per_pixel\":" + std::to_string(result.samplesPerPixel) +
                      ",\"bits\":" + std::to_string(result.bits) + ",\"length\":" + std::to_string(result.length()) +
                      ",\"data\":[";
    for (size_t i = 0; i < result.data.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(result.data[i]);
    }
    return out + "]}\n";
}

std::string waveformDataBinary(const WaveformDataResult& result) {
    std::string out;
    // Header of six little-endian 32-bit words: version 2, a flag that is 1 for 8-bit data, rate,
    // samples per pixel, length and channels.
    putLe32(&out, 2);
    putLe32(&out, result.bits == 8 ? 1 : 0);
    putLe32(&out, static_cast<uint32_t>(result.sampleRate));
    putLe32(&out, static_cast<uint32_t>(result.samplesPerPixel));
    putLe32(&out, static_cast<uint32_t>(result.length()));
    putLe32(&out, static_cast<uint32_t>(result.channels));
    // 8-bit values take one byte each, the low byte of the already shifted value; 16-bit values
    // take two bytes, low byte first.
    for (int16_t v : result.data) {
        out.push_back(static_cast<char>(v & 0xFF));
        if (result.bits == 16) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return out;
}

}  // namespace mediaeditor::engine
