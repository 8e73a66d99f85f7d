#include "extractor/SeekPolicy.h"

#include <media/stagefright/foundation/Rescale.h>

namespace android {

bool SeekPrefersLater(int64_t target, int64_t before, int64_t after, SeekMode mode) {
    switch (mode) {
        case MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC:
            return false;
        case MediaTrack::ReadOptions::SEEK_NEXT_SYNC:
            return target > before;
        default:  // closest sync and closest: every unit here is a sync unit
            return after - target < target - before;
    }
}

uint64_t SeekUnitIndex(int64_t timeUs, uint64_t rate, uint64_t unitTicks, SeekMode mode) {
    if (timeUs <= 0 || rate == 0 || unitTicks == 0) return 0;
    // Whole ticks, then whole units; the two remainders together say exactly
    // whether the time lies past a unit's start, or past its middle.
    uint64_t ticks, tickRest;
    if (!MulDivRem(static_cast<uint64_t>(timeUs), rate, 1000000u, &ticks, &tickRest)) return UINT64_MAX;
    const uint64_t index = ticks / unitTicks, unitRest = ticks % unitTicks;
    if ((unitRest == 0 && tickRest == 0) || index == UINT64_MAX) return index;
    bool later = false;
    if (mode == MediaTrack::ReadOptions::SEEK_NEXT_SYNC) {
        later = true;
    } else if (mode != MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) {
        // (unitRest + tickRest / 1e6) * 2 > unitTicks, without the products.
        const uint64_t toEnd = unitTicks - unitRest;
        later = unitRest > toEnd || (unitRest == toEnd && tickRest > 0) ||
                (toEnd - unitRest == 1 && tickRest * 2 > 1000000u);
    }
    return index + (later ? 1 : 0);
}

int64_t TicksToUs(uint64_t ticks, uint64_t rate) {
    uint64_t us, rest;
    if (rate == 0) return 0;
    if (!MulDivRem(ticks, 1000000u, rate, &us, &rest)) return INT64_MAX;
    return us > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(us);
}

}  // namespace android
