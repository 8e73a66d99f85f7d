#include <gtest/gtest.h>

#include <media/stagefright/foundation/Rescale.h>

#include <vector>

#include "extractor/SeekPolicy.h"
#include "extractors/MPEG4TestFile.h"
#include "extractors/MPEG4TestRead.h"

using namespace android;

namespace {

constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;
const Rounding kAll[] = {Rounding::kTowardZero, Rounding::kDown, Rounding::kUp, Rounding::kNearest};

struct Case {
    int64_t a, b, c;
    Rounding rounding;
    int64_t expected;
    bool fits;
};

}  // namespace

// Checked by hand, so that targets without a 128-bit integer check them too.
TEST(RescaleTest, EdgeValuesAgainstKnownResults) {
    const Case cases[] = {
        {kMax, 1000000, 1000000, Rounding::kNearest, kMax, true},  // product far beyond 64 bits
        {kMax, 90000, 1000000, Rounding::kUp, 830103483316929823, true},
        {0xffffffffLL, 0xffffffffLL, 3, Rounding::kTowardZero, 6148914688373205675, true},
        {-1, 1, 2, Rounding::kNearest, -1, true},
        {-1, 1, 2, Rounding::kDown, -1, true},
        {-1, 1, 2, Rounding::kUp, 0, true},
        {5, 1, -3, Rounding::kDown, -2, true},
        {-(int64_t(1) << 62), 4, 2, Rounding::kDown, kMin, true},
        {int64_t(1) << 62, 4, 2, Rounding::kDown, kMax, false},
        {kMin, -1, 1, Rounding::kDown, kMax, false},
        {kMax, -2, 1, Rounding::kDown, kMin, false},
        // Rounding up is what carries the result past the limit.
        {kMax - 1, (int64_t(1) << 62) + 2, (int64_t(1) << 62) + 1, Rounding::kDown, kMax, true},
        {kMax - 1, (int64_t(1) << 62) + 2, (int64_t(1) << 62) + 1, Rounding::kUp, kMax, false},
        {7, 1000000, 0, Rounding::kNearest, 0, false},
        {0, kMin, -1, Rounding::kUp, 0, true},
    };
    for (const Case& k : cases) {
        int64_t out = 12345;
        EXPECT_EQ(k.fits, MulDiv(k.a, k.b, k.c, k.rounding, &out)) << k.a << " * " << k.b << " / " << k.c;
        EXPECT_EQ(k.expected, out) << k.a << " * " << k.b << " / " << k.c << " rounding " << int(k.rounding);
    }
    // A running remainder of 64 bits and more during the long division.
    uint64_t q = 0, r = 1;
    EXPECT_TRUE(MulDivRem(UINT64_MAX, UINT64_MAX, UINT64_MAX, &q, &r) && q == UINT64_MAX && r == 0);
    EXPECT_TRUE(MulDivRem(UINT64_MAX, UINT64_MAX - 1, UINT64_MAX, &q, &r) && q == UINT64_MAX - 1 && r == 0);
    EXPECT_FALSE(MulDivRem(UINT64_MAX, UINT64_MAX, UINT64_MAX - 1, &q, &r));
}

namespace {

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The definition, worked out bit by bit on 128 bits kept as two halves, so
// that it holds on hosts without 128-bit integers (32-bit ARM) as well.
bool Reference(int64_t a, int64_t b, int64_t c, Rounding rounding, int64_t* out) {
    const uint64_t x = magnitude(a), y = magnitude(b), d = magnitude(c);
    const uint64_t x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
    const uint64_t low = x0 * y0, cross1 = x0 * y1, cross2 = x1 * y0;
    const uint64_t middle = (low >> 32) + (cross1 & 0xffffffffu) + (cross2 & 0xffffffffu);
    const uint64_t product[2] = {x1 * y1 + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32),
                                 (middle << 32) | (low & 0xffffffffu)};
    uint64_t quotient[2] = {0, 0}, r = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = (r >> 63) != 0;
        r = (r << 1) | ((product[bit >= 64 ? 0 : 1] >> (bit % 64)) & 1);
        quotient[0] = (quotient[0] << 1) | (quotient[1] >> 63);
        quotient[1] <<= 1;
        if (carry || r >= d) {
            r -= d;
            quotient[1] |= 1;
        }
    }
    const bool negative = (a != 0 && b != 0 && ((a < 0) != (b < 0))) != (c < 0);
    const bool away = rounding == Rounding::kDown ? negative
                    : rounding == Rounding::kUp ? !negative
                    : rounding == Rounding::kNearest && r * 2 >= d;
    if (r != 0 && away && ++quotient[1] == 0) ++quotient[0];
    const uint64_t limit = negative ? uint64_t(1) << 63 : static_cast<uint64_t>(kMax);
    const bool fits = quotient[0] == 0 && quotient[1] <= limit;
    *out = !fits ? (negative ? kMin : kMax)
                 : negative ? static_cast<int64_t>(0 - quotient[1]) : static_cast<int64_t>(quotient[1]);
    return fits;
}

}  // namespace

TEST(RescaleTest, EveryTripleOfEdgeValuesMatchesTheReference) {
    const std::vector<int64_t> values = {0, 1, -1, 2, -3, 999999, 1000000, 44100, 90000, INT32_MAX,
                                         int64_t(1) << 32, (int64_t(1) << 32) + 1, (int64_t(1) << 53) + 1,
                                         0x123456789abcdefLL, kMax, kMax - 1, kMin, kMin + 1};
    for (int64_t a : values) {
        for (int64_t b : values) {
            for (int64_t c : values) {
                if (c == 0) continue;
                for (Rounding rounding : kAll) {
                    int64_t got = 0, want = 0;
                    const bool fits = Reference(a, b, c, rounding, &want);
                    ASSERT_EQ(fits, MulDiv(a, b, c, rounding, &got)) << a << " * " << b << " / " << c;
                    ASSERT_EQ(want, got) << a << " * " << b << " / " << c << " rounding " << int(rounding);
                }
            }
        }
    }
}

// Seeking rounds in whole units of a track's clock; the nearest unit is
// chosen from the exact time, including its fraction of a tick.
TEST(RescaleTest, SeekUnitsRoundExactlyAtTheMiddleOfAUnit) {
    using Options = MediaTrack::ReadOptions;
    // 1152-sample frames at 44100 Hz: the middle of frame 0 lies at 13061.2 us.
    EXPECT_EQ(0u, SeekUnitIndex(13061, 44100, 1152, Options::SEEK_CLOSEST));
    EXPECT_EQ(1u, SeekUnitIndex(13062, 44100, 1152, Options::SEEK_CLOSEST));
    EXPECT_EQ(0u, SeekUnitIndex(13062, 44100, 1152, Options::SEEK_PREVIOUS_SYNC));
    EXPECT_EQ(1u, SeekUnitIndex(1, 44100, 1152, Options::SEEK_NEXT_SYNC));
    // An exact half goes to the earlier unit; 20 ms units at 1 kHz.
    EXPECT_EQ(0u, SeekUnitIndex(10000, 1000, 20, Options::SEEK_CLOSEST));
    EXPECT_EQ(1u, SeekUnitIndex(10001, 1000, 20, Options::SEEK_CLOSEST));
    // An odd unit: 3 ticks at 400 kHz, the middle at 3.75 us.
    EXPECT_EQ(0u, SeekUnitIndex(3, 400000, 3, Options::SEEK_CLOSEST));
    EXPECT_EQ(1u, SeekUnitIndex(4, 400000, 3, Options::SEEK_CLOSEST));
    // 3 ticks at 2 MHz: 1 us is 2 ticks, past the middle.
    EXPECT_EQ(1u, SeekUnitIndex(1, 2000000, 3, Options::SEEK_CLOSEST));
    EXPECT_EQ(UINT64_MAX, SeekUnitIndex(kMax, UINT64_MAX, 1, Options::SEEK_NEXT_SYNC));
    EXPECT_EQ(kMax, TicksToUs(UINT64_MAX, 1));
    EXPECT_EQ(418293516410647428, TicksToUs(UINT64_MAX / 2, 22050000));
}

// A 1 ms edit over 44-tick samples at 44100 Hz ends at media tick 44.1: the
// sample starting at tick 44 is shown within it and must be kept.
TEST(RescaleTest, AnEditEndingWithinATickKeepsTheSampleThatStartsInIt) {
    mp4test::Track t;
    t.sampleEntry = mp4test::AvcEntry(4);
    t.timescale = 44100;
    for (int i = 0; i < 4; ++i) {
        mp4test::Sample s;
        s.bytes = mp4test::NalSample({std::string("\x65", 1) + char('0' + i)}, 4);
        s.duration = 44;
        t.samples.push_back(s);
    }
    t.edts = mp4test::EditList({{1, 0}});
    mp4test::File f;
    f.tracks.push_back(t);
    EXPECT_EQ(2u, mp4test::ReadTrack(mp4test::OpenBytes(mp4test::Build(f)), 0).size());
}
