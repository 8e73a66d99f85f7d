#define LOG_TAG "OggExtractor"
#include "ogg/OggChain.h"

#include <algorithm>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "ogg/OggPageReader.h"

namespace android {

namespace {

// Whether the page at `offset` passes its CRC and has that granule position.
bool CheckedGranule(OggPageReader* reader, off64_t offset, int64_t granule) {
    reader->seek(offset);
    ogg_page page;
    off64_t at;
    return reader->nextPage(&page, &at) == OK && at == offset && ogg_page_granulepos(&page) == granule;
}

// Walks the pages of `link` from its audio on: sets link->end to the start
// of the next link (or the end of the data) and link->samples to the link's
// last granule position. Returns whether a page that opens a new stream
// follows. Every link starts with such a page, and streams grouped with a
// link open before its audio starts, so the first one after is a new link;
// that holds even where `cat` of one file twice repeats the serial number.
bool FindLinkEnd(OggPageReader* reader, OggLink* link) {
    // Page headers first, hopping over the bodies: a long file is walked
    // without reading it all. The walk goes on page by page, every CRC
    // checked, from the last header that led to another, where a new
    // stream opens, and at the end; the last timed page found by hopping is
    // checked after.
    off64_t at = link->audioStart, resume = at, timed = -1;
    bool ended = false, resumeEnded = false;
    int resumeCounted = 0;
    OggPageReader::Header h;
    while (reader->headerAt(at, &h) && !h.bos) {
        resumeEnded = ended;
        resumeCounted = 0;
        if (!ended && h.serial == uint32_t(link->serial)) {
            resumeCounted = h.packets;
            if (h.granule >= 0) {
                link->samples = h.granule;
                timed = at;
            }
            ended = h.eos;
        }
        link->packets += resumeCounted;
        resume = at;
        at += h.size;
    }
    if (timed >= 0 && !CheckedGranule(reader, timed, link->samples)) {
        // A damaged header: every page again, checked.
        resume = link->audioStart;
        link->samples = -1;
        link->packets = 0;
        ended = false;
    } else {
        // The page walked again below.
        link->packets -= resumeCounted;
        ended = resumeEnded;
    }
    reader->seek(resume);
    ogg_page page;
    off64_t offset;
    while (reader->nextPage(&page, &offset) == OK) {
        if (ogg_page_bos(&page)) {
            link->end = offset;
            return true;
        }
        if (ended || ogg_page_serialno(&page) != link->serial) continue;
        if (ogg_page_granulepos(&page) >= 0) link->samples = ogg_page_granulepos(&page);
        link->packets += ogg_page_packets(&page);
        ended = ogg_page_eos(&page) != 0;
    }
    link->end = reader->size();
    return false;
}

// How long the links from `start` on last, each at its own rate: what a file
// holds beyond the links one track can carry. Links of another codec than
// `codec` count for nothing.
int64_t UnreadUs(OggPageReader* reader, const sp<DataSource>& source, off64_t start, const OggHeaders& codec) {
    int64_t us = 0;
    for (size_t n = 0; n < OggChain::kMaxLinks; ++n) {
        std::unique_ptr<OggHeaders> headers = codec.fresh();
        if (headers == nullptr || headers->read(source, start) != OK || headers->sampleRate() == 0) return us;
        OggLink link;
        link.serial = headers->serial();
        link.audioStart = headers->audioStart();
        const bool more = FindLinkEnd(reader, &link);
        const int64_t presented = link.samples - headers->preSkip();
        if (presented > 0) us += Rescale(presented, 1000000, headers->sampleRate(), Rounding::kTowardZero);
        if (!more) return us;
        start = link.end;
    }
    return us;
}

}  // namespace

std::shared_ptr<const OggChain> OggChain::Scan(const sp<DataSource>& source, const OggHeaders& first) {
    std::shared_ptr<OggChain> chain(new (std::nothrow) OggChain);
    if (chain == nullptr) return nullptr;
    chain->mEndStatus = ERROR_END_OF_STREAM;
    OggPageReader reader(source);
    OggLink link;
    link.serial = first.serial();
    link.audioStart = first.audioStart();
    link.preSkip = first.preSkip();
    for (;;) {
        const bool more = FindLinkEnd(&reader, &link);
        chain->mLinks.push_back(link);
        if (!more) break;
        OggLink next;
        next.start = link.end;
        std::unique_ptr<OggHeaders> read = first.fresh();
        if (read == nullptr) return nullptr;
        const OggHeaders& headers = *read;
        if (read->read(source, link.end) != OK) {
            ALOGW("Ogg link %zu at %lld is not %s", chain->mLinks.size() + 1, (long long)link.end, first.codec());
            chain->mEndStatus = ERROR_UNSUPPORTED;
            break;
        }
        if (headers.sampleRate() != first.sampleRate() || headers.channels() != first.channels()) {
            // One track has one rate and layout.
            ALOGW("Ogg link %zu changes the stream (%u Hz, %d channels; first %u Hz, %d channels)",
                  chain->mLinks.size() + 1, headers.sampleRate(), headers.channels(), first.sampleRate(),
                  first.channels());
            chain->mEndStatus = ERROR_UNSUPPORTED;
            chain->mUnreadUs = UnreadUs(&reader, source, link.end, first);
            break;
        }
        if (chain->mLinks.size() == kMaxLinks) {
            ALOGW("more than %zu Ogg links; the rest is not read", kMaxLinks);
            chain->mEndStatus = ERROR_UNSUPPORTED;
            break;
        }
        next.serial = headers.serial();
        next.audioStart = headers.audioStart();
        next.preSkip = headers.preSkip();
        const int64_t presentedEnd = link.base + std::max(link.samples, link.preSkip);
        next.base = std::max(link.base, presentedEnd - next.preSkip);
        link = next;
    }
    return chain;
}

int64_t OggChain::totalSamples() const {
    const OggLink& last = mLinks.back();
    if (mLinks.size() == 1) return last.samples;
    return last.base + std::max(last.samples, last.preSkip);
}

int64_t OggChain::totalPackets() const {
    int64_t packets = 0;
    for (const OggLink& link : mLinks) packets += link.packets;
    return packets;
}

size_t OggChain::linkAt(int64_t sample) const {
    size_t i = 0;
    // A link's pre-skip overlaps the end of the one before, which presents those samples.
    while (i + 1 < mLinks.size() && mLinks[i + 1].base + mLinks[i + 1].preSkip <= sample) ++i;
    return i;
}

}  // namespace android
