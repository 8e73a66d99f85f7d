/*
 * Tests the waveform builder, which reduces PCM to one 16-bit value for each fiftieth of a second
 * and hands the values out big-endian. A format message configures it, addSample takes buffers of
 * any length, and getSamples returns the values so far. Results are compared with reference, which
 * walks the same bytes frame by frame. Further cases cover how buffers are cut, stray bytes, the
 * value limit, rates under 100, a waveform supplied in the format, and refused formats.
 */
#include <gtest/gtest.h>

#include <media/stagefright/foundation/AMessage.h>

#include <random>

#include "LogCapture.h"
#include "QNMediaAudioWaveForm.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

sp<AMessage> pcmFormat(int channels, int bits, int rate, int interview = -1) {
    sp<AMessage> f = new AMessage;
    f->setInt32("channel-count", channels);
    f->setInt32("bits-per-sample", bits);
    f->setInt32("sample-rate", rate);
    if (interview >= 0) f->setInt32("AM-interview", interview);
    return f;
}

sp<QNMediaAudioWaveForm> building(int channels, int bits, int rate, int interview = -1) {
    sp<QNMediaAudioWaveForm> w = new QNMediaAudioWaveForm;
    sp<AMessage> f = pcmFormat(channels, bits, rate, interview);
    w->init(f);
    return w;
}

void feed(const sp<QNMediaAudioWaveForm>& w, const Bytes& pcm, size_t from = 0, size_t n = SIZE_MAX) {
    // The length is clamped to what remains after from; callers keep from within pcm.
    sp<ABuffer> b = ABuffer::CreateAsCopy(pcm.data() + from, std::min(n, pcm.size() - from));  // exact size
    ASSERT_EQ(OK, w->addSample(b));
}

std::vector<uint16_t> valuesOf(const sp<QNMediaAudioWaveForm>& w) {
    sp<ABuffer> buf;
    int count = 0;
    if (w->getSamples(&buf, &count) != OK) return {};
    EXPECT_EQ(static_cast<size_t>(2 * count), buf->size());
    std::vector<uint16_t> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<uint16_t>((buf->data()[2 * i] << 8) | buf->data()[2 * i + 1]);
    return v;
}

// The waveform worked out frame by frame from the description of the values.
std::vector<uint16_t> reference(const Bytes& pcm, int channels, int bytesPerSample, int rate, bool interview) {
    const int frameBytes = channels * bytesPerSample;
    // Integer division: 11025 / 50 gives 220, and the 0.5 is dropped.
    const int perValue = rate / 50;
    std::vector<uint16_t> out;
    int left = 0, right = 0, mono = 0, inInterval = 0;
    auto top16 = [&](size_t off) {
        if (bytesPerSample == 2) return static_cast<int>(static_cast<int16_t>(pcm[off] | (pcm[off + 1] << 8)));
        // For 24-bit samples the low byte is skipped, leaving the top 16 bits.
        return static_cast<int>(static_cast<int16_t>(pcm[off + 1] | (pcm[off + 2] << 8)));
    };
    // -32768 (or -128 for the top byte) does not count as a magnitude.
    auto mag = [](int v, int most) { return v == -most ? 0 : (v < 0 ? -v : v); };
    for (size_t f = 0; f + frameBytes <= pcm.size(); f += frameBytes) {
        if (channels == 1) {
            mono = std::max(mono, mag(top16(f), 32768));
        } else if (bytesPerSample == 2) {
            // 16-bit stereo peaks are cut to their top byte, 0..127, so both channels fit in one
            // value.
            left = std::max(left, mag(top16(f), 32768) >> 8);
            right = std::max(right, mag(top16(f + 2), 32768) >> 8);
        } else {
            // 24-bit stereo reads each channel's signed top byte, left at offset 2 and right at 5.
            left = std::max(left, mag(static_cast<int8_t>(pcm[f + 2]), 128));
            right = std::max(right, mag(static_cast<int8_t>(pcm[f + 5]), 128));
        }
        if (++inInterval == perValue) {
            if (channels == 1) out.push_back(mono);
            else if (interview) out.push_back((left << 8) | right);
            else out.push_back((left + right) * 128);
            // An unfinished interval at the end yields no value.
            left = right = mono = inInterval = 0;
        }
    }
    return out;
}

Bytes noise(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(bytes);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Some extremes that wrap.
    for (size_t i = 1; i + 1 < b.size(); i += 997) b[i] = 0x80, b[i - 1] = 0x00;
    return b;
}

}  // namespace

TEST(AudioWaveFormTest, AValueEveryFiftiethOfASecond) {
    // A value every rate / 50 frames, rounded down (11025 Hz: every 220).
    for (int rate : {44100, 11025}) {
        LogCapture logs;
        sp<QNMediaAudioWaveForm> w = building(1, 16, rate);
        // Only 11025, which is not a multiple of 50, draws the warning.
        EXPECT_EQ(rate == 11025, logs.containsAt(ANDROID_LOG_WARN, "The interval-count is weird"));
        // Mono 16-bit takes 2 bytes a frame, so at 44100 this is 3 * 882 - 1 = 2645 frames.
        feed(w, Bytes(2 * (rate / 50 * 3 - 1), 5));
        EXPECT_EQ(2u, valuesOf(w).size()) << rate;  // the third interval is one frame short
    }
}

TEST(AudioWaveFormTest, MatchesFrameByFrameReferenceHoweverTheBuffersAreCut) {
    struct Case { int channels, bits, rate, interview; };
    const Case cases[] = {{1, 16, 8000, 0}, {2, 16, 44100, 0}, {2, 16, 48000, 1},
                          {1, 24, 48000, 0}, {2, 24, 44100, 0}, {2, 24, 32000, 1}};
    for (const Case& c : cases) {
        const int frameBytes = c.channels * c.bits / 8;
        // 23 whole intervals plus 7 frames, so the reference yields exactly 23 values and the tail
        // checks that a partial interval stays silent.
        const Bytes pcm = noise(static_cast<size_t>(frameBytes) * (c.rate / 50) * 23 + frameBytes * 7, c.rate + c.bits);
        const std::vector<uint16_t> want = reference(pcm, c.channels, c.bits / 8, c.rate, c.interview);
        ASSERT_EQ(23u, want.size());

        sp<QNMediaAudioWaveForm> whole = building(c.channels, c.bits, c.rate, c.interview);
        feed(whole, pcm);
        EXPECT_EQ(want, valuesOf(whole)) << c.channels << "x" << c.bits;

        std::mt19937 rng(c.rate);
        sp<QNMediaAudioWaveForm> pieces = building(c.channels, c.bits, c.rate, c.interview);
        // Whole-frame cuts of random length make intervals span many buffers, and the result must
        // match the single-buffer run.
        for (size_t pos = 0; pos < pcm.size();) {
            const size_t frames = rng() % 700;  // zero-length buffers included
            feed(pieces, pcm, pos, frames * frameBytes);
            pos = std::min(pcm.size(), pos + frames * frameBytes);
        }
        EXPECT_EQ(want, valuesOf(pieces)) << c.channels << "x" << c.bits;
    }
}

TEST(AudioWaveFormTest, PartialTrailingFramesAreIgnored) {
    const Bytes pcm = noise(4 * 882 * 3, 9);
    sp<QNMediaAudioWaveForm> w = building(2, 16, 44100);
    Bytes thrice;
    // Each feed brings 2, 1 or 3 bytes beyond its 1000 frames. The reference sees three clean
    // copies, so stray bytes must be dropped rather than joined to the next buffer.
    for (size_t extra : {2u, 1u, 3u}) {  // 1000 frames and some stray bytes
        feed(w, pcm, 0, 4000 + extra);
        thrice.insert(thrice.end(), pcm.begin(), pcm.begin() + 4000);
    }
    EXPECT_EQ(reference(thrice, 2, 2, 44100, false), valuesOf(w));
    sp<QNMediaAudioWaveForm> w24 = building(2, 24, 44100);
    // A 5-byte buffer, shorter than one 6-byte frame, and an empty buffer must both be accepted.
    feed(w24, pcm, 0, 5);  // less than one frame
    feed(w24, {});
}

TEST(AudioWaveFormTest, ValueLimitAndLowRates) {
    LogCapture logs;
    sp<QNMediaAudioWaveForm> w = building(1, 16, 100);
    const Bytes quiet(2 * 2 * QNMediaAudioWaveForm::kMaxWaveFormCount, 0);
    feed(w, quiet);
    sp<ABuffer> buf;
    int count = 0;
    // At 100 Hz each value takes two frames; this many values already makes getSamples fail, yet
    // the builder stays valid.
    EXPECT_EQ(QNMediaAudioWaveForm::kError, w->getSamples(&buf, &count));
    EXPECT_TRUE(logs.contains("invalid mWaveFormCount = 359997"));
    EXPECT_TRUE(w->isValid());
    // Four more bytes, one more value, push it over the limit: the input is ignored and the
    // builder becomes invalid.
    feed(w, quiet, 0, 4);
    EXPECT_TRUE(logs.contains("too many data, ignore"));
    EXPECT_FALSE(w->isValid());
    EXPECT_EQ(QNMediaAudioWaveForm::kError, w->getSamples(&buf, &count));
    // Rates of 99, 49 and 0 still build a valid object, but after 10000 frames no values can be
    // read.
    for (int rate : {99, 49, 0}) {
        sp<QNMediaAudioWaveForm> slow = building(1, 16, rate);
        EXPECT_TRUE(slow->isValid());
        feed(slow, quiet, 0, 20000);
        EXPECT_EQ(QNMediaAudioWaveForm::kError, slow->getSamples(&buf, &count)) << rate;
    }
}

TEST(AudioWaveFormTest, ExistingWaveFormAndRefusedFormats) {
    // The builder is invalid for this format, yet the supplied AM-waveform bytes come back as
    // values: seven bytes give three, and the odd byte is dropped.
    sp<AMessage> f = pcmFormat(6, 8, 44100);
    f->setBuffer("AM-waveform", bufferOf({1, 2, 3, 4, 5, 6, 7}));
    f->setInt32("AM-not-encode", 1);
    sp<QNMediaAudioWaveForm> w = new QNMediaAudioWaveForm;
    EXPECT_EQ(OK, w->init(f));
    EXPECT_FALSE(w->isValid());
    sp<ABuffer> s = bufferOf({1, 2, 3, 4});
    EXPECT_EQ(QNMediaAudioWaveForm::kError, w->addSample(s));
    EXPECT_EQ((std::vector<uint16_t>{0x0102, 0x0304, 0x0506}), valuesOf(w));
    w->cancel();
    EXPECT_TRUE(valuesOf(w).empty());

    sp<AMessage> notEncode = pcmFormat(2, 16, 48000), missing = new AMessage, none;
    notEncode->setInt32("AM-not-encode", 1);
    missing->setInt32("channel-count", 2);
    // Refused: 8- and 32-bit samples, three or zero channels, AM-not-encode without a supplied
    // waveform, a message lacking keys, and a null message.
    for (sp<AMessage> refused : {pcmFormat(1, 8, 48000), pcmFormat(2, 32, 48000), pcmFormat(3, 16, 48000),
                                        pcmFormat(0, 16, 48000), notEncode, missing, none}) {
        sp<QNMediaAudioWaveForm> no = new QNMediaAudioWaveForm;
        no->init(refused);
        EXPECT_FALSE(no->isValid());
        EXPECT_EQ(QNMediaAudioWaveForm::kError, no->addSample(s));
    }
}
