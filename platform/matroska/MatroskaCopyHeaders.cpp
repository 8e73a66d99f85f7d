// Builds the Chapters, Tags and Attachments elements for a copy of part of a Matroska segment, and
// rewrites Opus track entries for that copy. CopiedElements loads each element whose position the
// Segment recorded, each bounded by its own byte cap. Chapters then go through ShiftedChapters,
// tags through FilterTags, and attachments are copied unchanged. Each non-empty result is appended
// to one output buffer. EntryCodecId, WebmCodec and OpusEntry work on the raw TrackEntry payloads.
#define LOG_TAG "MatroskaCopyHeaders"
#include "matroska/MatroskaCopyHeaders.h"

#include <cstring>

#include <log/log.h>

#include "matroska/Ebml.h"
#include "matroska/MatroskaChapters.h"
#include "matroska/MatroskaIds.h"

namespace android {
namespace matroska {

namespace {

enum : uint32_t {
    kIdTag = 0x7373,
    kIdSimpleTag = 0x67C8,
    kIdTagName = 0x45A3,
};

// These caps limit the payload ReadElement will load: 16 MiB of tags and 256 MiB of attachments. A
// larger element makes CopiedElements fail.
constexpr uint64_t kMaxTagsBytes = 16 << 20;
// Tables of contents take kilobytes; more is not one.
constexpr uint64_t kMaxChaptersBytes = 1 << 20;
constexpr uint64_t kMaxAttachmentsBytes = 256 << 20;
constexpr uint64_t kOpusSeekPreRollNs = 80000000;

// Names of tags that describe the whole source: its length, size and rate.
bool CountsSource(const std::string& name) {
    static const char* const kNames[] = {"DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "BPS"};
    for (const char* n : kNames) {
        if (name == n) return true;
    }
    // rfind starting at position 0 can only match at the start, so this is a prefix test: any name
    // beginning with _STATISTICS_ counts.
    return name.rfind("_STATISTICS_", 0) == 0;
}

void Append(Bytes* out, uint32_t id, const ByteReader& payload) {
    PutBinary(out, id, payload.current(), payload.remaining());
}

// Each Tag keeps its other children, such as targets, and loses the SimpleTags that CountsSource
// names. A Tag with no SimpleTag left is dropped, so one holding only targets goes too. Anything
// at this level that is not a Tag is left out.
Bytes FilterTags(const ByteReader& tags) {
    Bytes out;
    ElementIterator it(tags);
    while (it.next()) {
        if (it.id() != kIdTag) continue;
        Bytes tag;
        bool any = false;
        ElementIterator child(it.payload());
        while (child.next()) {
            if (child.id() == kIdSimpleTag) {
                std::string name;
                ElementIterator simple(child.payload());
                while (simple.next()) {
                    if (simple.id() == kIdTagName) name = ReadString(simple.payload());
                }
                // The last TagName read decides, and the skip comes before `any` is set.
                if (CountsSource(name)) continue;
                any = true;
            }
            Append(&tag, child.id(), child.payload());
        }
        if (any) PutMaster(&out, kIdTag, tag);
    }
    return out;
}

// The element is refused when the header at `at` is not `id`, has an unknown size, exceeds
// `limit`, or would run past the segment's end.
bool ReadElement(const sp<DataSource>& source, const Segment& segment, off64_t at, uint32_t id, uint64_t limit,
                 Bytes* payload) {
    ElementHeader h;
    if (!ReadElementHeaderAt(source, at, &h) || h.id != id || h.unknownSize() || h.size > limit ||
        h.size > uint64_t(segment.end - at - h.headerSize)) {
        ALOGW("element 0x%x at %lld cannot be copied", id, (long long)at);
        return false;
    }
    payload->resize(size_t(h.size));
    return source->readExactly(at + h.headerSize, payload->data(), payload->size());
}

}  // namespace

// Returns the first CodecID found at the top level of the entry, or an empty string when there is
// none.
std::string EntryCodecId(const Bytes& entry) {
    ElementIterator it(ByteReader(entry.data(), entry.size()));
    while (it.next()) {
        if (it.id() == kIdCodecId) return ReadString(it.payload());
    }
    return "";
}

bool WebmCodec(const std::string& codecId) {
    return codecId == "V_VP8" || codecId == "V_VP9" || codecId == "V_AV1" || codecId == "A_OPUS" ||
           codecId == "A_VORBIS";
}

Bytes OpusEntry(const Bytes& entry, uint32_t delaySamples) {
    Bytes out;
    ElementIterator it(ByteReader(entry.data(), entry.size()));
    while (it.next()) {
        // Old values are dropped here and appended afresh at the end, so the entry holds exactly
        // one of each.
        if (it.id() == kIdCodecDelay || it.id() == kIdSeekPreRoll) continue;
        // A CodecPrivate of 12 bytes or more is treated as an OpusHead, and its pre-skip
        // (little-endian at bytes 10 and 11) is replaced. A shorter one is copied unchanged.
        if (it.id() == kIdCodecPrivate && it.payload().remaining() >= 12) {
            Bytes head(it.payload().current(), it.payload().current() + it.payload().remaining());
            head[10] = uint8_t(delaySamples);
            head[11] = uint8_t(delaySamples >> 8);
            PutBinary(&out, kIdCodecPrivate, head.data(), head.size());
            continue;
        }
        Append(&out, it.id(), it.payload());
    }
    // Converts 48 kHz samples to nanoseconds, rounded to nearest by adding half the divisor. For
    // example, 312 samples give (312e9 + 24000) / 48000 = 6,500,000 ns.
    PutUnsigned(&out, kIdCodecDelay, (uint64_t(delaySamples) * 1000000000 + 24000) / 48000);
    PutUnsigned(&out, kIdSeekPreRoll, kOpusSeekPreRollNs);
    return out;
}

// Returns false at the first element that cannot be read, and out may already hold the elements
// appended before it. One payload buffer is reused for all three reads.
bool CopiedElements(const sp<DataSource>& source, const Segment& segment, bool webm, int64_t fromNs, int64_t toNs,
                    Bytes* out) {
    Bytes payload;
    if (segment.chapters >= 0) {
        if (!ReadElement(source, segment, segment.chapters, kIdChapters, kMaxChaptersBytes, &payload)) return false;
        const Bytes kept = ShiftedChapters(ByteReader(payload.data(), payload.size()), fromNs, toNs);
        if (!kept.empty()) PutMaster(out, kIdChapters, kept);
    }
    if (segment.tags >= 0) {
        if (!ReadElement(source, segment, segment.tags, kIdTags, kMaxTagsBytes, &payload)) return false;
        const Bytes kept = FilterTags(ByteReader(payload.data(), payload.size()));
        if (!kept.empty()) PutMaster(out, kIdTags, kept);
    }
    // WebM has no attachments.
    if (segment.attachments >= 0 && !webm) {
        if (!ReadElement(source, segment, segment.attachments, kIdAttachments, kMaxAttachmentsBytes, &payload)) {
            return false;
        }
        PutMaster(out, kIdAttachments, payload);
    }
    return true;
}

}  // namespace matroska
}  // namespace android
