// Turns an AIFF or AIFF-C header into the WAVInfo the WAVE reader plays from. ParseAIFFHeader
// walks the chunks after the 12-byte FORM header and keeps the first COMM and the first SSND it
// meets. ParseComm reads and range-checks COMM, decoding its 80-bit rate with ExtendedToRate.
// DescribeSamples then maps the bit depth and compression type onto a PcmStorage and fills the
// layout fields. The frame count ends up as the smaller of what COMM declares and what SSND holds.
#define LOG_TAG "AIFFExtractor"
#include "aiff/AIFFHeader.h"

#include <cstring>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ByteReader.h>

namespace android {

namespace {

// A hostile file of tiny chunks must not keep the walk busy for long.
constexpr int kMaxChunks = 4096;
constexpr uint32_t kMaxChannels = 32;
constexpr uint32_t kMaxSampleRate = 1000000;

// The fields of a COMM chunk as read.
struct Comm {
    uint16_t channels = 0;
    uint32_t frames = 0;
    uint16_t bits = 0;
    uint32_t rate = 0;
    // Plain AIFF has no compression field, so the default makes its samples read as big-endian
    // integers.
    char compression[5] = "NONE";
};

// COMM holds channels (2 bytes), frames (4), bits (2) and rate (10), then a 4-byte compression
// type in AIFF-C. That is 18 or 22 bytes at least, and the rest is not read. Bits are not checked
// here, only in DescribeSamples for integer coding.
status_t ParseComm(const uint8_t* data, size_t size, bool aifc, Comm* comm) {
    ByteReader r(data, size);
    uint8_t rate[10];
    if (!r.be16(&comm->channels) || !r.be32(&comm->frames) || !r.be16(&comm->bits) || !r.read(rate, 10) ||
        (aifc && !r.read(comm->compression, 4))) {
        ALOGW("COMM chunk of %zu bytes is too short", size);
        return ERROR_MALFORMED;
    }
    comm->rate = ExtendedToRate(rate);
    // Refuses 0 or more than 32 channels, and a rate that is 0 (unusable or undecodable) or above
    // 1 MHz.
    if (comm->channels == 0 || comm->channels > kMaxChannels || comm->rate == 0 || comm->rate > kMaxSampleRate) {
        ALOGW("unsupported layout: %u channels of %u bits at %u Hz", comm->channels, comm->bits, comm->rate);
        setRefusalReason("AIFF with %u channels of %u bits at %u Hz is not supported", comm->channels, comm->bits,
                         comm->rate);
        return ERROR_UNSUPPORTED;
    }
    return OK;
}

// Matches four bytes against two spellings, since the registered types differ in case.
bool Is(const char* compression, const char* a, const char* b) {
    return memcmp(compression, a, 4) == 0 || memcmp(compression, b, 4) == 0;
}

// The storage of the sample data (AIFF-C's compression types as Apple's
// Sound Manager registered them).
status_t DescribeSamples(const Comm& comm, WAVInfo* info) {
    const char* c = comm.compression;
    PcmStorage& s = info->storage;
    // Samples of fewer bits sit left-justified in whole bytes (AIFF 1.3,
    // "Sample Points"): read as the whole bytes they fill.
    s.bytes = static_cast<uint8_t>((comm.bits + 7) / 8);
    info->encoding = kWAVFormatPcm;
    // For example, 12-bit samples fill 2 bytes and 24-bit samples 3. Float and G.711 set their own
    // byte counts below, whatever COMM's bits say.
    const bool integer = Is(c, "NONE", "twos") || Is(c, "sowt", "sowt");
    if (integer && (comm.bits == 0 || comm.bits > 32)) {
        ALOGW("unsupported sample size %u", comm.bits);
        setRefusalReason("AIFF samples of %u bits are not supported", comm.bits);
        return ERROR_UNSUPPORTED;
    }
    if (Is(c, "NONE", "twos")) {
        // Single-byte AIFF samples are signed.
        s.kind = s.bytes == 1 ? PcmStorage::Kind::kSigned8 : PcmStorage::Kind::kBigEndian;
    } else if (Is(c, "sowt", "sowt")) {
        // The sample order is already little-endian, which is how samples are handed out.
        s.kind = s.bytes == 1 ? PcmStorage::Kind::kSigned8 : PcmStorage::Kind::kAsHandedOut;
    } else if (Is(c, "fl32", "FL32")) {
        info->encoding = kWAVFormatFloat;
        s.bytes = 4;
        s.kind = PcmStorage::Kind::kBigEndian;
    } else if (Is(c, "fl64", "FL64")) {
        info->encoding = kWAVFormatFloat;
        s.bytes = 8;
        s.kind = PcmStorage::Kind::kFloat64BigEndian;
    } else if (Is(c, "alaw", "ALAW") || Is(c, "ulaw", "ULAW")) {
        const bool aLaw = Is(c, "alaw", "ALAW");
        info->encoding = aLaw ? kWAVFormatALaw : kWAVFormatMuLaw;
        s.bytes = 1;
        s.kind = aLaw ? PcmStorage::Kind::kALaw : PcmStorage::Kind::kMuLaw;
    } else {
        char name[5];
        // Bytes outside printable ASCII become '?', so the log line and the refusal reason stay
        // text.
        for (int i = 0; i < 4; ++i) name[i] = (c[i] >= 0x20 && c[i] < 0x7F) ? c[i] : '?';
        name[4] = 0;
        ALOGW("unsupported compression '%s'", name);
        setRefusalReason("AIFF-C compression '%s' is not supported", name);
        return ERROR_UNSUPPORTED;
    }
    info->channels = comm.channels;
    info->sampleRate = comm.rate;
    // For example, 2 channels of 24-bit samples give 6-byte frames.
    info->frameSize = uint32_t(comm.channels) * s.bytes;
    // The size is what is handed out, not the file's sample size.
    info->bitsPerSample = static_cast<uint16_t>(s.outputBytes() * 8);
    return OK;
}

}  // namespace

// For 44,100 Hz the bytes start 0x40 0x0E 0xAC 0x44 and the rest are zero. The exponent is 16398,
// so the shift is 48, mantissa >> 47 is 88,200, and (88,200 + 1) / 2 is 44,100.
uint32_t ExtendedToRate(const uint8_t b[10]) {
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | b[i];
    // Negative numbers and zero yield no rate.
    if ((b[0] & 0x80) != 0 || mantissa == 0) return 0;
    // value = mantissa * 2^(exponent - 16383 - 63)
    const int shift = 16383 + 63 - exponent;
    // A shift of 0 or less means a value of 2^63 or more. A shift above 64 rounds to 0.
    if (shift <= 0 || shift > 64) return 0;
    // Shifting one bit less keeps the half bit, so the next line rounds to nearest: 22,050.5 gives
    // 44,101 and then 22,051.
    const uint64_t twice = mantissa >> (shift - 1);
    const uint64_t rate = (twice + 1) / 2;
    return rate > UINT32_MAX ? 0 : static_cast<uint32_t>(rate);
}

status_t ParseAIFFHeader(const sp<DataSource>& source, WAVInfo* info) {
    uint8_t head[12];
    if (!source->readExactly(0, head, sizeof(head)) || memcmp(head, "FORM", 4) != 0) return ERROR_MALFORMED;
    const bool aifc = memcmp(head + 8, "AIFC", 4) == 0;
    if (!aifc && memcmp(head + 8, "AIFF", 4) != 0) return ERROR_MALFORMED;
    off64_t fileSize;
    // With no known size, the walk ends when a read fails instead.
    if (source->getSize(&fileSize) != OK || fileSize < 0) fileSize = INT64_MAX;

    Comm comm;
    bool haveComm = false, haveData = false;
    off64_t dataOffset = 0;
    uint64_t dataSize = 0;
    off64_t offset = sizeof(head);
    // Each chunk header needs 8 bytes, and kMaxChunks caps the walk.
    for (int chunks = 0; chunks < kMaxChunks && fileSize - offset >= 8; ++chunks) {
        uint8_t chunk[8];
        if (!source->readExactly(offset, chunk, sizeof(chunk))) break;
        // Held in 64 bits, so payload + size + pad cannot overflow below.
        const uint64_t size = (uint32_t(chunk[4]) << 24) | (chunk[5] << 16) | (chunk[6] << 8) | chunk[7];
        const off64_t payload = offset + 8;
        // These are the bytes after the chunk header, up to the end of the file.
        const uint64_t available = static_cast<uint64_t>(fileSize - payload);
        if (memcmp(chunk, "COMM", 4) == 0 && !haveComm) {
            uint8_t body[64];
            // Only up to 64 bytes of COMM are read, enough for the 22 ParseComm uses.
            const size_t n = size < sizeof(body) ? static_cast<size_t>(size) : sizeof(body);
            // COMM must lie wholly in the file.
            if (available < n || !source->readExactly(payload, body, n)) return ERROR_MALFORMED;
            const status_t err = ParseComm(body, n, aifc, &comm);
            if (err != OK) return err;
            haveComm = true;
        } else if (memcmp(chunk, "SSND", 4) == 0 && !haveData) {
            uint8_t ssnd[8];
            // SSND starts with a 4-byte offset and a 4-byte block size before the samples. Only
            // the offset is used.
            if (size < 8 || available < 8 || !source->readExactly(payload, ssnd, 8)) return ERROR_MALFORMED;
            const uint32_t skip = (uint32_t(ssnd[0]) << 24) | (ssnd[1] << 16) | (ssnd[2] << 8) | ssnd[3];
            // A size of 0 is left by writers that could not go back to fill it in.
            const uint64_t declared = size == 0 ? available : size;
            // For example, a size of 1,000,008 with offset 0 gives 1,000,000 data bytes at payload
            // + 8.
            if (uint64_t(skip) + 8 > declared) {
                ALOGW("SSND offset %u past its chunk of %llu bytes", skip, (unsigned long long)declared);
                return ERROR_MALFORMED;
            }
            haveData = true;
            dataOffset = payload + 8 + skip;
            dataSize = declared - 8 - skip;
            // The chunk runs past the end of the file, so the samples are clamped to what is
            // there. Nothing can follow, so the walk ends.
            if (declared > available) {
                ALOGW("SSND chunk of %llu bytes clamped to the %llu in the file", (unsigned long long)declared,
                      (unsigned long long)available);
                dataSize = available > uint64_t(skip) + 8 ? available - 8 - skip : 0;
                break;
            }
        }
        // A chunk that runs past the end stops the walk. COMM and SSND found so far still stand.
        if (size > available) break;
        // Chunks are padded to an even size (AIFF 1.3, "Chunks").
        const uint64_t next = static_cast<uint64_t>(payload) + size + (size & 1);
        if (next > static_cast<uint64_t>(fileSize)) break;
        offset = static_cast<off64_t>(next);
    }
    if (!haveComm || !haveData) {
        ALOGW("no %s chunk", haveComm ? "SSND" : "COMM");
        return ERROR_MALFORMED;
    }
    const status_t err = DescribeSamples(comm, info);
    if (err != OK) return err;
    info->dataOffset = dataOffset;
    // COMM counts the frames (0 where a writer could not go back to fill it
    // in); SSND may hold fewer when the file was cut short.
    const uint64_t stored = dataSize / info->frameSize;
    // For example, 600,000 bytes of 16-bit stereo hold 150,000 frames. COMM's 100,000 is taken,
    // while a COMM of 0 gives 150,000. frameSize is at least 1, since channels and bytes are both
    // at least 1 by here.
    info->frameCount = comm.frames != 0 && comm.frames < stored ? comm.frames : stored;
    return OK;
}

}  // namespace android
