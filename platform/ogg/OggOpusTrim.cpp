#define LOG_TAG "OggOpusTrim"
#include <media/stagefright/OggOpusTrim.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "media/OpusPacket.h"
#include "ogg/OggPacketStream.h"
#include "ogg/OpusHeaders.h"

namespace android {

namespace {

// What the decoder needs before a sample to agree with one that ran from
// the start (RFC 7845, 4.6).
constexpr int64_t kPreRoll = 3840;

// One output link: a source link's packets from its pre-roll on, laid out
// on fresh pages with libogg.
class LinkWriter {
public:
    LinkWriter(ByteSink* sink, int serial) : mSink(sink) { ogg_stream_init(&mStream, serial); }
    ~LinkWriter() { ogg_stream_clear(&mStream); }

    // OpusHead with the new pre-skip on a page of its own, OpusTags after it.
    status_t begin(const OpusHeaders& headers, int64_t preSkip) {
        std::vector<uint8_t> head = headers.head();
        head[10] = uint8_t(preSkip & 0xff);
        head[11] = uint8_t(preSkip >> 8);
        status_t err = add(head.data(), head.size(), 0, true);
        if (err == OK) err = flush();
        if (err == OK) err = add(headers.tags().data(), headers.tags().size(), 0, false);
        if (err == OK) err = flush();  // audio starts on a fresh page
        return err;
    }
    status_t packet(const std::vector<uint8_t>& data, int64_t granule, bool last) {
        mLast = last;
        return add(data.data(), data.size(), granule, false);
    }
    status_t finish() { return flush(); }

private:
    status_t add(const uint8_t* data, size_t size, int64_t granule, bool first) {
        ogg_packet op = {};
        op.packet = const_cast<uint8_t*>(data);
        op.bytes = long(size);
        op.b_o_s = first;
        op.e_o_s = mLast;
        op.granulepos = granule;
        op.packetno = mPacketNo++;
        if (ogg_stream_packetin(&mStream, &op) != 0) return NO_MEMORY;
        ogg_page page;
        while (ogg_stream_pageout(&mStream, &page) != 0) {
            const status_t err = write(page);
            if (err != OK) return err;
        }
        return OK;
    }
    status_t flush() {
        ogg_page page;
        while (ogg_stream_flush(&mStream, &page) != 0) {
            const status_t err = write(page);
            if (err != OK) return err;
        }
        return OK;
    }
    status_t write(const ogg_page& page) {
        status_t err = mSink->write(page.header, size_t(page.header_len));
        if (err == OK) err = mSink->write(page.body, size_t(page.body_len));
        return err;
    }

    ByteSink* mSink;
    ogg_stream_state mStream;
    int64_t mPacketNo = 0;
    bool mLast = false;
};

// The range of a link to keep, in its own granule positions.
struct LinkRange {
    int64_t start = 0;  // first sample presented
    int64_t end = 0;    // first sample not presented
};

}  // namespace

status_t TrimOggOpus(const sp<DataSource>& source, int64_t startUs, int64_t endUs, bool salvage, ByteSink* sink,
                     std::string* why, size_t* packets) {
    std::shared_ptr<OpusHeaders> headers(new (std::nothrow) OpusHeaders);
    if (headers == nullptr) return NO_MEMORY;
    if (headers->read(source) != OK) {
        *why = "not an Ogg Opus file";
        return ERROR_UNSUPPORTED;
    }
    std::shared_ptr<const OggChain> chain = OggChain::Scan(source, *headers);
    if (chain == nullptr) return NO_MEMORY;
    const int64_t delay = headers->preSkip();
    // Presented samples, at 48 kHz.
    const int64_t start = Rescale(startUs, 48000, 1000000, Rounding::kNearest);
    const int64_t end = endUs < 0 ? INT64_MAX / 2 : Rescale(endUs, 48000, 1000000, Rounding::kNearest);
    auto rangeOf = [&](const OggLink& link, LinkRange* range) {
        // A link's granule g is presented at base + g - the first link's pre-skip.
        const int64_t origin = link.base - delay;
        range->start = std::max(start - origin, link.preSkip);
        range->end = std::min(end - origin, link.samples);
        return range->end > range->start;
    };

    OggPacketStream stream(source, headers, chain);
    const int64_t fromUs = std::max<int64_t>(TicksToUs(uint64_t(std::max<int64_t>(start + delay - kPreRoll, 0)), 48000), 0);
    status_t err = stream.seek(fromUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    if (err != OK) {
        *why = "cannot seek to the start";
        return err;
    }
    std::unique_ptr<LinkWriter> writer;
    std::shared_ptr<const OggHeaders> linkHeaders = headers;
    size_t current = SIZE_MAX;
    LinkRange range;
    int64_t first = 0;  // granule where the output link's first packet starts
    int64_t next = 0;   // where the link's next packet starts when none is missing
    bool done = false;
    // Packets lost to damage leave a gap the output would pass on unnoticed.
    auto damaged = [&](const char* what, int64_t at) {
        char text[96];
        snprintf(text, sizeof(text), "damaged Ogg stream: %s at %.3f s", what, double(at) / 48000);
        *why = text;
        return salvage ? status_t(OK) : status_t(ERROR_MALFORMED);
    };
    *packets = 0;
    for (;;) {
        const OggPacket* packet;
        err = stream.peek(&packet);
        if (err == ERROR_END_OF_STREAM) break;
        if (err != OK) {
            *why = "damaged Ogg stream";
            return err;
        }
        if (packet->headers != nullptr) linkHeaders = packet->headers;
        const OggLink& link = chain->links()[packet->link];
        if (packet->link != current) {
            if (writer != nullptr && !done && (err = writer->finish()) != OK) return err;
            writer.reset();
            current = packet->link;
            done = !rangeOf(link, &range);
            // Links past the end are not read.
            if (done && link.base - delay + link.preSkip >= end) break;
        }
        const int64_t packetEnd = packet->end - link.base;
        const int64_t packetStart = packetEnd - OpusPacketSamples(packet->data.data(), packet->data.size());
        if (!done && packetEnd > range.start - kPreRoll) {
            if (writer == nullptr) {
                first = packetStart;
                // Reading starts before the pre-roll, so a later first packet
                // means those before it were lost.
                if (first > std::max<int64_t>(range.start - kPreRoll, 0) &&
                    (err = damaged("packets missing", link.base - delay + first)) != OK) {
                    return err;
                }
                writer.reset(new (std::nothrow) LinkWriter(sink, link.serial));
                if (writer == nullptr) return NO_MEMORY;
                err = writer->begin(static_cast<const OpusHeaders&>(*linkHeaders), std::max<int64_t>(range.start - first, 0));
                if (err != OK) return err;
            } else if (packetStart != next && (err = damaged("packets missing", link.base - delay + next)) != OK) {
                return err;
            }
            next = packetEnd;
            const bool last = packetEnd >= range.end;
            err = writer->packet(packet->data, (last ? range.end : packetEnd) - first, last);
            if (err != OK) return err;
            ++*packets;
            if (last) {
                done = true;
                if ((err = writer->finish()) != OK) return err;
            }
        }
        stream.pop();
    }
    if (writer != nullptr && !done) {
        if ((err = damaged("the file ends", chain->links()[current].base - delay + next)) != OK) return err;
        if ((err = writer->finish()) != OK) return err;
    }
    if (*packets == 0) {
        *why = "no audio in the range";
        return ERROR_MALFORMED;
    }
    return OK;
}

}  // namespace android
