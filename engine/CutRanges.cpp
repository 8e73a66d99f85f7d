/*
 * Checks the user's time ranges and turns them into the ranges to keep. With remove set, the
 * result is the complement of the given ranges within the file, including the tail after the last
 * one.
 */
#include "CutRanges.h"

#include <cstdint>

#include "JobError.h"

namespace mediaeditor::engine {

namespace {

// Container durations are rounded; an end this close to it is the end.
constexpr int64_t kEndSlackUs = 1000;

}  // namespace

std::string describeRange(const TimeRange& range) {
    return formatSeconds(range.startUs) + "-" + formatSeconds(range.endUs);
}

std::vector<TimeRange> keptRanges(const std::vector<TimeRange>& ranges, bool remove, int64_t durationUs) {
    if (ranges.empty()) usageError("no ranges given");
    for (size_t i = 0; i < ranges.size(); ++i) {
        const TimeRange& r = ranges[i];
        const std::string name = "range " + describeRange(r);
        if (r.startUs < 0 || r.endUs <= r.startUs) usageError(name + " is empty");
        // A start before the previous start is reported as out of order, and a start before the
        // previous end as an overlap.
        if (i > 0 && r.startUs < ranges[i - 1].endUs) {
            usageError(name + (r.startUs < ranges[i - 1].startUs ? " comes before " : " overlaps ") +
                       describeRange(ranges[i - 1]) + "; give ranges in order, apart");
        }
        // The slack lets an end lie up to 1 ms past the stored duration.
        if (durationUs >= 0 && r.endUs > durationUs + kEndSlackUs) {
            usageError(name + " lies past the end (" + formatSeconds(durationUs) + ")");
        }
    }
    if (!remove) return ranges;
    std::vector<TimeRange> kept;
    int64_t from = 0;
    for (const TimeRange& r : ranges) {
        // Example: over 10 s, removing [2 s, 3 s) and [5 s, 10 s) keeps [0, 2 s) and [3 s, 5 s);
        // the tail from 10 s to 10 s is within the slack and is dropped.
        if (r.startUs > from) kept.push_back({from, r.startUs});
        from = r.endUs;
    }
    // With an unknown duration, the tail after the last removed range runs to INT64_MAX.
    const int64_t end = durationUs >= 0 ? durationUs : INT64_MAX;
    if (end > from + kEndSlackUs) kept.push_back({from, end});
    if (kept.empty()) usageError("the ranges remove everything; nothing would be kept");
    return kept;
}

}  // namespace mediaeditor::engine
