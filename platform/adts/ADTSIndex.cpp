#define LOG_TAG "ADTSExtractor"
#include "adts/ADTSIndex.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/ID3v2Tag.h"

namespace android {

namespace {

// 2^22 frames of 1024 samples are over a day at 44.1 kHz; a file of more
// (or of hostile tiny frames) is indexed that far, in 32 MiB at most.
constexpr size_t kMaxFrames = size_t(1) << 22;
// How far past damage the scan looks for the stream to go on.
constexpr off64_t kMaxResync = 1 << 20;

// Reads the file in blocks: the scan looks at a few bytes of every frame,
// and at the frame after each place it tries. A block starts a frame's
// length before the bytes asked for, so that looking ahead from later
// places that are still before them does not read again.
class Window {
public:
    Window(const sp<DataSource>& source, off64_t end) : mSource(source), mEnd(end), mBuffer(kBlock) {}

    // The n bytes at `offset`, or null when the data does not hold them.
    const uint8_t* at(off64_t offset, size_t n) {
        if (offset < 0 || offset > mEnd || mEnd - offset < off64_t(n)) return nullptr;
        if (offset < mStart || offset + off64_t(n) > mStart + mLength) {
            mStart = std::max<off64_t>(0, offset - kSlack);
            const size_t want = static_cast<size_t>(std::min<off64_t>(kBlock, mEnd - mStart));
            const ssize_t got = mSource->readAt(mStart, mBuffer.data(), want);
            mLength = got > 0 ? got : 0;
            if (offset + off64_t(n) > mStart + mLength) return nullptr;
        }
        return mBuffer.data() + (offset - mStart);
    }

private:
    static constexpr off64_t kSlack = 8192;
    static constexpr size_t kBlock = 64 * 1024 + kSlack;
    const sp<DataSource> mSource;
    const off64_t mEnd;
    std::vector<uint8_t> mBuffer;
    off64_t mStart = 0;
    off64_t mLength = 0;
};

bool HeaderAt(Window& w, off64_t offset, ADTSHeader* header) {
    const uint8_t* p = w.at(offset, ADTSHeader::kBytes);
    return p != nullptr && ParseADTSHeader(p, header);
}

// `scan` reads the places tried, `ahead` the frames after them.
off64_t FindFrame(Window& scan, Window& ahead, off64_t from, off64_t end, off64_t maxSkip, const ADTSHeader* like,
                  ADTSHeader* header) {
    for (off64_t pos = from; pos - from <= maxSkip && pos < end; ++pos) {
        ADTSHeader h, next;
        if (!HeaderAt(scan, pos, &h) || (like != nullptr && !h.sameStream(*like))) continue;
        const off64_t after = pos + h.frameLength;
        if (after == end || (HeaderAt(ahead, after, &next) && next.sameStream(h))) {
            *header = h;
            return pos;
        }
    }
    return -1;
}

}  // namespace

off64_t FindADTSFrame(const sp<DataSource>& source, off64_t from, off64_t end, off64_t maxSkip,
                      const ADTSHeader* like, ADTSHeader* header) {
    Window scan(source, end), ahead(source, end);
    return FindFrame(scan, ahead, from, end, maxSkip, like, header);
}

status_t ScanADTS(const sp<DataSource>& source, ADTSIndex* index) {
    off64_t end;
    if (source->getSize(&end) != OK || end < 0) end = INT64_MAX;
    ADTSHeader first;
    off64_t pos = FindADTSFrame(source, SkipID3v2Tags(source, 0), end, 0, nullptr, &first);
    if (pos < 0) return ERROR_MALFORMED;
    if (first.channelConfig == 0) {
        // The layout would be in a program config element inside the frames.
        setRefusalReason("AAC in ADTS without a channel configuration is not supported");
        return ERROR_UNSUPPORTED;
    }
    index->header = first;
    Window w(source, end), ahead(source, end);
    while (index->frames.size() < kMaxFrames) {
        ADTSHeader h;
        if (HeaderAt(w, pos, &h) && h.sameStream(first)) {
            if (h.frameLength > end - pos) {
                ALOGW("the last frame is cut short at %lld", (long long)end);
                break;
            }
            if (h.rawBlocks != 1) {
                // Their boundaries are only known by parsing the blocks.
                setRefusalReason("AAC in ADTS with %u raw data blocks per frame is not supported", h.rawBlocks);
                return ERROR_UNSUPPORTED;
            }
            index->frames.push_back((uint64_t(pos) << 13) | h.frameLength);
            const uint16_t payload = static_cast<uint16_t>(h.frameLength - h.headerBytes());
            index->payloadBytes += payload;
            index->maxPayload = std::max(index->maxPayload, payload);
            pos += h.frameLength;
            continue;
        }
        if (w.at(pos, ADTSHeader::kBytes) == nullptr) break;
        const off64_t next = FindFrame(w, ahead, pos + 1, end, kMaxResync, &first, &h);
        if (next < 0) {
            ALOGW("no frame follows at %lld: the stream ends there", (long long)pos);
            break;
        }
        ALOGW("skipped %lld damaged bytes at %lld", (long long)(next - pos), (long long)pos);
        pos = next;
    }
    if (index->frames.size() == kMaxFrames) ALOGW("indexed the first %zu frames only", kMaxFrames);
    return index->frames.empty() ? status_t(ERROR_MALFORMED) : status_t(OK);
}

}  // namespace android
