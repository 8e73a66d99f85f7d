/*
 * Builds min/max waveform summaries in blocks of kBlock frames, on one background thread, for each
 * project file that has audio, and answers zoomed-out waveform views from them. The constructor
 * creates an empty entry for each such file and starts make, which summarises the files in order.
 * As the engine reports progress, make appends each new batch and notifies mGrown. answer waits
 * briefly for data, then merges stored blocks into the pixels asked for and may return a partial
 * answer. stop cancels and joins the thread; a false return means the caller must get the data
 * some other way.
 */
#include "Overviews.h"

#include <algorithm>
#include <chrono>

using namespace mediaeditor::engine;

namespace qnedit {

namespace {

// How long a view waits for the overview to reach its end before it is
// answered with what there is.
constexpr auto kWait = std::chrono::milliseconds(400);

// Rounds to the nearest frame; for example 1,500,000 µs at 48000 Hz gives (72,000,000,000 +
// 500,000) / 1,000,000 = 72000.
int64_t frameAt(int64_t us, int32_t rate) { return (us * rate + 500000) / 1000000; }

}  // namespace

Overviews::Overviews(const std::vector<std::shared_ptr<const ProjectFile>>& files) {
    std::vector<std::shared_ptr<const ProjectFile>> audio;
    for (const auto& f : files) {
        if (f->hasAudio && f->durationUs > 0) audio.push_back(f);
    }
    // Entries exist before make reaches them, so answer can wait on a file still to come, while
    // files left out here are refused at once.
    for (const auto& f : audio) mOverviews[f->id];
    mThread = std::thread([this, audio] { make(audio); });
}

void Overviews::stop() {
    mCancel.cancel();
    if (mThread.joinable()) mThread.join();
}

void Overviews::make(const std::vector<std::shared_ptr<const ProjectFile>>& files) {
    for (const auto& file : files) {
        WaveformDataRequest request;
        request.inPath = file->path;
        request.samplesPerPixel = kBlock;
        JobControl control;
        control.cancel = &mCancel;
        // `soFar` holds everything produced so far, and its last `added` pixels are new, each
        // pixel being a min and a max per channel; for example stereo with 10 added copies 40
        // values.
        const WaveformDataResult result = waveformData(request, control, [&](const WaveformDataResult& soFar, size_t added) {
            std::lock_guard<std::mutex> lock(mLock);
            Overview& o = mOverviews[file->id];
            if (!o.started) {
                o.data.sampleRate = soFar.sampleRate;
                o.data.channels = soFar.channels;
                o.data.samplesPerPixel = soFar.samplesPerPixel;
                o.started = true;
            }
            const size_t values = added * 2 * size_t(soFar.channels);
            o.data.data.insert(o.data.data.end(), soFar.data.end() - long(values), soFar.data.end());
            mGrown.notify_all();
        });
        std::lock_guard<std::mutex> lock(mLock);
        Overview& o = mOverviews[file->id];
        o.ended = true;
        o.failed = result.error.failed();
        mGrown.notify_all();
        // When cancelled, the current file is still marked ended, but later files are neither
        // started nor ended, so answer refuses them after its wait.
        if (mCancel.cancelled()) return;
    }
}

bool Overviews::answer(const ProjectFile& file, const WaveformDataRequest& request, WaveformDataResult* out,
                       bool* partial) {
    std::unique_lock<std::mutex> lock(mLock);
    auto it = mOverviews.find(file.id);
    if (it == mOverviews.end() || request.pixels <= 0) return false;
    Overview& o = it->second;
    // Waits at most kWait for the first data; an entry with none by then is refused.
    mGrown.wait_for(lock, kWait, [&] { return o.started || o.ended; });
    if (!o.started || o.failed) return false;
    const int32_t rate = o.data.sampleRate;
    const int64_t endUs = request.endUs < 0 ? file.durationUs : std::min(request.endUs, file.durationUs);
    const int64_t first = frameAt(request.startUs, rate), last = frameAt(endUs, rate);
    if (last <= first) return false;
    // Frames per pixel, rounded up: for example 480000 frames over 1000 pixels gives 480.
    const int64_t wanted = (last - first + request.pixels - 1) / request.pixels;
    // Only views where each pixel spans at least 16 stored blocks are answered from here; finer
    // views are refused.
    if (wanted < 16 * kBlock) return false;
    // Rounded up to whole blocks, so the samplesPerPixel returned is perPixel * kBlock, which can
    // be more than `wanted`.
    const int64_t perPixel = (wanted + kBlock - 1) / kBlock;  // stored pixels in an answer's
    const int64_t firstBlock = first / kBlock, endBlock = (last + kBlock - 1) / kBlock;
    const int channels = o.data.channels;
    mGrown.wait_for(lock, kWait, [&] { return o.ended || int64_t(o.data.length()) >= endBlock; });
    const int64_t made = std::min<int64_t>(endBlock, int64_t(o.data.length()));

    out->sampleRate = rate;
    out->channels = channels;
    out->samplesPerPixel = static_cast<int32_t>(perPixel * kBlock);
    out->bits = request.bits;
    out->data.clear();
    // An 8-bit answer keeps the high byte of each 16-bit value.
    const int shift = request.bits == 8 ? 8 : 0;
    for (int64_t b = firstBlock; b < made && int64_t(out->length()) < request.pixels; b += perPixel) {
        const int64_t to = std::min(made, b + perPixel);
        // A short last group is sent only when it reaches endBlock, the end of the view; otherwise
        // its blocks are still being made and the loop stops.
        if (to - b < perPixel && to < endBlock) break;  // not all made yet
        for (int c = 0; c < channels; ++c) {
            int16_t lo = INT16_MAX, hi = INT16_MIN;
            for (int64_t k = b; k < to; ++k) {
                // Stored data is laid out by block, then by channel, with the min before the max.
                lo = std::min(lo, o.data.data[size_t((k * channels + c) * 2)]);
                hi = std::max(hi, o.data.data[size_t((k * channels + c) * 2 + 1)]);
            }
            out->data.push_back(static_cast<int16_t>(lo >> shift));
            out->data.push_back(static_cast<int16_t>(hi >> shift));
        }
    }
    *partial = made < endBlock && !o.ended;
    return true;
}

}  // namespace qnedit
