#include <gtest/gtest.h>

#include "../../engine/TrimWindow.h"

using namespace android;
using mediaeditor::engine::ShownWindowMark;

namespace {

// "from/until" on the buffer, "-" for none, "from/" for no end.
std::string marked(const sp<ABuffer>& b) {
    int64_t from = 0, until = 0;
    if (!b->hasMeta() || !b->meta()->findInt64("shown-from-us", &from)) return "-";
    return std::to_string(from) + "/" + (b->meta()->findInt64("shown-until-us", &until) ? std::to_string(until) : "");
}

TEST(ShownWindowMarkTest, PutWhereTheWindowChangesAndAgainAfterAnEmptyBuffer) {
    ShownWindowMark mark;
    std::vector<std::string> got;
    const auto put = [&](size_t size, int64_t from, bool bounded, int64_t until) {
        sp<ABuffer> b = new ABuffer(size);
        mark.put(b, from, bounded, until);
        got.push_back(marked(b));
    };
    put(4, 0, true, 0);      // an edit that shows nothing
    put(4, 0, true, 0);
    put(4, 0, true, 300);    // the next piece: same start, another end
    put(4, 0, false, 300);   // no end
    put(4, 0, false, 500);   // an end that is not given does not count
    put(0, 0, true, 700);    // the writer skips an empty sample...
    put(4, 0, true, 700);    // ...so the next one carries its window again
    put(4, 0, true, 700);
    EXPECT_EQ((std::vector<std::string>{"0/0", "-", "0/300", "0/", "-", "0/700", "0/700", "-"}), got);
}

}  // namespace
