#ifndef MATROSKA_COPY_HEADERS_H_
#define MATROSKA_COPY_HEADERS_H_

#include <cstdint>
#include <string>

#include <media/stagefright/DataSource.h>

#include "matroska/EbmlWriter.h"
#include "matroska/MatroskaSegment.h"

namespace android {
namespace matroska {

// The CodecID a TrackEntry payload names.
std::string EntryCodecId(const Bytes& entry);
// Whether WebM holds the codec.
bool WebmCodec(const std::string& codecId);

// An Opus TrackEntry whose stream now starts `delaySamples` (48 kHz) before
// its first shown sample: CodecDelay and the OpusHead's pre-skip say so, and
// SeekPreRoll asks for the 80 ms the decoder needs after a seek.
Bytes OpusEntry(const Bytes& entry, uint32_t delaySamples);

// The Chapters, Tags and (unless `webm`) the Attachments of the segment as
// whole elements, for a copy of [fromNs, toNs) of its time line that starts
// at fromNs: chapters are moved and cut to it (ShiftedChapters), and tags
// that count the source (statistics, duration) are left out, as they would
// be wrong for the copy. False when one cannot be read.
bool CopiedElements(const sp<DataSource>& source, const Segment& segment, bool webm, int64_t fromNs, int64_t toNs,
                    Bytes* out);

}  // namespace matroska
}  // namespace android

#endif
