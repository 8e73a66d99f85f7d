#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "../../engine/MixHandOff.h"

using namespace mediaeditor::engine;
using namespace std::chrono_literals;

namespace {

// Pushes 0..n-1 on a thread of its own, the even ones weighing `weight` and
// the odd ones `oddWeight`, counting what was queued, then fails when
// `failure` is set.
struct Producer {
    Producer(HandOff<int>& q, int n, size_t weight, size_t oddWeight, const char* failure = nullptr)
        : thread([&q, n, weight, oddWeight, failure, this] {
              q.produce([&] {
                  for (int i = 0; i < n; ++i, ++pushed) {
                      if (!q.push(int(i), i % 2 ? oddWeight : weight)) return;
                  }
                  if (failure != nullptr) inputError(failure);
              });
          }) {}
    ~Producer() { thread.join(); }
    // How far the producer gets while nobody takes anything.
    int settled() {
        std::this_thread::sleep_for(50ms);
        return pushed.load();
    }
    std::atomic<int> pushed{0};
    std::thread thread;
};

// All the items, or none when taking them does not end within seconds.
std::vector<int> drain(HandOff<int>& q) {
    auto got = std::async(std::launch::async, [&q] {
        std::vector<int> items;
        for (int v; q.pop(&v);) items.push_back(v);
        return items;
    });
    if (got.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "stalled";
        q.close();
        std::abort();  // the stalled threads cannot be joined
    }
    return got.get();
}

}  // namespace

TEST(MixHandOffConcurrencyTest, BoundedByCountAndWeightAndDeliveredInOrder) {
    struct Case {
        size_t maxItems, maxWeight, weight, oddWeight;
        int held;  // items queued before the consumer takes any
    };
    // An item heavier than the bound still passes, one at a time; a bound
    // of 0 items behaves as 1 rather than stalling; a light item then one
    // that does not fit beside it stop the producer before the queue is
    // half full, and the consumer must still be woken.
    for (const Case& c : {Case{3, SIZE_MAX, 0, 0, 3}, Case{10, 100, 40, 40, 2}, Case{10, 100, 500, 500, 1},
                          Case{0, 100, 1, 1, 1}, Case{10, 100, 10, 95, 1}}) {
        HandOff<int> q(c.maxItems, c.maxWeight);
        Producer p(q, 20, c.weight, c.oddWeight);
        EXPECT_EQ(c.held, p.settled()) << c.maxItems << " items, " << c.weight << " each";
        std::vector<int> want(20);
        for (int i = 0; i < 20; ++i) want[i] = i;
        EXPECT_EQ(want, drain(q));
    }
}

TEST(MixHandOffConcurrencyTest, FailureFollowsWhatWasQueuedAndCloseReleasesTheProducer) {
    {
        HandOff<int> q(8, SIZE_MAX);
        Producer p(q, 3, 0, 0, "bad frame");
        for (int want = 0; want < 3; ++want) {
            int v = -1;
            ASSERT_TRUE(q.pop(&v));
            EXPECT_EQ(want, v);
        }
        int v;
        try {
            q.pop(&v);
            FAIL() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(ErrorKind::kBadInput, f.kind);
            EXPECT_STREQ("bad frame", f.what());
        }
    }
    // A producer blocked on a full queue returns once the consumer stops;
    // the watchdog turns a hang into a failure.
    HandOff<int> q(2, SIZE_MAX);
    auto producer = std::async(std::launch::async, [&] {
        q.produce([&] {
            for (int i = 0; q.push(int(i));) ++i;
        });
    });
    std::this_thread::sleep_for(20ms);
    q.close();
    ASSERT_EQ(std::future_status::ready, producer.wait_for(10s));
    EXPECT_EQ(2u, drain(q).size());  // what was queued is still there
}
