#ifndef ENGINE_CUT_FORMATS_H
#define ENGINE_CUT_FORMATS_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Cut.h"

#include "CutRanges.h"
#include "JobError.h"

namespace mediaeditor::engine {

// The cut of each format that has its own way of being exact; the caller
// has already refused an OUT that cannot be written.
void cutFlac(const CutRequest& request, const JobControl& control, CutResult& result);
void cutAmr(const CutRequest& request, const JobControl& control, CutResult& result);

// Kept [first, last) units (sample frames, codec frames) of `kept`, with
// `unitAt` turning a time into the unit boundary it falls on, and ends held
// to `totalUnits` when known (>= 0); a range to `durationUs` ends with the
// last unit. A range that holds no unit is a usage error naming it and `unit`.
template <class UnitAt>
std::vector<std::pair<int64_t, int64_t>> keptUnits(const std::vector<TimeRange>& kept, int64_t durationUs,
                                                   int64_t totalUnits, UnitAt unitAt, const char* unit) {
    std::vector<std::pair<int64_t, int64_t>> units;
    for (const TimeRange& r : kept) {
        // A duration in microseconds is rounded: a range to it runs to the last unit.
        const bool toEnd = totalUnits >= 0 && durationUs >= 0 && r.endUs >= durationUs;
        const int64_t last = toEnd ? totalUnits : totalUnits >= 0 ? std::min(unitAt(r.endUs), totalUnits) : unitAt(r.endUs);
        const int64_t first = unitAt(r.startUs);
        if (last <= first) usageError("range " + describeRange(r) + " holds no whole " + unit);
        units.push_back({first, last});
    }
    return units;
}

}  // namespace mediaeditor::engine

#endif
