#ifndef MATROSKA_SEGMENT_H_
#define MATROSKA_SEGMENT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include <media/stagefright/DataSource.h>
#include <utils/Errors.h>

#include "matroska/MatroskaTrack.h"

namespace android {
namespace matroska {

// Where reading may start for a time: a cluster and the time of its first
// keyframe (from the cues) or its own timestamp (from a scan).
struct EntryPoint {
    int64_t timeUs;
    off64_t cluster;
};

// What the segment's headers say, read once at open and shared, read-only,
// by the track sources.
struct Segment {
    bool webm = false;
    off64_t dataStart = 0, end = 0;  // the segment's payload; end is where reading stops
    uint64_t timestampScaleNs = 1000000;
    int64_t durationUs = -1;
    off64_t firstCluster = -1;
    std::vector<std::shared_ptr<const Track>> tracks;
    std::vector<EntryPoint> entries;  // by time
    bool entriesFromCues = false;
    // Top-level elements a copy takes over, at their element header; -1 when absent.
    off64_t tags = -1, attachments = -1, chapters = -1;

    // Microseconds of a block time; clamped, as damaged times must not overflow.
    int64_t ticksToUs(int64_t ticks) const;
    // The time of a track's block: Opus and AAC on their grid of frames.
    int64_t blockUs(const Track& track, int64_t ticks) const;
};

// Reads the EBML header, the segment's headers, its tracks and its cues, and
// (without cues or a duration) indexes its clusters by a bounded scan.
// ERROR_UNSUPPORTED when it is no Matroska or WebM or holds no usable track.
status_t ReadSegment(const sp<DataSource>& source, Segment* segment);

}  // namespace matroska
}  // namespace android

#endif
