#ifndef PLATFORM_ADTS_ADTS_INDEX_H_
#define PLATFORM_ADTS_ADTS_INDEX_H_

#include <cstdint>
#include <vector>

#include <media/stagefright/DataSource.h>

#include "adts/ADTSHeader.h"

namespace android {

// Where every frame of an ADTS stream lies, found by one scan of the file.
struct ADTSIndex {
    ADTSHeader header;  // of the first frame
    // Frame start << 13 | frame length (13 bits, ISO/IEC 13818-7 6.2.1).
    std::vector<uint64_t> frames;
    uint64_t payloadBytes = 0;
    uint16_t maxPayload = 0;

    size_t count() const { return frames.size(); }
    off64_t offset(size_t i) const { return static_cast<off64_t>(frames[i] >> 13); }
    uint32_t length(size_t i) const { return static_cast<uint32_t>(frames[i] & 0x1FFF); }
};

// The offset of the first ADTS frame in [from, from + maxSkip] (of the stream
// of `like`, when given) whose next frame follows with the same fixed header,
// or that ends the data at `end`; -1 when there is none.
off64_t FindADTSFrame(const sp<DataSource>& source, off64_t from, off64_t end, off64_t maxSkip,
                      const ADTSHeader* like, ADTSHeader* header);

// Scans the frames from the first (after ID3v2 tags). Frames that fail to
// follow are skipped to the next one found by its sync word. ERROR_MALFORMED
// for no stream, ERROR_UNSUPPORTED (with the refusal reason set) for frames
// this reader cannot hand out one by one.
status_t ScanADTS(const sp<DataSource>& source, ADTSIndex* index);

}  // namespace android

#endif
