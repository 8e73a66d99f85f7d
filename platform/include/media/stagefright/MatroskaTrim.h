#ifndef MATROSKA_TRIM_H_
#define MATROSKA_TRIM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <media/stagefright/ByteSink.h>
#include <media/stagefright/DataSource.h>

namespace android {

struct MatroskaTrimRequest {
    int64_t startUs = 0, endUs = -1;  // endUs < 0: to the end
    std::vector<size_t> tracks;       // the reader's track indices; empty for all
    bool webm = false;                // the output's document type
    bool keyframe = false;            // every track starts at the video keyframe, not at startUs
    bool salvage = false;             // step over damaged blocks instead of failing
    // Told the share of the range copied so far; false stops the copy.
    std::function<bool(double done)> progress;
};

// Copies [startUs, endUs) of a Matroska/WebM file into a new one without
// decoding. Video starts at the keyframe at or before the start (there is no
// edit list to hide what comes before it) and ends with the last frame shown
// before the end. Opus is exact to the sample at both ends: it starts 80 ms
// early, with a CodecDelay (and OpusHead pre-skip) that drops what lies
// before the start, and its last block's DiscardPadding drops what lies
// past the end. Other audio keeps whole frames, with one more before the
// start where the codec's overlap needs it (AAC, Vorbis). The earliest
// sample shown is at time 0; tracks keep their distance. Tracks, their
// names and languages, tags and (Matroska only) attachments are kept;
// chapters are not. *why says what went wrong (empty when writing did):
// BAD_INDEX for a track that is not there, BAD_VALUE for a codec WebM does
// not hold, ERROR_OUT_OF_RANGE for nothing in the range, ERROR_MALFORMED for
// damage, -ECANCELED when `progress` said stop; with `salvage`, OK and *why
// counting the damaged blocks left out.
status_t TrimMatroska(const sp<DataSource>& source, const MatroskaTrimRequest& request, ByteSink* sink,
                      std::string* why, size_t* blocks);

}  // namespace android

#endif
