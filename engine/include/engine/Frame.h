#ifndef MEDIAEDITOR_ENGINE_FRAME_H
#define MEDIAEDITOR_ENGINE_FRAME_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// One decoded 4:2:0 frame stored raw: its layout, which the file cannot tell.
struct RawFrameLayout {
    enum class Planes { kNv12, kNv21, kI420, kYv12 };
    enum class Standard { kBt601, kBt709, kBt2020 };
    int width = 0, height = 0;
    int stride = 0, sliceHeight = 0;      // 0: width, height
    int left = 0, top = 0, right = -1, bottom = -1;  // the visible rectangle, inclusive; -1: to the edge
    Planes planes = Planes::kNv12;
    bool fullRange = false;
    Standard standard = Standard::kBt601;
};

// Pictures as a viewer sees them (cropped, turned, RGB 5:6:5) saved as PNG:
// a video's picture at a time, a strip of `count` pictures spread over it
// (outPath a directory; DIR/frame-001.png ..., all or none), or a raw frame.
struct FrameRequest {
    std::string inPath;
    std::string outPath;
    int64_t atUs = 0;   // the first picture shown at or after
    long count = 0;     // > 0: a strip into the directory outPath
    long track = -1;    // the video track; -1: the first
    std::optional<RawFrameLayout> raw;
    bool force = false;  // replace read-only or hard-linked pictures, or an earlier strip's
};

struct FramePicture {
    std::string path;
    int width = 0, height = 0;
    int64_t shownUs = 0;  // when the picture is shown (0 for a raw frame)
};

struct FrameResult {
    Error error;
    std::vector<FramePicture> pictures;
};

// `onPicture`, when set, hears of each picture as it is written.
FrameResult frame(const FrameRequest& request, const JobControl& control = {},
                  const std::function<void(const FramePicture&)>& onPicture = {});

}  // namespace engine
}  // namespace mediaeditor

#endif
