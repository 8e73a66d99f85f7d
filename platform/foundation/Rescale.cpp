/*
 * Computes a × b / c on 64-bit integers without losing the upper half of the product. MulDivRem
 * works on magnitudes: it forms the 128-bit product with Mul64 and divides it, refusing any
 * quotient over 64 bits. MulDiv adds the sign and rounding mode and saturates on overflow, and
 * Rescale returns MulDiv's value while dropping its success flag.
 */
#include <media/stagefright/foundation/Rescale.h>

namespace android {

namespace {

// The full product of two 64-bit values, from 32-bit partial products.
void Mul64(uint64_t a, uint64_t b, uint64_t* hi, uint64_t* lo) {
    const uint64_t aLo = a & 0xffffffffu, aHi = a >> 32;
    const uint64_t bLo = b & 0xffffffffu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    // mid is a sum of three values below 2^32, so it cannot overflow; its high part carries into
    // hi.
    const uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    *lo = (mid << 32) | (ll & 0xffffffffu);
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

// Negating the unsigned value gives INT64_MIN its magnitude 2^63 without signed overflow.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

bool MulDivRem(uint64_t a, uint64_t b, uint64_t c, uint64_t* q, uint64_t* r) {
    if (c == 0) return false;
    uint64_t hi, lo;
    Mul64(a, b, &hi, &lo);
    if (hi == 0) {  // the common case: the product fits
        *q = lo / c;
        *r = lo % c;
        return true;
    }
    // hi >= c means the quotient would need more than 64 bits.
    if (hi >= c) return false;
    // Long division of hi:lo by c, one bit at a time; the running remainder
    // stays below c, and its bit shifted out at the top stands for 2^64.
    uint64_t rem = hi, quotient = 0;
    for (int i = 63; i >= 0; --i) {
        const bool carry = (rem >> 63) != 0;
        rem = (rem << 1) | ((lo >> i) & 1);
        if (carry || rem >= c) {
            rem -= c;
            quotient |= uint64_t(1) << i;
        }
    }
    *q = quotient;
    *r = rem;
    return true;
}

bool MulDiv(int64_t a, int64_t b, int64_t c, Rounding rounding, int64_t* out) {
    if (c == 0) {
        *out = 0;
        return false;
    }
    // A zero product is never negative, whatever the signs of the other values.
    const bool negative = ((a < 0) != (b < 0)) != (c < 0) && a != 0 && b != 0;
    uint64_t q = 0, r = 0;
    bool fits = MulDivRem(Magnitude(a), Magnitude(b), Magnitude(c), &q, &r);
    if (fits && r != 0) {
        bool awayFromZero;
        switch (rounding) {
            case Rounding::kTowardZero: awayFromZero = false; break;
            case Rounding::kDown: awayFromZero = negative; break;
            case Rounding::kUp: awayFromZero = !negative; break;
            // Nearest rounding goes away from zero when 2r >= c: 7 / 2 gives q 3 and r 1, and 1 >=
            // 1 rounds it to 4, while -7 / 2 gives -4. With kDown, -3 × 2 / 4 has q 1 and r 2 and
            // rounds away to -2.
            default: awayFromZero = r >= Magnitude(c) - r; break;
        }
        if (awayFromZero) {
            fits = q != UINT64_MAX;
            ++q;
        }
    }
    // A negative result may reach 2^63, which is INT64_MIN; a positive one stops at INT64_MAX.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (!fits || q > limit) {
        *out = negative ? INT64_MIN : INT64_MAX;
        return false;
    }
    *out = negative ? static_cast<int64_t>(0 - q) : static_cast<int64_t>(q);
    return true;
}

int64_t Rescale(int64_t a, int64_t b, int64_t c, Rounding rounding) {
    int64_t out;
    // On overflow Rescale returns the saturated value, and when c is 0 it returns 0.
    MulDiv(a, b, c, rounding, &out);
    return out;
}

}  // namespace android
