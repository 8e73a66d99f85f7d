#ifndef ENGINE_DEVICE_ITEMS_H
#define ENGINE_DEVICE_ITEMS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <media/stagefright/foundation/ABuffer.h>

#include "Input.h"
#include "QNMediaMuxer.h"

namespace mediaeditor::engine {

// Parses an ISO 6709 point ("+DD.DDDD+DDD.DDDD/") into 1e-4 degree units.
bool parseIso6709(const std::string& text, int* latitude, int* longitude);

// The stored waveform cut to [startUs, endUs): one value per 20 ms, so the
// kept values are those whose interval starts inside the range.
android::sp<android::ABuffer> cutWaveform(const android::sp<android::ABuffer>& waveform, int64_t startUs,
                                          int64_t endUs, int* count);

// Hands the source's device items (orientation, location, UUID data,
// recording type, user message, VR metadata, bookmark size, waveform cut to
// the kept range) and the user's (recording time, tags) to a muxer that has
// not started.
void copyDeviceItems(const Input& in, android::qnmediaeditor::QNMediaMuxer& muxer, int outputFormat,
                     int64_t startUs, int64_t endUs);
// The same for several kept ranges played back to back: the waveform is
// each range's part, joined.
void copyDeviceItems(const Input& in, android::qnmediaeditor::QNMediaMuxer& muxer, int outputFormat,
                     const std::vector<std::pair<int64_t, int64_t>>& ranges);

}  // namespace mediaeditor::engine

#endif
