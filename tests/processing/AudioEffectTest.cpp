/*
 * Checks the effect-chain wrapper: gain and mixer-type clamping, teardown order, a reference mix
 * for each mixer type, the aux ring buffer's capacity and refusals, and conversion of aux that
 * arrives in another format. Each mixing test configures the main format, the aux format and the
 * chain type through mixer. It then writes aux with writeAux and pulls one main block through
 * processEffectChain, which consumes aux as it goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "LogCapture.h"
#include "QNMediaAudioEffect.h"
#include "TestSupport.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace {

sp<QNMediaAudioEffect> mixer(int mainGain, int auxGain, int outGain, int type, int auxBits = 16, int auxChannels = 2) {
    sp<QNMediaAudioEffect> e = new QNMediaAudioEffect;
    e->setParamAudioInfo(16, 48000, 2);
    e->setParamAuxInfo(auxBits, 48000, auxChannels);
    e->setParamChainType(mainGain, auxGain, outGain, type);
    return e;
}

std::vector<int> mix(const sp<QNMediaAudioEffect>& e, const std::vector<int>& main) {
    Bytes in = le16(main), out(in.size());
    // The chain reports the bytes it produced, which is expected to equal the main block; out has
    // the same size.
    EXPECT_EQ(static_cast<int>(in.size()), e->processEffectChain(in.data(), out.data(), static_cast<int>(in.size())));
    return fromLe16(out);
}

int saturate(double v) { return static_cast<int>(std::max(-32768.0, std::min(32767.0, std::round(v)))); }

std::vector<int> randomPcm(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int> v(n);
    for (auto& s : v) s = static_cast<int>(rng() % 65536) - 32768;
    return v;
}

}  // namespace

TEST(AudioEffectTest, GainsAndMixerTypesAreKeptInRange) {
    sp<QNMediaAudioEffect> e = new QNMediaAudioEffect;
    ASSERT_TRUE(e->isValid());
    // Gains outside -60..60 clamp to the nearer end; gains inside are kept.
    for (auto [gain, kept] : {std::pair<int, int>{75, 60}, {-100, -60}, {59, 59}, {-60, -60}}) {
        EXPECT_EQ(kept, e->checkGainRange(gain)) << gain;
    }
    LogCapture logs;
    EXPECT_EQ(5, e->getMixerControlType(5));
    EXPECT_TRUE(logs.lines().empty());
    // 6 and -1 both fall back to 4, but only -1 is checked for a log line.
    EXPECT_EQ(4, e->getMixerControlType(6));
    EXPECT_EQ(4, e->getMixerControlType(-1));
    EXPECT_TRUE(logs.contains("unsupported mixer type -1"));

    // The engine is shut down before it is destroyed.
    e.clear();
    // Each index records the last matching log line, or -1 when none was seen.
    int deinit = -1, destroyed = -1, i = 0;
    for (const auto& l : logs.lines()) {
        if (l.message == "deinit") deinit = i;
        if (l.message == "~QNEffectChainManager") destroyed = i;
        ++i;
    }
    ASSERT_GE(deinit, 0);
    EXPECT_GT(destroyed, deinit);
}

TEST(AudioEffectTest, MatchesAReferenceMixForEveryType) {
    const std::vector<int> main = randomPcm(2 * 2000, 1), aux = randomPcm(2 * 2000, 2);
    // -12 dB, about 0.251, is the factor type 5 puts on main wherever aux is present.
    const double duck = std::pow(10.0, -12 / 20.0);
    for (int type = 0; type <= 5; ++type) {
        const int gm = -6, ga = 3, go = -1;
        sp<QNMediaAudioEffect> e = mixer(gm, ga, go, type);
        Bytes auxBytes = le16(aux);
        ASSERT_GT(e->writeAux(auxBytes.data(), 1500 * 4), 0);  // aux for 1500 of 2000 frames
        const std::vector<int> got = mix(e, main);
        const double m = std::pow(10.0, gm / 20.0), a = std::pow(10.0, ga / 20.0), o = std::pow(10.0, go / 20.0);
        for (size_t i = 0; i < main.size(); ++i) {
            // Samples are interleaved, so 1500 frames are the first 3000 entries; after them aux
            // counts as silence.
            const bool has = i < 1500 * 2;
            const double x = main[i] * m, y = has ? aux[i] * a : 0.0;
            double want;
            // Type 0 keeps main, 1 keeps aux, 2 averages, 3 lets aux replace main where aux was
            // written, 5 ducks main under aux, and 4 falls to the plain sum.
            switch (type) {
                case 0: want = x; break;
                case 1: want = y; break;
                case 2: want = (x + y) / 2; break;
                case 3: want = has ? y : x; break;
                case 5: want = x * (has ? duck : 1.0) + y; break;
                default: want = x + y; break;
            }
            // The output gain applies after the mix and before saturation; one step of rounding
            // difference is allowed.
            ASSERT_NEAR(saturate(want * o), got[i], 1) << "type " << type << " at " << i;
        }
    }
}

TEST(AudioEffectTest, RingBufferRefusesWhenFullAndDrainsThroughTheChain) {
    // Type 1 with 0 dB everywhere returns aux unchanged, so the output shows exactly which aux
    // came out.
    sp<QNMediaAudioEffect> e = mixer(0, 0, 0, 1);
    // 128 blocks of 1024 frames; writes of 16384 frames fit seven times, not eight
    // (each write also reserves the converter's slack).
    std::vector<int> block(2 * 16384);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int>(i % 1000);
    Bytes bytes = le16(block);
    const int size = static_cast<int>(bytes.size());
    int accepted = 0;
    while (e->writeAux(bytes.data(), size) == size) ++accepted;
    EXPECT_EQ(7, accepted);
    EXPECT_EQ(QNMediaAudioEffect::kRingBufferNokFull, e->writeAux(bytes.data(), size));

    const std::vector<int> silence(block.size(), 0);
    EXPECT_EQ(block, mix(e, silence));  // aux only: the first write comes back
    EXPECT_EQ(size, e->writeAux(bytes.data(), size));

    // Larger than the whole ring: refused outright.
    Bytes huge(4 * 140000, 0);
    // 560000 bytes are 140000 frames, more than the 131072 the ring holds, and they get -22 rather
    // than the full code.
    EXPECT_EQ(-22, e->writeAux(huge.data(), static_cast<int>(huge.size())));
}

TEST(AudioEffectTest, AuxInAnotherFormatIsBroughtToTheMainOne) {
    sp<QNMediaAudioEffect> e = mixer(0, 0, 0, 1, 8, 1);
    Bytes aux = {128, 192, 64, 255};
    ASSERT_EQ(4, e->writeAux(aux.data(), 4));
    // 8-bit aux is unsigned around 128 and becomes (v - 128) * 256, copied to both channels: 192
    // gives 16384 and 255 gives 32512.
    EXPECT_EQ((std::vector<int>{0, 0, 16384, 16384, -16384, -16384, 32512, 32512}), mix(e, std::vector<int>(8, 0)));

    unsigned char* buf = e->allocateBuff(nullptr, 4096, 2);
    ASSERT_NE(nullptr, buf);
    // Writing the last byte requires the buffer to hold 4096 * 2 bytes.
    buf[8191] = 1;
    e->freeBuff(buf);
    EXPECT_EQ(nullptr, e->allocateBuff(nullptr, -1, 1));
}
