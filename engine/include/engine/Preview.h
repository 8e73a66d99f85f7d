#ifndef MEDIAEDITOR_ENGINE_PREVIEW_H
#define MEDIAEDITOR_ENGINE_PREVIEW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// What an editor shows of a file while ranges are chosen, made in memory
// for a viewer rather than saved: a picture, the sync-sample times, and the
// audio decoded for a player that cannot decode the file's codec.

struct PictureRequest {
    std::string inPath;
    int64_t atUs = 0;  // the first picture shown at or after
    int height = 0;    // scaled down to this height (kept shape); 0: as shown
    long track = -1;   // the video track; -1: the first
};

struct PictureResult {
    Error error;
    std::vector<uint8_t> png;
    int width = 0, height = 0;
    int64_t shownUs = 0;
};

PictureResult picture(const PictureRequest& request, const JobControl& control = {});

struct SyncTimesResult {
    Error error;
    std::vector<int64_t> timesUs;  // presentation times of the first video track's sync samples; empty without video
};

SyncTimesResult syncTimes(const std::string& inPath, const JobControl& control = {});

struct AudioPreviewRequest {
    std::string inPath;
    int64_t startUs = 0;
    int64_t endUs = -1;  // -1: to the end
    long track = -1;     // -1: the first audio track
};

// The span's audio as a 16-bit PCM WAV handed to `write` piece by piece
// (the header first); a `write` that returns false stops it (a cancel).
// The file holds exactly the span's frames, silence where the audio ends
// early, so the header told first stays true.
Error audioPreview(const AudioPreviewRequest& request, const std::function<bool(const void*, size_t)>& write,
                   const JobControl& control = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
