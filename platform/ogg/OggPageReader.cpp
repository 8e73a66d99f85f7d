// Reads an Ogg file page by page through libogg's sync layer, recording the file offset where each
// page begins. It can also decode bare page headers straight from the data source for fast walks.
// nextPage() feeds libogg 16 KiB reads taken at mReadPos and advances mPagePos by whatever libogg
// consumes or skips. seek() resets both positions together and drops buffered bytes, so it must
// come first when reading from a new place.
#define LOG_TAG "OggExtractor"
#include "ogg/OggPageReader.h"

#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

namespace {
constexpr long kReadSize = 16 * 1024;
}

OggPageReader::OggPageReader(const sp<DataSource>& source)
    : mSource(source), mSize(INT64_MAX), mReadPos(0), mPagePos(0) {
    ogg_sync_init(&mSync);
    off64_t size;
    // When the size is unknown, mSize stays INT64_MAX and reading goes on until a read returns no
    // bytes.
    if (mSource->getSize(&size) == OK && size >= 0) mSize = size;
}

OggPageReader::~OggPageReader() { ogg_sync_clear(&mSync); }

bool OggPageReader::headerAt(off64_t offset, Header* header) const {
    uint8_t h[27 + 255];
    if (offset < 0 || offset + 27 > mSize || mSource->readAt(offset, h, 27) != 27) return false;
    // RFC 3533, 6: the capture pattern, version 0.
    if (memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
    // Byte 26 is the count of lacing values in the segment table that follows the fixed 27 bytes.
    const size_t segments = h[26];
    if (mSource->readAt(offset + 27, h + 27, segments) != static_cast<ssize_t>(segments)) return false;
    off64_t body = 0;
    header->packets = 0;
    // Each lacing value below 255 ends a packet. For example, values 255 and 10 give a 265-byte
    // body holding one packet, and a page of 27 + 2 + 265 = 294 bytes.
    for (size_t i = 0; i < segments; ++i) {
        body += h[27 + i];
        header->packets += h[27 + i] < 255;
    }
    header->granule = 0;
    for (int i = 7; i >= 0; --i) header->granule = (header->granule << 8) | h[6 + i];
    header->serial = uint32_t(h[14]) | uint32_t(h[15]) << 8 | uint32_t(h[16]) << 16 | uint32_t(h[17]) << 24;
    header->bos = (h[5] & 0x02) != 0;
    header->eos = (h[5] & 0x04) != 0;
    header->size = 27 + off64_t(segments) + body;
    // Also false when the body would run past the known end of the data.
    return offset + header->size <= mSize;
}

void OggPageReader::seek(off64_t offset) {
    ogg_sync_reset(&mSync);
    mReadPos = mPagePos = offset;
}

status_t OggPageReader::nextPage(ogg_page* page, off64_t* offset) {
    for (;;) {
        // libogg returns a page length when a whole page is found, a negative count of bytes
        // skipped, or zero when it needs more data.
        const long n = ogg_sync_pageseek(&mSync, page);
        if (n > 0) {
            *offset = mPagePos;
            mPagePos += n;
            return OK;
        }
        if (n < 0) {
            mPagePos += -n;  // not a page, or a page whose CRC fails
            continue;
        }
        if (mReadPos >= mSize) return ERROR_END_OF_STREAM;
        char* buffer = ogg_sync_buffer(&mSync, kReadSize);
        if (buffer == nullptr) return NO_MEMORY;
        const ssize_t got = mSource->readAt(mReadPos, buffer, kReadSize);
        if (got < 0) return static_cast<status_t>(got);
        if (got == 0) {
            // A file shorter than reported caps mSize here, so later calls end at once without
            // reading again.
            mSize = mReadPos;
            return ERROR_END_OF_STREAM;
        }
        ogg_sync_wrote(&mSync, got);
        mReadPos += got;
    }
}

}  // namespace android
