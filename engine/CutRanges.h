#ifndef ENGINE_CUT_RANGES_H
#define ENGINE_CUT_RANGES_H

#include <cstdint>
#include <vector>

#include "engine/Cut.h"

namespace mediaeditor::engine {

// "12.500 s-40.000 s", for messages naming a range.
std::string describeRange(const TimeRange& range);

// The ranges to keep out of a file lasting `durationUs`: `ranges` checked
// (sorted, apart, not empty, inside the file) and, with `remove`, turned
// into what lies between them. A bad range or nothing left to keep is a
// usage error naming it.
std::vector<TimeRange> keptRanges(const std::vector<TimeRange>& ranges, bool remove, int64_t durationUs);

}  // namespace mediaeditor::engine

#endif
