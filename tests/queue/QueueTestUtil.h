#ifndef TESTS_QUEUE_TEST_UTIL_H
#define TESTS_QUEUE_TEST_UTIL_H

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>

#include "QNMediaEditorBufferQueue.h"
#include "TestSupport.h"

using android::qnmediaeditor::QNMediaEditorBufferQueue;

// An access unit of `size` bytes valued first, first+1, ... with its time.
inline android::sp<android::ABuffer> makeUnit(size_t size, int64_t timeUs, uint8_t first = 0) {
    android::sp<android::ABuffer> unit = new android::ABuffer(size);
    for (size_t i = 0; i < size; ++i) unit->data()[i] = static_cast<uint8_t>(first + i);
    unit->meta()->setInt64("timeUs", timeUs);
    return unit;
}

// What one take gave: the status, the time and bytes, and a read's metadata.
struct Taken {
    android::status_t err;
    int64_t timeUs = -1;
    Bytes bytes;
    android::sp<android::MetaData> meta;
};

// piece 0: read(); 1: a whole dequeue; else a partial one of `piece` bytes
// whose time advances by `piece`.
inline Taken take(const android::sp<QNMediaEditorBufferQueue>& q, size_t piece = 0) {
    Taken t{android::OK};
    android::sp<android::ABuffer> u;
    android::MediaBufferBase* b = nullptr;
    t.err = piece == 0 ? q->read(&b) : piece == 1 ? q->dequeueAccessUnit(&u) : q->dequeueAccessUnit(&u, piece, piece);
    if (b != nullptr) {
        t.meta = new android::MetaData(b->meta_data());
        t.meta->findInt64(android::kKeyTime, &t.timeUs);
        const uint8_t* p = static_cast<const uint8_t*>(b->data()) + b->range_offset();
        t.bytes.assign(p, p + b->range_length());
        b->release();
    } else if (u != nullptr) {
        u->meta()->findInt64("timeUs", &t.timeUs);
        t.bytes = bytesOf(u);
    }
    return t;
}

#endif
