// Rewrites FLAC frames so that their coded frame or sample number follows the output order, and
// builds the stream header that goes ahead of them. The constructor cuts "csd-0" to the marker and
// STREAMINFO, appends the whole user blocks from "flac-user-blocks", adds an empty VORBIS_COMMENT
// when none is present, resets the last-block flags and keeps the result. getCSDBuffer hands out
// copies of that header. convert and convertAtSample first locate the header fields with
// getFrameHeaderInfo; rewrite then copies the frame with a newly coded number, a new CRC-8 and an
// adjusted CRC-16. convert's counter persists across calls and advances only when a rewrite
// succeeds.
#define LOG_TAG "QNMediaFlacFrameConverter"

#include "QNMediaFlacFrameConverter.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <log/log.h>
#include <media/stagefright/FLACCrc.h>

namespace android {
namespace qnmediaeditor {

namespace {

// 42 = 4 marker bytes + 4 block-header bytes + the 34-byte STREAMINFO body; every block scan
// starts at this offset.
constexpr size_t kStreamInfoHeaderSize = 42;  // "fLaC" + block header + STREAMINFO body
// The longest coded number is a lead byte plus six continuation bytes, the 36-bit form; this is
// also the size of rewrite's code buffer.
constexpr uint32_t kMaxCodeSize = 7;

// VORBIS_COMMENT, last block: 40 bytes of vendor string and no comments.
const uint8_t kVorbisCommentBlock[44] = {
    0x84, 0x00, 0x00, 0x28, 0x20, 0x00, 0x00, 0x00,
    'r', 'e', 'f', 'e', 'r', 'e', 'n', 'c', 'e', ' ', 'l', 'i', 'b', 'F', 'L', 'A', 'C', ' ',
    '1', '.', '3', '.', '2', ' ', '2', '0', '1', '7', '0', '1', '0', '1',
    0x00, 0x00, 0x00, 0x00,
};

// Continuation bytes of a coded number carry 6 bits each, under a 10xxxxxx prefix.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Metadata blocks after "fLaC" and STREAMINFO: (offset, type) of each.
std::vector<std::pair<size_t, uint8_t>> blocksOf(const std::vector<uint8_t>& header) {
    std::vector<std::pair<size_t, uint8_t>> out;
    // Each block header is one flag/type byte followed by a 24-bit big-endian body length. For
    // example, a header at 42 with length bytes 00 00 28 puts the next header at 42 + 4 + 40 = 86.
    // A tail shorter than 4 bytes ends the scan.
    for (size_t at = kStreamInfoHeaderSize; at + 4 <= header.size();) {
        // The 0x7F mask drops the last-block flag and keeps the block type.
        out.push_back({at, uint8_t(header[at] & 0x7F)});
        at += 4 + ((size_t(header[at + 1]) << 16) | (size_t(header[at + 2]) << 8) | header[at + 3]);
    }
    return out;
}

bool hasVorbisComment(const std::vector<uint8_t>& header) {
    for (const auto& b : blocksOf(header)) {
        // Type 4 is VORBIS_COMMENT in FLAC's metadata block numbering.
        if (b.second == 4) return true;
    }
    return false;
}

void markLastBlock(std::vector<uint8_t>* header) {
    const auto blocks = blocksOf(*header);
    // Only the final listed block gets the flag; the constructor clears it on every other block
    // first, so exactly one block ends up flagged.
    if (!blocks.empty()) (*header)[blocks.back().first] |= 0x80;
}

// Whole blocks only: one that runs past the end is left out.
void appendUserBlocks(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    for (size_t at = 0; at + 4 <= size;) {
        const size_t length = (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) | data[at + 3];
        // The length is compared against the room left rather than testing at + 4 + length > size,
        // so a huge length cannot wrap the sum. The loop test at + 4 <= size keeps the subtraction
        // from going negative.
        if (length > size - at - 4) break;
        out->insert(out->end(), data + at, data + at + 4 + length);
        // The copied block's first byte sits 4 + length bytes back from the new end. Clearing its
        // flag leaves the final choice of last block to markLastBlock.
        out->at(out->size() - 4 - length) &= 0x7F;
        at += 4 + length;
    }
}

}  // namespace

QNMediaFlacFrameConverter::QNMediaFlacFrameConverter(sp<AMessage>& format)
    : mFrameNumber(0), mCSDBuffer(nullptr) {
    ALOGV("QNMediaFlacFrameConverter");
    // On every early return mCSDBuffer stays null, and getCSDBuffer then fails.
    if (format == nullptr) return;
    sp<ABuffer> csd;
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr) return;
    ALOGV("csd size = %d", static_cast<int>(csd->size()));
    if (csd->size() < kStreamInfoHeaderSize) {
        // Without a whole STREAMINFO there is no header to build.
        ALOGE("csd size error %zu", csd->size());
        return;
    }
    // This changes the caller's buffer itself: afterwards it too covers only the marker and
    // STREAMINFO.
    csd->setRange(csd->offset(), kStreamInfoHeaderSize);

    // The source's tags and pictures follow STREAMINFO; without tags of its
    // own the stream gets an empty VORBIS_COMMENT, which a FLAC stream wants.
    std::vector<uint8_t> blocks(csd->data(), csd->data() + kStreamInfoHeaderSize);
    sp<ABuffer> user;
    if (format->findBuffer("flac-user-blocks", &user) && user != nullptr) {
        appendUserBlocks(user->data(), user->size(), &blocks);
    }
    // The size test covers the case with no user blocks; otherwise the block list is searched for
    // type 4.
    if (blocks.size() == kStreamInfoHeaderSize || !hasVorbisComment(blocks)) {
        // The comment block is inserted directly after STREAMINFO, ahead of any user blocks.
        blocks.insert(blocks.begin() + kStreamInfoHeaderSize, kVorbisCommentBlock,
                      kVorbisCommentBlock + sizeof(kVorbisCommentBlock));
        // This clears the table's own last-block flag; markLastBlock sets it again if nothing
        // follows the comment block.
        blocks[kStreamInfoHeaderSize] &= 0x7F;
    }
    // Byte 4 starts STREAMINFO's block header; writing 0 keeps type 0 and drops the flag, since at
    // least one block now follows.
    blocks[4] = 0;  // STREAMINFO is no longer the last block
    markLastBlock(&blocks);
    sp<ABuffer> header = ABuffer::CreateAsCopy(blocks.data(), blocks.size());
    if (header == nullptr || header->base() == nullptr) return;
    mCSDBuffer = header;
}

QNMediaFlacFrameConverter::~QNMediaFlacFrameConverter() {
    ALOGV("~QNMediaFlacFrameConverter");
    mCSDBuffer.clear();
}

bool QNMediaFlacFrameConverter::getCSDBuffer(sp<ABuffer>* buffer, int64_t timeUs) {
    if (mCSDBuffer == nullptr) {
        ALOGE("mCSDBuffer == NULL");
        return false;
    }
    // Each call returns a fresh copy, so the caller may change its range and meta without touching
    // the kept header.
    sp<ABuffer> copy = ABuffer::CreateAsCopy(mCSDBuffer->data(), mCSDBuffer->size());
    if (copy == nullptr) {
        ALOGE("buffer == NULL");
        return false;
    }
    copy->setRange(0, mCSDBuffer->size());
    // Earlier meta entries of the copy are dropped, so it carries only the given time and the
    // "AM-flacCSD" tag.
    copy->meta()->clear();
    copy->meta()->setInt64("timeUs", timeUs);
    copy->meta()->setInt32("AM-flacCSD", 1);
    if (buffer != nullptr) *buffer = copy;
    return true;
}

bool QNMediaFlacFrameConverter::convert(sp<ABuffer>& inBuffer, sp<ABuffer>* outBuf) {
    if (inBuffer == nullptr || outBuf == nullptr) {
        ALOGD("convert: null buffer");
        return false;
    }
    ConvertInfo info{};
    // A frame that fails parsing is not counted, because mFrameNumber only moves in
    // setFrameHeaderInfo after a successful rewrite.
    if (!getFrameHeaderInfo(inBuffer, info)) return false;
    return setFrameHeaderInfo(inBuffer, outBuf, info);
}

bool QNMediaFlacFrameConverter::getFrameHeaderInfo(sp<ABuffer>& inBuffer, ConvertInfo& info) {
    // Gives the extra header bytes after the coded number by block-size code (the high nibble of
    // byte 2): codes 6 and 7 add 1 and 2 bytes, and all other codes add none.
    static const uint32_t kBlockSizeTrailer[16] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    // Gives the extra bytes for sample-rate codes 12, 13 and 14 (the low nibble of byte 2): 1, 2
    // and 2; other rate codes add none.
    static const uint32_t kSampleRateTrailer[3] = {1, 2, 2};

    const size_t inSize = inBuffer->size();
    // At least 8 bytes are needed: 4 fixed header bytes, a one-byte coded number, a CRC-8 and a
    // two-byte CRC-16.
    if (inSize <= 7) {
        ALOGE("input buffer size error %zu", inSize);
        return false;
    }
    const unsigned char* p = inBuffer->data();
    // Bit 0 of byte 1 is the blocking-strategy bit; when it is set, the coded number may use the
    // 36-bit form.
    const unsigned char blocking = p[1] & 0x01;
    const unsigned char b2 = p[2];

    uint64_t number = 0;
    uint32_t codeSize = 0;
    // The coded number must lie inside the frame, whatever its lead byte claims.
    const uint32_t avail = inSize - 4 > kMaxCodeSize ? kMaxCodeSize : static_cast<uint32_t>(inSize - 4);
    // For example, a 9-byte frame gives avail = min(7, 5) = 5, so a lead byte announcing five or
    // six continuation bytes is refused.
    if (!readUTF8UCS2(p + 4, avail, &number, &codeSize, blocking)) {
        ALOGE("readUTF8UCS2 failed");
        return false;
    }
    const uint32_t rateCode = b2 & 0x0F;
    // For example, byte 2 = 0x7C gives block-size code 7 (2 bytes) and rate code 12 (1 byte), so
    // extra = 3.
    const uint32_t extra =
        kBlockSizeTrailer[b2 >> 4] + (rateCode >= 12 && rateCode <= 14 ? kSampleRateTrailer[rateCode - 12] : 0);

    // With a one-byte number and extra = 3, the CRC-8 sits at 4 + 1 + 3 = 8.
    const uint32_t crc8Pos = 4 + codeSize + extra;
    const uint64_t crc16Pos = inSize - 2;
    // The CRC-8 byte must lie before the two trailing CRC-16 bytes, or the header would overlap
    // them.
    if (crc8Pos + 1 > crc16Pos) {
        ALOGE("size error");
        return false;
    }
    info.utf8Pos = 4;
    info.utf8Size = codeSize;
    info.extraSize = extra;
    info.crc8Pos = crc8Pos;
    info.crc16Pos = static_cast<uint32_t>(crc16Pos);
    info.variableBlockSize = blocking;
    return true;
}

bool QNMediaFlacFrameConverter::convertAtSample(sp<ABuffer>& inBuffer, uint64_t firstSample, sp<ABuffer>* outBuf) {
    if (inBuffer == nullptr || outBuf == nullptr) return false;
    ConvertInfo info{};
    // Numbers the frame by the given first sample and always sets the variable-blocksize bit;
    // mFrameNumber is neither used nor advanced.
    return getFrameHeaderInfo(inBuffer, info) && rewrite(inBuffer, outBuf, info, firstSample, true);
}

bool QNMediaFlacFrameConverter::setFrameHeaderInfo(sp<ABuffer>& inBuffer, sp<ABuffer>* outBuf, ConvertInfo& info) {
    // Every frame gets the counter as its number. A frame already in variable-blocksize mode keeps
    // that mode; the others stay fixed.
    if (!rewrite(inBuffer, outBuf, info, mFrameNumber, info.variableBlockSize != 0)) return false;
    ++mFrameNumber;
    return true;
}

bool QNMediaFlacFrameConverter::rewrite(sp<ABuffer>& inBuffer, sp<ABuffer>* outBuf, const ConvertInfo& info,
                                        uint64_t number, bool bySample) {
    unsigned char code[kMaxCodeSize];
    uint32_t newSize = 0;
    // Encoding happens first, so a number of 2^31 or more without bySample fails before any buffer
    // is made.
    if (!makeUTF8UCS2(number, code, &newSize, bySample)) return false;

    const size_t inSize = inBuffer->size();
    // A ConvertInfo that does not describe this buffer must not lead the copies astray.
    if (inSize > UINT32_MAX - kMaxCodeSize || info.utf8Pos != 4 || info.utf8Size > kMaxCodeSize ||
        info.extraSize > 4 || info.crc8Pos != info.utf8Pos + info.utf8Size + info.extraSize ||
        static_cast<uint64_t>(info.crc8Pos) + 3 > inSize) {
        ALOGE("size error");
        return false;
    }
    // For example, frame number 300 coded as C4 AC and renumbered to 5 (one byte, 05) makes the
    // output one byte shorter than the input; the checks above keep this within uint32_t.
    const uint32_t outDataSize = static_cast<uint32_t>(inSize - info.utf8Size + newSize);
    // With nothrow new, an allocation failure yields null and is reported as false instead of
    // throwing.
    sp<ABuffer> out = new (std::nothrow) ABuffer(outDataSize);
    if (out == nullptr || out->base() == nullptr) {
        ALOGE("outBuf == NULL");
        return false;
    }
    int64_t timeUs = 0;
    // The output carries timeUs over from the input's meta, so an input without it is refused.
    if (!inBuffer->meta()->findInt64("timeUs", &timeUs)) {
        ALOGE("input buffer without timeUs");
        return false;
    }

    const unsigned char* in = inBuffer->data();
    unsigned char* dst = out->data();
    uint32_t outPos = 0;
    memcpy(dst, in, info.utf8Pos);
    // Bit 0 of byte 1 is set or cleared to match the numbering just coded, so a reader decodes the
    // number in the right mode.
    dst[1] = static_cast<unsigned char>(bySample ? (dst[1] | 0x01) : (dst[1] & ~0x01));
    outPos += info.utf8Pos;
    memcpy(dst + outPos, code, newSize);
    outPos += newSize;
    if (info.extraSize > 0) {
        memcpy(dst + outPos, in + info.utf8Pos + info.utf8Size, info.extraSize);
        outPos += info.extraSize;
    }
    // The CRC-8 covers every new header byte before it, including the rewritten number and the
    // extra bytes.
    dst[outPos] = crc8(dst, outPos);
    ++outPos;
    const uint32_t headerSize = outPos;
    // The body runs from just after the old CRC-8 to just before the old CRC-16, and is copied
    // unchanged.
    const uint32_t bodySize = static_cast<uint32_t>(inSize - 2 - (info.crc8Pos + 1));
    memcpy(dst + outPos, in + info.crc8Pos + 1, bodySize);
    outPos += bodySize;
    // From the stored CRC rather than over the body again: a frame that
    // arrived damaged stays detectably damaged.
    const uint16_t stored = static_cast<uint16_t>(in[inSize - 2] << 8 | in[inSize - 1]);
    // Both header ranges include their CRC-8 byte, so the difference covers the whole change from
    // the old header to the new one.
    const uint16_t headers = FLACCrc16(in, info.crc8Pos + 1) ^ FLACCrc16(dst, headerSize);
    // FLACCrc16Shift carries that header difference across the bodySize body bytes before it is
    // folded into the stored CRC.
    const uint16_t frameCrc = stored ^ FLACCrc16Shift(headers, bodySize);
    dst[outPos++] = static_cast<unsigned char>(frameCrc >> 8);
    dst[outPos++] = static_cast<unsigned char>(frameCrc & 0xFF);
    // A mismatch means the copied pieces did not fill exactly the size allocated; the frame is
    // then dropped.
    if (outPos != outDataSize) {
        ALOGE("outPos = %u, outDataSize = %u", outPos, outDataSize);
        return false;
    }

    out->setRange(0, outDataSize);
    // No other meta of the input is carried over.
    out->meta()->clear();
    out->meta()->setInt64("timeUs", timeUs);
    *outBuf = out;
    return true;
}

bool QNMediaFlacFrameConverter::readUTF8UCS2(unsigned char* data, uint64_t* value, uint32_t* size,
                                             unsigned char allow36Bits) {
    // Assumes kMaxCodeSize readable bytes starting at data.
    return readUTF8UCS2(data, kMaxCodeSize, value, size, allow36Bits);
}

bool QNMediaFlacFrameConverter::readUTF8UCS2(const unsigned char* data, uint32_t avail, uint64_t* value,
                                             uint32_t* size, unsigned char allow36Bits) {
    if (avail == 0) {
        ALOGE(" readUTF8UCS2 beyond the frame");
        *value = ~0ULL;
        return false;
    }
    // A lead byte of the form 0xxxxxxx is a whole one-byte number; for example, 0x05 gives 5.
    const unsigned char b = data[0];
    if ((b & 0x80) == 0) {
        *size = 1;
        *value = b;
        return true;
    }
    // Bit 7 is set, so n follows from the highest clear bit among bits 5..1.
    uint32_t n;
    uint64_t v;
    // For example, lead 0xC4 has bit 5 clear, so n = 1 and the starting value is 4.
    if ((b & 0x20) == 0) {
        n = 1; v = b & 0x1F;
    } else if ((b & 0x10) == 0) {
        n = 2; v = b & 0x0F;
    } else if ((b & 0x08) == 0) {
        n = 3; v = b & 0x07;
    } else if ((b & 0x04) == 0) {
        n = 4; v = b & 0x03;
    } else if ((b & 0x02) == 0) {
        n = 5; v = b & 0x01;
    } else if ((b & 0x01) == 0 && allow36Bits) {
        n = 6; v = 0;
    } else {
        ALOGE(" readUTF8UCS2 over %s bit", allow36Bits ? "36" : "31");
        *value = ~0ULL;
        return false;
    }
    *size = n + 1;
    // *size is set before the continuation bytes are checked, so it holds n + 1 even when reading
    // then fails.
    for (uint32_t i = 1; i <= n; ++i) {
        // Index i must stay below avail, so with avail = 5 at most four continuation bytes can be
        // read.
        if (i >= avail) {
            ALOGE(" readUTF8UCS2 beyond the frame");
            *value = ~0ULL;
            return false;
        }
        const unsigned char c = data[i];
        if (!isContinuation(c)) {
            ALOGE(" readUTF8UCS2 not 10xxxxxx");
            *value = ~0ULL;
            return false;
        }
        // For example, with 0xC4 0xAC the value becomes (4 << 6) | 0x2C = 300, and *size is 2.
        v = (v << 6) | (c & 0x3F);
    }
    *value = v;
    return true;
}

bool QNMediaFlacFrameConverter::makeUTF8UCS2(uint64_t value, unsigned char* out, uint32_t* size,
                                             unsigned char allow36Bits) {
    uint32_t n;            // continuation bytes
    unsigned char lead;
    // Picks the shortest form; each continuation byte adds 6 bits, so the bounds are 7, 11, 16,
    // 21, 26 and 31 bits.
    if (value <= 0x7F) {
        out[0] = static_cast<unsigned char>(value);
        *size = 1;
        return true;
    } else if (value < (1ULL << 11)) {
        // For example, 300 < 2^11, so lead = 0xC0 | (300 >> 6) = 0xC4, followed by one
        // continuation byte 0x80 | 0x2C = 0xAC.
        n = 1; lead = static_cast<unsigned char>(0xC0 | (value >> 6));
    } else if (value < (1ULL << 16)) {
        n = 2; lead = static_cast<unsigned char>(0xE0 | (value >> 12));
    } else if (value < (1ULL << 21)) {
        n = 3; lead = static_cast<unsigned char>(0xF0 | (value >> 18));
    } else if (value < (1ULL << 26)) {
        n = 4; lead = static_cast<unsigned char>(0xF8 | (value >> 24));
    } else if (value < (1ULL << 31)) {
        n = 5; lead = static_cast<unsigned char>(0xFC | (value >> 30));
    } else if (allow36Bits) {
        // The 36-bit form carries no value bits in the lead byte; its six continuation bytes hold
        // 36 bits.
        n = 6; lead = 0xFE;
    } else {
        // Without allow36Bits, values of 2^31 and above cannot be coded, and out is left
        // untouched.
        return false;
    }
    out[0] = lead;
    for (uint32_t i = 0; i < n; ++i) {
        // The most significant 6-bit group is written first.
        const uint32_t shift = 6 * (n - 1 - i);
        out[1 + i] = static_cast<unsigned char>(0x80 | ((value >> shift) & 0x3F));
    }
    *size = n + 1;
    return true;
}

uint8_t QNMediaFlacFrameConverter::crc8(const unsigned char* data, uint32_t size) { return FLACCrc8(data, size); }

uint16_t QNMediaFlacFrameConverter::crc16(const unsigned char* data, uint32_t size) { return FLACCrc16(data, size); }

uint16_t QNMediaFlacFrameConverter::crc16Sliced(const unsigned char* data, uint32_t size) {
    return FLACCrc16(data, size);
}

}  // namespace qnmediaeditor
}  // namespace android
