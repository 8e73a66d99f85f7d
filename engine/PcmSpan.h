#ifndef ENGINE_PCM_SPAN_H
#define ENGINE_PCM_SPAN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MixPcm.h"

namespace mediaeditor::engine {

// The sample frames of [startUs, endUs) of a file's audio track as
// interleaved 16-bit, exact to the frame: frame n is at n / rate seconds.
class PcmSpan {
public:
    // endUs < 0: to the end. A start past the end is a usage error.
    PcmSpan(const std::string& path, long track, int64_t startUs, int64_t endUs);

    int32_t rate() const { return mReader->layout().rate; }
    int32_t channels() const { return mReader->layout().channels; }
    // The frames the span should hold (from the track's duration when it runs
    // to the end); -1 when the duration is unknown.
    int64_t expectedFrames() const { return mEndFrame < 0 ? -1 : mEndFrame - mStartFrame; }
    // The next frames; false at the end of the span or of the audio.
    bool next(std::vector<int16_t>* pcm);

private:
    std::unique_ptr<PcmReader> mReader;
    int64_t mStartFrame = 0;
    int64_t mEndFrame = -1;
    int64_t mPosition = -1;  // frame index of the next frame the reader gives; -1 before the first
    PcmChunk mChunk;
};

int64_t framesAt(int64_t timeUs, int32_t rate);

}  // namespace mediaeditor::engine

#endif
