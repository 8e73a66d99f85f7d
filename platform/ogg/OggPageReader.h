#ifndef PLATFORM_OGG_OGG_PAGE_READER_H_
#define PLATFORM_OGG_OGG_PAGE_READER_H_

#include <ogg/ogg.h>

#include <media/stagefright/DataSource.h>

namespace android {

// Pages of an Ogg physical stream, each with its file offset. libogg finds
// the capture pattern and checks each page's CRC; damaged bytes are skipped
// up to the next good page. Holds at most about one page of data.
class OggPageReader {
public:
    explicit OggPageReader(const sp<DataSource>& source);
    ~OggPageReader();

    // Pages from `offset` on.
    void seek(off64_t offset);
    // The next good page; it stays valid until the next call. ERROR_END_OF_STREAM
    // at the end of the data, or the read error.
    status_t nextPage(ogg_page* page, off64_t* offset);
    // The header of a page that starts exactly at `offset`, read without its
    // body and unchecked (the CRC covers the body): for walking a long file
    // fast, with the pages that matter read again through nextPage(). False
    // when no page header is there.
    struct Header {
        int64_t granule;
        uint32_t serial;
        bool bos, eos;
        off64_t size;  // header and body
        int packets;   // that end on the page
    };
    bool headerAt(off64_t offset, Header* header) const;
    // Where the next unexamined byte is.
    off64_t position() const { return mPagePos; }
    off64_t size() const { return mSize; }
    const sp<DataSource>& source() const { return mSource; }

private:
    const sp<DataSource> mSource;
    ogg_sync_state mSync;
    off64_t mSize;
    off64_t mReadPos;  // next byte to hand to libogg
    off64_t mPagePos;  // first byte libogg has not examined

    OggPageReader(const OggPageReader&) = delete;
    OggPageReader& operator=(const OggPageReader&) = delete;
};

}  // namespace android

#endif
