#ifndef MATROSKA_CHAPTERS_H_
#define MATROSKA_CHAPTERS_H_

#include <cstdint>

#include "matroska/Ebml.h"
#include "matroska/EbmlWriter.h"

namespace android {
namespace matroska {

// The payload of a Chapters element for a copy of [fromNs, toNs) of the
// source's time line, which the copy starts at fromNs: chapters outside it
// are left out, the others moved back by fromNs and cut to the window (a
// chapter without an end runs to the next one's start). Ordered editions and
// chapters that play other segments describe a playback the copy cannot
// keep: left out. Empty when nothing is left.
Bytes ShiftedChapters(const ByteReader& chapters, int64_t fromNs, int64_t toNs);

}  // namespace matroska
}  // namespace android

#endif
