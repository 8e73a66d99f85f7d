/*
 * Tests of reference counting under sp and wp, typed keys in AMessage and MetaData, the text of
 * CHECK failures, and MediaAdapter passing buffers from a pusher to a reader thread or to a
 * consumer. The adapter tests build buffers with Buffer(), which gives each one a single reference
 * and a kKeyTime equal to its push index, so a receiver checks order by comparing each stamp with
 * a running count. Every adapter run calls start() before pushing; after stop() a push returns
 * INVALID_OPERATION and a read returns ERROR_END_OF_STREAM.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/RefBase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <thread>


using namespace android;

namespace {
// Deaths are counted through a pointer that outlives the object, so the test can read the count
// after destruction; first references are counted in a field, which is only readable while the
// object lives.
struct Counted : public RefBase {
    explicit Counted(int* deaths) : mDeaths(deaths) {}
    ~Counted() override { ++*mDeaths; }
    void onFirstRef() override { ++firstRefs; }
    int* mDeaths;
    int firstRefs = 0;
};
}  // namespace

// Two strong references give a strong count of 2, yet onFirstRef must run once. When both leave
// the scope, the object must be destroyed exactly once, and promote() on the weak reference must
// then return null.
TEST(RefBaseTest, ObjectDiesWithItsLastStrongReferenceAndWeakOnesCannotRevive) {
    int deaths = 0;
    wp<Counted> weak;
    {
        sp<Counted> a = new Counted(&deaths);
        sp<Counted> b = a;
        EXPECT_EQ(1, a->firstRefs);
        EXPECT_EQ(2, a->getStrongCount());
        weak = a;
        EXPECT_NE(nullptr, weak.promote());
    }
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(nullptr, weak.promote());
}

TEST(AMessageTest, KeysAnswerOnlyForTheirLatestType) {
    sp<AMessage> msg = new AMessage;
    msg->setInt32("a", 7);
    // The length argument stores only the first 5 characters, so the lookup below finds "hello".
    msg->setString("s", "hello world", 5);
    int32_t i32;
    int64_t i64;
    EXPECT_TRUE(msg->findInt32("a", &i32) && i32 == 7);
    EXPECT_FALSE(msg->findInt64("a", &i64));
    EXPECT_FALSE(msg->findInt32("b", &i32));
    AString s;
    EXPECT_TRUE(msg->findString("s", &s) && s == "hello");
    // Setting the same key with another type replaces the entry, so the int32 lookup that
    // succeeded before must now fail.
    msg->setInt64("a", 9);
    EXPECT_FALSE(msg->findInt32("a", &i32));
    // The copy must not share entries with the original: clearing msg leaves every key in the
    // copy.
    sp<AMessage> copy = msg->dup();
    msg->clear();
    EXPECT_FALSE(msg->contains("s"));
    EXPECT_TRUE(copy->contains("s"));

    // Meta data keys answer only for their type, even one of the same size.
    sp<MetaData> meta = new MetaData;
    meta->setFloat('flt ', 1.0f);
    EXPECT_FALSE(meta->findInt32('flt ', &i32));
}

TEST(MetaDataTest, KeysStaySortedAndStringsAndDataKeepTheirPlaceAsOthersChange) {
    MetaDataBase meta;
    const char* mime = nullptr;
    const void* blob = nullptr;
    uint32_t type;
    size_t size;
    const uint8_t small[3] = {7, 8, 9};
    meta.setCString(500, "audio/mp4a-latm");
    meta.setData(400, 'raw ', small, sizeof(small));
    ASSERT_TRUE(meta.findCString(500, &mime));
    ASSERT_TRUE(meta.findData(400, &type, &blob, &size));
    // The keys run 1000, 993, ... down to 13 in steps of 7 and fall before, between and after 400
    // and 500. The mime and blob pointers were taken before this loop and must still show the same
    // content after all these insertions.
    for (uint32_t key = 1000; key >= 7; key -= 7) meta.setInt64(key, key);  // before, between and after them
    // setInt32 and setInt64 return true only when they replace an existing key; 13 was set by the
    // loop, 2 was not.
    EXPECT_FALSE(meta.setInt32(2, 1));   // new
    EXPECT_TRUE(meta.setInt64(13, -5));  // replaced
    EXPECT_STREQ("audio/mp4a-latm", mime);
    EXPECT_EQ(0, memcmp(blob, small, 3));
    const std::vector<uint32_t> keys = meta.keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), std::set<uint32_t>(keys.begin(), keys.end()).size());

    // The copy is taken before 500 is removed, so it must still hold the string. 986 is 1000 - 2 *
    // 7 and was set by the loop; 987 lies between steps and was never set.
    MetaDataBase copy(meta);
    EXPECT_TRUE(meta.remove(500));
    EXPECT_FALSE(meta.remove(500));
    int64_t v = 0;
    EXPECT_TRUE(copy.findCString(500, &mime) && std::string(mime) == "audio/mp4a-latm");
    EXPECT_TRUE(copy.findInt64(13, &v) && v == -5);
    EXPECT_TRUE(copy.findInt64(986, &v) && v == 986);
    EXPECT_FALSE(copy.findInt64(987, &v));
    ASSERT_TRUE(copy.findData(400, &type, &blob, &size));
    EXPECT_EQ('raw ', type);
    EXPECT_EQ(3u, size);
    // An empty string must be stored and found as a non-null pointer to a terminating zero.
    meta.setCString(600, "");
    EXPECT_TRUE(meta.findCString(600, &mime) && *mime == 0);
}

TEST(CheckDeathTest, MessagesNameTheConditionAndValues) {
    // The patterns escape the regex characters in the expected text. CHECK_EQ must print both
    // operands' source text and their values, and CHECK_AT must use the path and line it is given.
    EXPECT_DEATH(CHECK(1 + 1 == 3), "CHECK\\(1 \\+ 1 == 3\\) failed\\.");
    EXPECT_DEATH(CHECK_EQ((status_t)OK, (status_t)-22), "CHECK_EQ\\( \\(status_t\\)OK,\\(status_t\\)-22\\) failed: 0 vs\\. -22");
    EXPECT_DEATH(CHECK_AT("some/fixed/Path", 169, 2 < 1), "some/fixed/Path:169 CHECK\\(2 < 1\\) failed\\.");
}

// The added reference is the one the reader or consumer drops with release().
static MediaBuffer* Buffer(int64_t timeUs = 0) {
    MediaBuffer* b = new MediaBuffer(4);
    b->meta_data().setInt64(kKeyTime, timeUs);
    b->add_ref();
    return b;
}

TEST(MediaAdapterConcurrencyTest, BuffersPushedBeforeStopAreAllDeliveredInOrderThenEndOfStream) {
    // A full queue holding the producer back; fewer buffers than wake a
    // waiting reader, and more than one batch of them; queues of 0 to 2, where
    // a wake threshold off by one leaves both sides waiting for ever.
    // The last run is bounded by bytes (4 a buffer), not by count.
    const size_t kDefault = MediaAdapter::kDefaultMaxQueued, kBytes = MediaAdapter::kDefaultMaxQueuedBytes;
    const struct {
        int count;
        size_t queue, bytes;
    } kRuns[] = {{100, 4, kBytes}, {3, kDefault, kBytes}, {40, kDefault, kBytes}, {20, 0, kBytes},
                 {20, 1, kBytes},  {20, 2, kBytes},       {40, kDefault, 6}};
    for (const auto& run : kRuns) {
        const int count = run.count;
        SCOPED_TRACE(testing::Message() << count << " buffers, queue " << run.queue << ", " << run.bytes << " bytes");
        // run.queue caps the number of buffers the adapter holds and run.bytes caps their total
        // size.
        sp<MediaAdapter> adapter = new MediaAdapter(new MetaData, run.queue, run.bytes);
        adapter->start();
        // A deadlock is ended by stop() after a while, and reported.
        std::promise<void> finished;
        bool stuck = false;
        // If pusher and reader wait on each other, the watchdog calls stop() after 10 seconds and
        // sets stuck, so the run fails instead of hanging the suite.
        std::thread watchdog([&, done = finished.get_future()] {
            if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
                stuck = true;
                adapter->stop();
            }
        });
        int64_t got = 0;
        std::thread reader([&] {
            MediaTrack::ReadOptions options;
            MediaBufferBase* buffer;
            // read() stops returning OK once the adapter is stopped and drained, which ends this
            // thread.
            while (adapter->read(&buffer, &options) == OK) {
                int64_t t = -1;
                buffer->meta_data().findInt64(kKeyTime, &t);
                // Stamps equal push indices, so each buffer must match the count read so far; a
                // lost, repeated or reordered buffer breaks the match.
                EXPECT_EQ(got++, t);
                buffer->release();
            }
        });
        for (int i = 0; i < count; ++i) EXPECT_EQ(OK, adapter->pushBuffer(Buffer(i)));
        // stop() comes right after the last push, so buffers still queued must reach the reader
        // before its reads stop returning OK.
        adapter->stop();
        reader.join();
        // The promise is fulfilled only after the reader has finished, so a normal run lets the
        // watchdog exit without calling stop().
        finished.set_value();
        watchdog.join();
        EXPECT_FALSE(stuck);
        EXPECT_EQ(count, got);
        EXPECT_EQ(INVALID_OPERATION, adapter->pushBuffer(Buffer()));
        MediaBufferBase* buffer;
        EXPECT_EQ(ERROR_END_OF_STREAM, adapter->read(&buffer, nullptr));
    }
}

// Takes buffers as a writer that writes on the pusher's thread does.
struct RecordingConsumer : MediaAdapter::Consumer {
    // The time stamp of each buffer received, in the order consume() was called.
    std::vector<int64_t> times;
    // The number of calls to ended(), which must stay at one however many times stop() is called.
    int ends = 0;
    void consume(MediaBufferBase* buffer) override {
        int64_t t = -1;
        buffer->meta_data().findInt64(kKeyTime, &t);
        times.push_back(t);
        buffer->release();
    }
    void ended() override { ++ends; }
};

// setConsumer must deliver the three buffers already queued before it returns. Each later push
// must reach consume() before pushBuffer returns, because times is checked right after the pushes.
TEST(MediaAdapterTest, AConsumerTakesWhatWasQueuedThenEveryPushInOrderUntilStop) {
    sp<MediaAdapter> adapter = new MediaAdapter(new MetaData);
    adapter->start();
    RecordingConsumer consumer;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(OK, adapter->pushBuffer(Buffer(i)));
    adapter->setConsumer(&consumer);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2}), consumer.times);
    for (int i = 3; i < 6; ++i) ASSERT_EQ(OK, adapter->pushBuffer(Buffer(i)));
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3, 4, 5}), consumer.times);
    MediaBufferBase* buffer = nullptr;
    EXPECT_EQ(WOULD_BLOCK, adapter->read(&buffer, nullptr));  // nothing is queued for a reader
    // A second stop() must not call ended() again.
    adapter->stop();
    adapter->stop();
    EXPECT_EQ(1, consumer.ends);
    EXPECT_EQ(INVALID_OPERATION, adapter->pushBuffer(Buffer(6)));
    // Clearing the consumer after stop must deliver nothing more.
    adapter->setConsumer(nullptr);
    EXPECT_EQ(6u, consumer.times.size());
}

