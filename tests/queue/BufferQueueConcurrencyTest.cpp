#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <media/stagefright/MediaErrors.h>

#include "queue/QueueTestUtil.h"
#include "reliability/ReliabilitySupport.h"

using namespace android;
using namespace std::chrono_literals;
using namespace reliability;

namespace {

// Starts consumers that must block until `release` runs, and their results.
// One still blocked 5 s after it would hang the suite: the process ends with
// a message instead.
std::vector<status_t> blockedUntil(const std::vector<std::function<status_t()>>& bodies,
                                   const std::function<void()>& release) {
    std::vector<std::future<status_t>> running;
    for (const auto& body : bodies) running.push_back(std::async(std::launch::async, body));
    std::this_thread::sleep_for(100ms);
    for (auto& f : running) EXPECT_NE(std::future_status::ready, f.wait_for(0s)) << "returned before the release";
    release();
    std::vector<status_t> out;
    for (auto& f : running) {
        if (f.wait_for(5s) != std::future_status::ready) {
            fprintf(stderr, "a blocked consumer never returned\n");
            fflush(stderr);
            std::abort();
        }
        out.push_back(f.get());
    }
    return out;
}

TEST(BufferQueueConcurrencyTest, BlockedConsumersWakeForUnitsAndForTheEnd) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    Taken taken;
    blockedUntil({[&] { return (taken = take(queue)).err; }}, [&] { queue->queueAccessUnit(makeUnit(4, 777)); });
    EXPECT_TRUE(taken.err == OK && taken.timeUs == 777);
    // A partial take leaves the unit queued, so one unit must wake every
    // blocked partial taker, not just one.
    auto partial = [&] { return take(queue, 100).bytes.size() == 100 ? OK : UNKNOWN_ERROR; };
    for (status_t r : blockedUntil({partial, partial, partial}, [&] { queue->queueAccessUnit(makeUnit(1000, 0)); })) {
        EXPECT_EQ(OK, r);
    }
    EXPECT_EQ(700u, queue->nextBufferSize());
    // clear() reopens an ended stream, so consumers of every kind block again
    // until the next end.
    queue->signalEOS(ERROR_END_OF_STREAM);
    queue->clear();
    std::vector<std::function<status_t()>> consumers;
    for (size_t piece : {0, 1, 10, 0, 1, 10}) consumers.push_back([&, piece] { return take(queue, piece).err; });
    for (status_t r : blockedUntil(consumers, [&] { queue->signalEOS(ERROR_IO); })) EXPECT_EQ(ERROR_IO, r);
}

// Many producers and consumers of every kind on one queue: whole reads, whole
// dequeues and partial takes race, queries run beside them, and every byte
// queued must come out exactly once, unchanged, in order per producer.
constexpr int kProducers = 4, kUnitsPerProducer = 250;
constexpr size_t kUnitSize = 7;

// A byte is named by its unit's time plus its position in the unit: pieces
// are taken with a time offset equal to their size, so whatever carries time
// t and n bytes holds the bytes t .. t + n - 1.
uint8_t byteValue(int64_t id) { return uint8_t((id >> 32) * 31 + ((id >> 8) & 0xFFFFFF) * 7 + (id & 0xFF)); }

sp<ABuffer> unitOf(int producer, int seq) {
    sp<ABuffer> unit = new ABuffer(kUnitSize);
    const int64_t t = (int64_t(producer) << 32) | (int64_t(seq) << 8);
    for (size_t i = 0; i < kUnitSize; ++i) unit->data()[i] = byteValue(t + int64_t(i));
    unit->meta()->setInt64("timeUs", t);
    return unit;
}

// Takes everything in one way (whole reads, whole dequeues, or pieces sized
// from nextBufferSize() with an exhausted front unit dropped by a whole
// dequeue: racing with the others, the front may change between look and
// take); returns the status that ended it.
status_t consume(const sp<QNMediaEditorBufferQueue>& q, int way, std::vector<Taken>* got) {
    for (;;) {
        Taken t = take(q, way < 2 ? way : q->nextBufferSize() == 0 ? 1 : 3);
        if (t.err != OK) return t.err;
        if (!t.bytes.empty()) got->push_back(t);
    }
}

TEST(BufferQueueStressTest, EveryByteArrivesOnceWhateverMixOfConsumersTakesIt) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    std::vector<Taken> got[6];
    status_t ends[6];
    std::atomic<bool> producing{true};

    runWithin(kThreadTestLimit, "queue stress", [&] {
        std::vector<std::thread> consumers;
        for (int k = 0; k < 6; ++k) consumers.emplace_back([&, k] { ends[k] = consume(queue, k % 3, &got[k]); });
        // The non-blocking queries and the enable flag, beside the traffic.
        std::thread looker([&] {
            while (producing) {
                status_t final;
                int64_t t;
                queue->hasBufferAvailable(&final);
                EXPECT_GE(queue->getAvailableBufferCount(&final), 0);
                const status_t next = queue->nextBufferTime(&t);
                EXPECT_TRUE(next == OK || next == WOULD_BLOCK) << next;
                EXPECT_LE(queue->nextBufferSize(), kUnitSize);
                queue->isEmpty();
                EXPECT_FALSE(queue->isFinished(0));
                queue->enable(false);
                queue->enable(true);
            }
        });
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kUnitsPerProducer; ++i) queue->queueAccessUnit(unitOf(p, i));
            });
        }
        for (auto& t : producers) t.join();
        producing = false;
        looker.join();
        queue->signalEOS(ERROR_END_OF_STREAM);
        for (auto& t : consumers) t.join();
    });

    std::map<int64_t, int> seen;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(ERROR_END_OF_STREAM, ends[k]) << "every consumer sees the end";
        std::map<int64_t, int64_t> lastOf;  // producer -> last byte id this consumer saw
        for (const Taken& t : got[k]) {
            const int64_t producer = t.timeUs >> 32;
            if (lastOf.count(producer)) EXPECT_LT(lastOf[producer], t.timeUs) << "consumer " << k << " producer " << producer;
            for (size_t i = 0; i < t.bytes.size(); ++i) {
                const int64_t id = t.timeUs + int64_t(i);
                ASSERT_EQ(byteValue(id), t.bytes[i]) << "byte " << id << " corrupted";
                ++seen[id];
                lastOf[producer] = id;
            }
        }
    }
    EXPECT_EQ(size_t(kProducers * kUnitsPerProducer * kUnitSize), seen.size());
    for (const auto& [id, n] : seen) ASSERT_EQ(1, n) << "byte " << id;
}

}  // namespace
