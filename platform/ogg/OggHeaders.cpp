// Walks the pages from a link's start, feeding the packets of the stream opened by its first page
// to the codec's add() until complete(). Pages of other streams are skipped, and the serial and
// the offset after the last header page are kept.
#define LOG_TAG "OggExtractor"
#include "ogg/OggHeaders.h"

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "ogg/OggPageReader.h"

namespace android {

namespace {
// Comment packets can carry pictures, but not more than this.
constexpr long kMaxHeaderBytes = 16 * 1024 * 1024;
}

status_t OggHeaders::read(const sp<DataSource>& source, off64_t start) {
    OggPageReader reader(source);
    reader.seek(start);
    ogg_stream_state stream;
    bool haveStream = false;
    status_t err = OK;
    while (!complete() && err == OK) {
        ogg_page page;
        off64_t offset;
        err = reader.nextPage(&page, &offset);
        if (err != OK) break;
        if (!haveStream) {
            // The first page opens the stream whose headers come first.
            if (offset != start || !ogg_page_bos(&page)) {
                err = ERROR_MALFORMED;
                break;
            }
            mSerial = ogg_page_serialno(&page);
            ogg_stream_init(&stream, mSerial);
            haveStream = true;
        }
        if (ogg_page_serialno(&page) != mSerial) continue;
        // Headers spread over many pages are capped at 16 MiB of buffered body.
        if (ogg_stream_pagein(&stream, &page) != 0 || stream.body_fill > kMaxHeaderBytes) {
            err = ERROR_MALFORMED;
            break;
        }
        ogg_packet packet;
        int got;
        while (err == OK && !complete() && (got = ogg_stream_packetout(&stream, &packet)) != 0) {
            err = got < 0 ? ERROR_MALFORMED : add(&packet);
        }
        // Updated on each page, so after the loop it points past the page that completed the
        // headers.
        mAudioStart = reader.position();
    }
    if (haveStream) ogg_stream_clear(&stream);
    if (err != OK) ALOGW("no usable %s headers (%d)", codec(), err);
    // Running out of pages before the headers are complete counts as malformed.
    return err == ERROR_END_OF_STREAM ? ERROR_MALFORMED : err;
}

}  // namespace android
