#ifndef RESCALE_H_
#define RESCALE_H_

#include <cstdint>

namespace android {

// The one place that scales a count from one clock or unit to another
// (ticks to microseconds, samples to bytes, bytes to bit rates). The
// intermediate product is kept exactly in two 64-bit halves, so the result is
// exact whenever it fits, on every target (32-bit ARM has no 128-bit integer).

enum class Rounding {
    kTowardZero,
    kDown,     // toward negative infinity
    kUp,       // toward positive infinity
    kNearest,  // halves away from zero
};

// a * b = q * c + r with 0 <= r < c. False, leaving the outputs alone, when c
// is 0 or q does not fit in 64 bits.
bool MulDivRem(uint64_t a, uint64_t b, uint64_t c, uint64_t* q, uint64_t* r);

// a * b / c rounded as asked. False when c is 0 or the result does not fit in
// int64_t; *out is then 0 (c == 0) or INT64_MAX / INT64_MIN by the sign.
bool MulDiv(int64_t a, int64_t b, int64_t c, Rounding rounding, int64_t* out);

// MulDiv, saturating.
int64_t Rescale(int64_t a, int64_t b, int64_t c, Rounding rounding);

}  // namespace android

#endif
