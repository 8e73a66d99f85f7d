/*
 * Turns an audio track read by a PcmReader into the exact frames of a time span. The constructor
 * converts the start and end times to frame indexes and seeks near the start. next() then trims
 * each chunk, dropping the frames before the start and after the end, and converts the rest to
 * interleaved 16-bit samples.
 */
#include "PcmSpan.h"

#include <media/stagefright/PcmConvert.h>

#include "JobError.h"

using namespace android;

namespace mediaeditor::engine {

// For example, 1.5 s at 44100 Hz gives (1500000 * 44100 + 500000) / 1000000 = 66150 frames.
int64_t framesAt(int64_t timeUs, int32_t rate) {
    // Rounded, in 128 bits' worth of care: hours at 384 kHz stay far from overflow.
    return (timeUs * rate + 500000) / 1000000;
}

PcmSpan::PcmSpan(const std::string& path, long track, int64_t startUs, int64_t endUs)
    : mReader(openPcmReader(path, track)) {
    if (startUs < 0 || (endUs >= 0 && endUs <= startUs)) usageError(path + ": the span is empty");
    const int64_t durationUs = mReader->durationUs();
    if (durationUs > 0 && startUs >= durationUs) {
        usageError(path + ": " + formatSeconds(startUs) + " is past the end (" + formatSeconds(durationUs) + ")");
    }
    // An end at or past a known duration is clamped to that duration, and a missing end uses it.
    // When the duration is unknown (0 or less), the end stays open (-1).
    const int64_t lastUs = endUs >= 0 && (durationUs <= 0 || endUs < durationUs) ? endUs : durationUs;
    mStartFrame = framesAt(startUs, rate());
    mEndFrame = lastUs > 0 ? framesAt(lastUs, rate()) : -1;
    if (startUs > 0) mReader->seek(startUs);
}

bool PcmSpan::next(std::vector<int16_t>* pcm) {
    pcm->clear();
    const PcmLayout& layout = mReader->layout();
    const PcmSampleType type = layout.bits == 8 ? PcmSampleType::kU8 : layout.bits == 24 ? PcmSampleType::kS24
                                                                                           : PcmSampleType::kS16;
    while (pcm->empty()) {
        if (mEndFrame >= 0 && mPosition >= mEndFrame) return false;
        if (!mReader->next(&mChunk)) return false;
        // The first chunk after a seek says where reading resumed; the
        // rest follow on without gaps.
        if (mPosition < 0) mPosition = framesAt(mChunk.timeUs, rate());
        int64_t frames = static_cast<int64_t>(mChunk.bytes.size() / layout.frameBytes());
        // For example, with a start frame of 1000 and a 1024-frame chunk that begins at 900: skip
        // is 100, take is 924, and the position becomes 1924.
        int64_t skip = mStartFrame > mPosition ? std::min(frames, mStartFrame - mPosition) : 0;
        int64_t take = frames - skip;
        if (mEndFrame >= 0) take = std::min(take, std::max<int64_t>(0, mEndFrame - mPosition - skip));
        mPosition += frames;
        // A chunk lying wholly before the start or past the end adds nothing; reading goes on
        // until frames are produced or the reader stops.
        if (take <= 0) continue;
        const uint8_t* data = mChunk.bytes.data() + skip * layout.frameBytes();
        AppendPcm16(type, false, &data, static_cast<size_t>(take), static_cast<size_t>(layout.channels), pcm);
    }
    return true;
}

}  // namespace mediaeditor::engine
