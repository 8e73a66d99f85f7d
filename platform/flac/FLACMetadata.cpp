// Walks a FLAC stream's metadata blocks from a DataSource. It skips leading ID3v2 tags, checks the
// "fLaC" marker, and requires and validates STREAMINFO as the first block. It takes recognised
// APPLICATION device items and copies VORBIS_COMMENT and PICTURE blocks verbatim into userBlocks.
// Each block's length is checked against the file size before its body is read. The walk ends at
// the block flagged last, then records where the frames begin.
#define LOG_TAG "FLACExtractor"
#include "flac/FLACMetadata.h"

#include <cstring>
#include <vector>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/ID3v2Tag.h"

namespace android {

namespace {

// Pictures and padding can be large, but not this many blocks.
constexpr int kMaxBlocks = 1024;
// Tags and cover art kept for an edit; a larger set is left behind (logged).
constexpr size_t kMaxUserBlockBytes = 16 * 1024 * 1024;

// Copies the raw block, header included, before validating, so streamInfoBlock is filled even when
// parsing fails. It rejects a maximum block under 16, a minimum above the maximum, or fewer than 4
// bits per sample.
status_t ParseStreamInfo(const uint8_t* block, FLACMetadata* meta) {
    memcpy(meta->streamInfoBlock, block, FLACMetadata::kStreamInfoBlockSize);
    FlacStreamInfo* info = &meta->streamInfo;
    if (!FlacStreamInfo::parse(block + 4, FlacStreamInfo::kBodyBytes, info) || info->maxBlockSize < 16 ||
        info->minBlockSize > info->maxBlockSize || info->bitsPerSample < 4) {
        ALOGW("unusable STREAMINFO: blocks %u..%u, %u Hz, %u bits", info->minBlockSize, info->maxBlockSize,
              info->sampleRate, info->bitsPerSample);
        return ERROR_MALFORMED;
    }
    return OK;
}

}  // namespace

status_t ParseFLACMetadata(const sp<DataSource>& source, FLACMetadata* meta) {
    uint8_t magic[4];
    const off64_t start = SkipID3v2Tags(source, 0);
    if (!source->readExactly(start, magic, 4) || memcmp(magic, "fLaC", 4) != 0) return ERROR_MALFORMED;
    off64_t fileSize;
    // An unknown size is treated as unbounded, so the length check only limits what is known.
    if (source->getSize(&fileSize) != OK || fileSize < 0) fileSize = INT64_MAX;

    meta->streamOffset = start;
    off64_t offset = start + 4;
    bool last = false;
    // n counts blocks read; reaching kMaxBlocks without a last-block flag fails.
    for (int n = 0; !last; ++n) {
        uint8_t header[4];
        if (n == kMaxBlocks || !source->readExactly(offset, header, 4)) return ERROR_MALFORMED;
        last = (header[0] & 0x80) != 0;
        const uint8_t type = header[0] & 0x7F;
        // A 24-bit big-endian length, so one block body is at most 16 MiB minus one byte.
        const uint32_t length = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
        const off64_t body = offset + 4;
        // Example: a body at 1000 in a 1010-byte file allows a length of at most 10.
        if (length > static_cast<uint64_t>(fileSize - body)) {
            ALOGW("metadata block of %u bytes runs past the file", length);
            return ERROR_MALFORMED;
        }
        if (n == 0) {
            // STREAMINFO comes first and nothing else does.
            uint8_t block[FLACMetadata::kStreamInfoBlockSize];
            // Reads from offset, not body, so the stored 38 bytes keep the block header too.
            if (type != kFlacStreamInfo || length != FlacStreamInfo::kBodyBytes ||
                !source->readExactly(offset, block, sizeof(block))) {
                ALOGW("no STREAMINFO block");
                return ERROR_MALFORMED;
            }
            const status_t err = ParseStreamInfo(block, meta);
            if (err != OK) return err;
        } else if (type == kFlacApplication && length >= 4 && length - 4 <= DeviceItems::kMaxItemSize) {
            std::vector<uint8_t> bytes(length);
            if (!source->readExactly(body, bytes.data(), length)) return ERROR_MALFORMED;
            const uint32_t id = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                (uint32_t(bytes[2]) << 8) | bytes[3];
            if (DeviceItems::IsItem(id)) meta->items.take(id, bytes.data() + 4, length - 4, true);
        } else if (type == kFlacVorbisComment || type == kFlacPicture) {
            // The limit covers every block already kept plus this one. An over-limit block is
            // skipped, but parsing goes on.
            if (meta->userBlocks.size() + 4 + length > kMaxUserBlockBytes) {
                ALOGW("a tag or picture block of %u bytes is not kept", length);
            } else {
                const size_t at = meta->userBlocks.size();
                meta->userBlocks.resize(at + 4 + length);
                if (!source->readExactly(offset, meta->userBlocks.data() + at, 4 + length)) return ERROR_MALFORMED;
                // Replaces the first header byte with the bare type, clearing the last-block flag
                // so the blocks can be written back with others after them.
                meta->userBlocks[at] = type;
            }
        } else if (type == 127) {
            ALOGW("invalid metadata block type");
            return ERROR_MALFORMED;
        }
        offset = body + length;
    }
    // The last metadata block ends where the first frame starts.
    meta->firstFrameOffset = offset;
    return OK;
}

}  // namespace android
