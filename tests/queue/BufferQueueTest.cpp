/*
 * Single-threaded checks of QNMediaEditorBufferQueue, mostly through take(). Units come out in
 * queue order with their byte range and time, then the end status. read() turns optional ABuffer
 * meta keys into MetaData keys. The enabled flag hides units from some queries but not from takes.
 * Partial dequeues cut the front unit and advance its time, and broken invariants abort with their
 * CHECK text. Each test builds its own queue, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaErrors.h>

#include "queue/QueueTestUtil.h"

using namespace android;

namespace {

TEST(BufferQueueTest, ReadDeliversUnitsInOrderThenTheEndStatus) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    sp<ABuffer> second = makeUnit(8, 2000, 10);
    second->setRange(3, 4);  // only the range is the unit
    queue->queueAccessUnit(makeUnit(2, 1000));
    queue->queueAccessUnit(second);
    queue->signalEOS(ERROR_END_OF_STREAM);
    EXPECT_TRUE(queue->isFinished(0));
    Taken first = take(queue), next = take(queue);
    EXPECT_TRUE(first.err == OK && first.timeUs == 1000 && first.bytes == Bytes({0, 1}));
    // makeUnit(8, 2000, 10) holds the bytes 10..17, and the range at offset 3 with length 4 leaves
    // 13, 14, 15, 16, which is all read() may return.
    EXPECT_TRUE(next.err == OK && next.timeUs == 2000 && next.bytes == Bytes({13, 14, 15, 16}));

    // These are non-null or non-zero starting values (pointer 0x1, a live unit, time 7), so the
    // check below shows that each call clears its output on the end status.
    MediaBufferBase* b = reinterpret_cast<MediaBufferBase*>(0x1);
    sp<ABuffer> unit = makeUnit(1, 1);
    int64_t t = 7;
    EXPECT_EQ(ERROR_END_OF_STREAM, queue->read(&b));
    EXPECT_EQ(ERROR_END_OF_STREAM, queue->dequeueAccessUnit(&unit));
    EXPECT_EQ(ERROR_END_OF_STREAM, queue->nextBufferTime(&t));
    EXPECT_TRUE(b == nullptr && unit == nullptr && t == 0);
}

TEST(BufferQueueTest, ReadCopiesOnlyTheOptionalKeysPresent) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    sp<ABuffer> tagged = makeUnit(4, 0);
    tagged->meta()->setInt32("isSync", 0);
    tagged->meta()->setBuffer("sei", makeUnit(3, 0, 0x40));
    tagged->meta()->setBuffer("mpegUserData", makeUnit(2, 0, 0x50));
    queue->queueAccessUnit(tagged);
    queue->queueAccessUnit(makeUnit(4, 0));

    // Both units are taken with read(): the first carries isSync, sei and mpegUserData, and the
    // second carries none of them.
    const sp<MetaData> meta = take(queue).meta, plain = take(queue).meta;
    int32_t sync = -1;
    uint32_t type = 99;
    const void* data;
    size_t size;
    EXPECT_TRUE(meta->findInt32(kKeyIsSyncFrame, &sync) && sync == 0);  // as is, not forced to 1
    ASSERT_TRUE(meta->findData(kKeySEI, &type, &data, &size));
    EXPECT_EQ((Bytes{0x40, 0x41, 0x42}), Bytes((const uint8_t*)data, (const uint8_t*)data + size));
    // The SEI data is stored with type 0 and holds exactly the three bytes of the sei buffer.
    EXPECT_EQ(0u, type);
    EXPECT_TRUE(meta->findData(kKeyMpegUserData, &type, &data, &size) && size == 2);
    EXPECT_FALSE(plain->findInt32(kKeyIsSyncFrame, &sync) || plain->findData(kKeySEI, &type, &data, &size));
}

TEST(BufferQueueTest, QueriesFollowTheEnabledFlagButReadDoesNot) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    status_t final = -1;
    int64_t t = 5;
    // An empty, open queue answers WOULD_BLOCK and still zeroes the time, while hasBufferAvailable
    // reports OK as its final status.
    EXPECT_EQ(WOULD_BLOCK, queue->nextBufferTime(&t));
    EXPECT_TRUE(!queue->hasBufferAvailable(&final) && final == OK && t == 0);

    for (int i = 0; i < 3; ++i) queue->queueAccessUnit(makeUnit(10 + i, 100 * i));
    EXPECT_EQ(3, queue->getAvailableBufferCount(&final));
    // While disabled, isEmpty, hasBufferAvailable and the count all show nothing, yet
    // nextBufferSize still sees the 10-byte front unit and a read still takes it.
    queue->enable(false);
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_FALSE(queue->hasBufferAvailable(&final));
    EXPECT_EQ(0, queue->getAvailableBufferCount(&final));
    EXPECT_EQ(10u, queue->nextBufferSize());
    EXPECT_EQ(OK, take(queue).err);

    queue->enable(true);
    // Once re-enabled, the count shows the 2 units left after that read.
    EXPECT_EQ(2, queue->getAvailableBufferCount(&final));
    sp<ABuffer> unit;
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&unit));
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&unit));
    // With the queue drained, both queries report ERROR_IO through final, and final is reset to OK
    // first so the count has to write it.
    queue->signalEOS(ERROR_IO);
    EXPECT_TRUE(!queue->hasBufferAvailable(&final) && final == ERROR_IO);
    final = OK;
    EXPECT_TRUE(queue->getAvailableBufferCount(&final) == 0 && final == ERROR_IO);

    // clear() drops the end status, so the queue is open and empty again.
    queue->clear();
    EXPECT_FALSE(queue->isFinished(0));
    EXPECT_EQ(WOULD_BLOCK, queue->nextBufferTime(&t));

    // The format is set once.
    sp<MetaData> first = new MetaData;
    // Null does not count as a format, so first is the one kept and the later format does not
    // replace it.
    queue->setFormat(nullptr);
    queue->setFormat(first);
    queue->setFormat(new MetaData);
    EXPECT_EQ(first.get(), queue->getFormat().get());
}

TEST(BufferQueueTest, WholeDequeueHandsOutTheQueuedBufferEvenBehindTheEnd) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    // The end is signalled before the unit is queued, yet a whole dequeue still returns that same
    // ABuffer object instead of the end status.
    queue->signalEOS(ERROR_END_OF_STREAM);
    sp<ABuffer> unit = makeUnit(6, 42), got;
    queue->queueAccessUnit(unit);
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&got));
    EXPECT_EQ(unit.get(), got.get());
}

TEST(BufferQueueTest, PartialDequeueCutsTheFrontUnitAndAdvancesItsTime) {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    sp<ABuffer> unit = makeUnit(1000, 5000), piece;
    unit->meta()->setInt32("isSync", 1);
    queue->queueAccessUnit(unit);

    int64_t t;
    int32_t sync;
    // This asks for 400 bytes with a time step of 9000. The piece keeps time 5000 and is not given
    // isSync, and the front keeps 600 bytes at 5000 + 9000 = 14000.
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&piece, 400, 9000));
    EXPECT_EQ(Bytes(unit->base(), unit->base() + 400), bytesOf(piece));
    EXPECT_TRUE(piece->meta()->findInt64("timeUs", &t) && t == 5000);
    EXPECT_FALSE(piece->meta()->findInt32("isSync", &sync));
    EXPECT_EQ(600u, queue->nextBufferSize());
    EXPECT_TRUE(queue->nextBufferTime(&t) == OK && t == 14000);

    // More than is left: only the remaining bytes, never past the unit.
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&piece, 5000, 1));
    ASSERT_EQ(600u, piece->size());
    // makeUnit stores byte i as i cut to 8 bits, so the last byte of this piece (byte 999 of the
    // unit) is 999 mod 256 = 231.
    EXPECT_EQ(static_cast<uint8_t>(999), piece->data()[599]);
    EXPECT_TRUE(piece->meta()->findInt64("timeUs", &t) && t == 14000);

    // The exhausted unit stays at the front until a whole take removes it.
    EXPECT_EQ(0u, queue->nextBufferSize());
    status_t final;
    // The count still includes the emptied unit, and the whole dequeue hands back the original
    // object.
    EXPECT_EQ(1, queue->getAvailableBufferCount(&final));
    ASSERT_EQ(OK, queue->dequeueAccessUnit(&piece));
    EXPECT_EQ(unit.get(), piece.get());
    EXPECT_TRUE(queue->isEmpty());
}

// The assertion line: tag, the service's path, the fixed line, the condition.
std::string checkMessage(int line, const std::string& condition) {
    std::string text = "F/QNMediaEditorBufferQueue: frameworks/av/services/mediaeditorservice/Utils/QNMediaEditorBufferQueue:" +
                       std::to_string(line) + " CHECK(" + condition + ") failed.";
    // Every regex metacharacter in the literal line is escaped so that EXPECT_DEATH matches it as
    // plain text.
    std::string re;
    for (char ch : text) {
        if (strchr("\\^$.|?*+()[]{}", ch)) re += '\\';
        re += ch;
    }
    return re;
}

// A unit that had its time when queued and lost it afterwards.
sp<QNMediaEditorBufferQueue> queueWithTimelessFront() {
    sp<QNMediaEditorBufferQueue> queue = new QNMediaEditorBufferQueue(nullptr);
    sp<ABuffer> unit = makeUnit(4, 1);
    queue->queueAccessUnit(unit);
    // This clears the queued object itself: the queue keeps that same ABuffer, as the
    // whole-dequeue test shows.
    unit->meta()->clear();
    return queue;
}

TEST(BufferQueueDeathTest, BrokenInvariantsAbortWithTheirCheck) {
    // In the threadsafe style each death statement runs in a freshly started copy of the test
    // binary rather than a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MediaBufferBase* b;
    int64_t t;
    sp<ABuffer> u;
    // Each case breaks one invariant: read, nextBufferTime and the partial dequeue meet a front
    // unit without timeUs, a unit is queued without timeUs, or the end is signalled with OK.
    EXPECT_DEATH(queueWithTimelessFront()->read(&b),
                 checkMessage(118, "buffer->meta()->findInt64(\"timeUs\", &timeUs)"));
    EXPECT_DEATH((new QNMediaEditorBufferQueue(nullptr))->queueAccessUnit(new ABuffer(4)),
                 checkMessage(152, "buffer->meta()->findInt64(\"timeUs\", &lastQueuedTimeUs)"));
    EXPECT_DEATH((new QNMediaEditorBufferQueue(nullptr))->signalEOS(OK), checkMessage(169, "result != OK"));
    EXPECT_DEATH(queueWithTimelessFront()->nextBufferTime(&t),
                 checkMessage(225, "buffer->meta()->findInt64(\"timeUs\", timeUs)"));
    EXPECT_DEATH(queueWithTimelessFront()->dequeueAccessUnit(&u, 2, 0),
                 checkMessage(261, "iBuff->meta()->findInt64(\"timeUs\", &timeUs)"));
}

}  // namespace
