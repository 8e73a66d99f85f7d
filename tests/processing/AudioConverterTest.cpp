/*
 * Exercises the audio converter through its public calls: the format code for each sample width,
 * width conversion with rounding and saturation, channel down- and up-mixing that drops partial
 * frames, and rate conversion of a tone fed in chunks. Every case calls init before process. run
 * does one allocate, process, copy and free cycle per conversion. The resampling test instead
 * keeps one output buffer across many process calls and then drains the converter with null,
 * zero-length input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QNMediaAudioConverter.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

std::vector<int> fromLe24(const Bytes& b) {
    std::vector<int> v;
    // Placing the three bytes in the top of a 32-bit word and shifting right by 8 sign-extends
    // them, so 00 00 80 gives -8388608; the loop condition drops a trailing part-sample.
    for (size_t i = 0; i + 2 < b.size(); i += 3) v.push_back(int32_t(uint32_t(b[i] << 8 | b[i + 1] << 16 | b[i + 2] << 24)) >> 8);
    return v;
}

// Converts with enough room for the answer; returns the output bytes.
Bytes run(const sp<QNMediaAudioConverter>& c, Bytes in) {
    unsigned char* out = c->allocateBuff(nullptr, static_cast<int>(in.size()), 1.0f);
    EXPECT_NE(nullptr, out);
    const int n = c->process(in.data(), out, static_cast<int>(in.size()));
    EXPECT_GE(n, 0);
    // A negative count has already failed the expectation above; clamping it to zero keeps the
    // copy range valid.
    Bytes r(out, out + std::max(n, 0));
    c->freeBuff(out);
    return r;
}

}  // namespace

TEST(AudioConverterTest, SampleWidthsMapToTheEngineFormats) {
    sp<QNMediaAudioConverter> c = new QNMediaAudioConverter;
    ASSERT_TRUE(c->isValid());
    // Widths other than 8, 16, 24 and 32 fall back to the same code as 16.
    for (auto [bits, code] : {std::pair<int, int>{8, 1}, {16, 2}, {24, 3}, {32, 4}, {0, 2}, {12, 2}, {40, 2}}) {
        EXPECT_EQ(code, c->getAudioFormat(bits)) << bits;
    }
}

TEST(AudioConverterTest, SampleWidthsRoundAndSaturate) {
    sp<QNMediaAudioConverter> c = new QNMediaAudioConverter;
    const std::vector<int> s16 = {0, 1, -1, 32767, -32768, 1234, -4321};
    ASSERT_TRUE(c->init(48000, 1, 16, 48000, 1, 24));
    std::vector<int> want24;
    // Widening is exact, a shift by eight bits: -32768 becomes -8388608.
    for (int s : s16) want24.push_back(s * 256);
    Bytes out = run(c, le16(s16));
    EXPECT_EQ(want24, fromLe24(out));

    // 24 to 16: to the nearest step, the top saturating rather than wrapping.
    const std::vector<int> s24 = {0x7FFFFF, -0x800000, 0x180, 0x17F, -0x180, -0x181, 0x7FFF80};
    Bytes in24;
    for (int s : s24) in24.push_back(s & 0xFF), in24.push_back((s >> 8) & 0xFF), in24.push_back((s >> 16) & 0xFF);
    ASSERT_TRUE(c->init(48000, 1, 24, 48000, 1, 16));
    out = run(c, in24);
    std::vector<int> want16;
    // Halves round up: 0x180 (1.5 steps) gives 2, -0x180 gives -1 and -0x181 gives -2. 0x7FFF80
    // would round to 32768 and is held at 32767, while the lowest input maps exactly to -32768.
    for (int s : s24) want16.push_back(std::min(32767, static_cast<int>(std::floor(s / 256.0 + 0.5))));
    EXPECT_EQ(want16, fromLe16(out));

    // 8-bit is unsigned around 128.
    ASSERT_TRUE(c->init(8000, 1, 8, 8000, 1, 16));
    out = run(c, {0, 128, 255, 1});
    // Each byte becomes (v - 128) * 256, so 255 gives 32512 and 1 gives -32512.
    EXPECT_EQ((std::vector<int>{-32768, 0, 32512, -32512}), fromLe16(out));
}

TEST(AudioConverterTest, ChannelMixAndPartialFrames) {
    sp<QNMediaAudioConverter> c = new QNMediaAudioConverter;
    ASSERT_TRUE(c->init(48000, 2, 16, 48000, 1, 16));
    // Pairs are averaged: (100 + 300) / 2 = 200, and two -32768 samples stay at -32768 without
    // overflowing.
    Bytes in = le16({100, 300, -32768, -32768, 32767, 32767, 5, -6});
    in.push_back(0x55);  // a stray byte is not a frame
    Bytes out = run(c, in);
    EXPECT_EQ((std::vector<int>{200, -32768, 32767, 0}), fromLe16(out));  // -0.5 rounds up

    ASSERT_TRUE(c->init(48000, 1, 16, 48000, 2, 16));
    // Mono to stereo copies each sample into both channels.
    out = run(c, le16({7, -9}));
    EXPECT_EQ((std::vector<int>{7, 7, -9, -9}), fromLe16(out));
}

TEST(AudioConverterTest, ResamplesASineToTheNewRate) {
    sp<QNMediaAudioConverter> c = new QNMediaAudioConverter;
    const int inRate = 44100, outRate = 48000, seconds = 1;
    ASSERT_TRUE(c->init(inRate, 2, 16, outRate, 2, 16));
    std::vector<int> pcm;
    for (int i = 0; i < inRate * seconds; ++i) {
        const int v = static_cast<int>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / inRate)));
        pcm.push_back(v);
        // The right channel carries the negated tone, so the check below can tell whether frames
        // stay paired after resampling.
        pcm.push_back(-v);
    }
    const Bytes in = le16(pcm);
    std::vector<int> got;
    const int chunk = 4096;  // several calls, as a stream arrives
    unsigned char* out = c->allocateBuff(nullptr, chunk, 1.0f);
    ASSERT_NE(nullptr, out);
    for (size_t pos = 0; pos <= in.size(); pos += chunk) {
        const int n = static_cast<int>(std::min<size_t>(chunk, in.size() - pos));
        const int made = c->process(n ? const_cast<uint8_t*>(in.data() + pos) : nullptr, out, n);
        ASSERT_GE(made, 0);
        const auto v = fromLe16(Bytes(out, out + made));
        got.insert(got.end(), v.begin(), v.end());
    }
    // Draining with null input and zero length returns what the resampler still holds, until a
    // call makes nothing.
    for (int made; (made = c->process(nullptr, out, 0)) > 0;) {
        const auto v = fromLe16(Bytes(out, out + made));
        got.insert(got.end(), v.begin(), v.end());
    }
    c->freeBuff(out);
    const int frames = static_cast<int>(got.size() / 2);
    EXPECT_NEAR(outRate * seconds, frames, 2);
    double worst = 0;
    // The first and last 200 frames are left out, so start-up and the flushed tail are not held to
    // the ideal sine.
    for (int i = 200; i < frames - 200; ++i) {
        const double want = 16000 * std::sin(2 * M_PI * 1000.0 * i / outRate);
        worst = std::max(worst, std::fabs(got[2 * i] - want));
        ASSERT_NEAR(got[2 * i], -got[2 * i + 1], 1);
    }
    EXPECT_LT(worst, 8.0);  // well under -60 dB of the tone
}
