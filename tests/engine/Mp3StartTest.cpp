// Where an MP3 cut starts: the frames the decoder needs before the first
// shown one, and the frame made for the bit reservoir when they reach back
// further than the 12-bit delay field hides.
#include <gtest/gtest.h>

#include "../../engine/Mp3Start.h"

using namespace mediaeditor::engine;

namespace {

// Frames from scanFrom through the first shown one, each holding `bytes` of
// main data and drawing `begin` from before it.
std::vector<Mp3Reservoir> frames(const Mp3Start& s, uint32_t begin, uint32_t bytes) {
    return std::vector<Mp3Reservoir>(s.firstShown - s.scanFrom + 1, Mp3Reservoir{begin, bytes});
}

TEST(Mp3StartTest, KeepsTheFramesTheReservoirNeedsWhileTheDelayHidesThem) {
    // MPEG-1: the overlapped frame, and its main data one frame further back.
    const uint64_t x0 = 1105 + 44100;
    Mp3Start s = planMp3Start(x0, 1152);
    EXPECT_EQ(39u, s.firstShown);
    Mp3Lead lead = planMp3Lead(x0, 1152, s, frames(s, 300, 380));
    EXPECT_EQ(37u, lead.first);
    EXPECT_EQ(0u, lead.reservoirBytes);
    EXPECT_TRUE(lead.reached);
    // MPEG-2: two frames decoded before the first shown one.
    s = planMp3Start(1105 + 22050, 576);
    EXPECT_EQ(s.firstShown - 2, planMp3Lead(1105 + 22050, 576, s, frames(s, 0, 100)).first);
    // At the start of the stream nothing comes before.
    s = planMp3Start(1105, 1152);
    lead = planMp3Lead(1105, 1152, s, frames(s, 400, 100));
    EXPECT_EQ(0u, lead.first);
    EXPECT_TRUE(lead.reached);
}

TEST(Mp3StartTest, AReservoirBeyondTheDelayFieldGoesIntoAMadeFrame) {
    // 60 bytes per frame, 511 drawn: nine frames back, more than 4095 samples.
    const uint64_t x0 = 1105 + 48000;
    const Mp3Start s = planMp3Start(x0, 1152);
    const Mp3Lead lead = planMp3Lead(x0, 1152, s, frames(s, 511, 60));
    // The made frame stands in for the one before the overlapped frame; it
    // carries what the overlapped frame draws on.
    EXPECT_EQ(s.firstShown - 2, lead.first);
    EXPECT_EQ(511u, lead.reservoirBytes);
    EXPECT_LE((x0 - lead.first * 1152) - 529, 4095u);
    // The first shown frame may draw on more than the overlapped frame holds.
    std::vector<Mp3Reservoir> f = frames(s, 100, 60);
    f.back().mainDataBegin = 500;
    EXPECT_EQ(440u, planMp3Lead(x0, 1152, s, f).reservoirBytes);
}

}  // namespace
