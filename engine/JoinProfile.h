#ifndef ENGINE_JOIN_PROFILE_H
#define ENGINE_JOIN_PROFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include <media/stagefright/foundation/ABuffer.h>

#include "Input.h"

namespace mediaeditor::engine {

// What inputs must share to be joined without re-encoding: per track its
// kind, codec, picture size or audio layout, and the codec configuration
// a decoder is set up with (parameter sets, AudioSpecificConfig, STREAMINFO's
// stream fields).
struct JoinTrackProfile {
    std::string kind;  // "video", "audio" or the MIME type's first part
    std::string mime;
    int32_t width = 0, height = 0;
    int32_t sampleRate = 0, channels = 0, bits = 0, pcmEncoding = 0;
    std::vector<uint8_t> config;
    int32_t timescale = 0;
    int64_t durationUs = -1;
};

struct JoinProfile {
    std::string path;
    std::string container;  // the file format's MIME type
    std::vector<JoinTrackProfile> tracks;
    android::sp<android::ABuffer> waveform;  // the device's stored waveform, if any
};

JoinProfile readJoinProfile(const Input& in);

// One line naming `other` and how it differs from `first`, or empty when
// the two can be joined.
std::string joinMismatch(const JoinProfile& first, const JoinProfile& other);

// The index of the track whose presentation times the inputs are laid end to
// end by: the first video track, else the first track.
size_t joinReferenceTrack(const JoinProfile& profile);

}  // namespace mediaeditor::engine

#endif
