// Splits NAL unit streams into spans that point into the caller's buffer, and writes spans back
// out behind big-endian lengths. Annex-B input is recognised and split by the avc_utils helpers.
// Length-prefixed input is checked whole by Mp4IsLengthPrefixed and then split by
// Mp4SplitLengthPrefixed. Output checks each unit with Mp4FitsLength before writing its length.
// Spans borrow the input bytes, so that buffer must outlive them.
#define LOG_TAG "Mp4NalUnits"
#include "mpeg4/Mp4NalUnits.h"

#include <media/stagefright/foundation/avc_utils.h>

#include "media/CodecSpecificData.h"

namespace android {

bool Mp4SplitAnnexB(const uint8_t* data, size_t size, std::vector<NalSpan>* nals) {
    // Cleared before the check, so a false return leaves the vector empty.
    nals->clear();
    if (!isAnnexB(data, size)) return false;
    const uint8_t* unit = nullptr;
    size_t unitSize = 0;
    while (nextAnnexBUnit(&data, &size, &unit, &unitSize)) nals->push_back({unit, unitSize});
    return true;
}

bool Mp4IsLengthPrefixed(const uint8_t* data, size_t size, size_t lengthSize) {
    // The length is built in a uint32_t, so more than 4 bytes would overflow it.
    if (size == 0 || lengthSize == 0 || lengthSize > 4) return false;
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < lengthSize) return false;
        uint32_t length = 0;
        // Big-endian: with lengthSize 2, the bytes 0x01 0x02 give 258.
        for (size_t k = 0; k < lengthSize; ++k) length = (length << 8) | data[pos + k];
        pos += lengthSize;
        // A NAL unit has at least its header, whose forbidden bit is 0.
        if (length == 0 || length > size - pos || (data[pos] & 0x80) != 0) return false;
        pos += length;
    }
    return true;
}

void Mp4SplitLengthPrefixed(const uint8_t* data, size_t size, size_t lengthSize, std::vector<NalSpan>* nals) {
    nals->clear();
    size_t pos = 0;
    // Nothing is validated here: a length running past the end stops the split and keeps the units
    // before it.
    while (pos + lengthSize <= size) {
        size_t length = 0;
        for (size_t k = 0; k < lengthSize; ++k) length = (length << 8) | data[pos + k];
        pos += lengthSize;
        if (length > size - pos) break;
        nals->push_back({data + pos, length});
        pos += length;
    }
}

bool Mp4FitsLength(size_t size, size_t lengthSize) {
    // With lengthSize 2, sizes up to 65535 fit and 65536 does not; from 4 bytes up, only the
    // 32-bit limit applies.
    return size <= UINT32_MAX && (lengthSize >= 4 || size < (size_t(1) << (8 * lengthSize)));
}

bool Mp4AppendLengthPrefixed(const std::vector<NalSpan>& nals, size_t lengthSize, std::vector<uint8_t>* out) {
    for (const NalSpan& nal : nals) {
        // Units before a failing one stay appended to `out`.
        if (!Mp4FitsLength(nal.size, lengthSize)) return false;
        // Most significant byte first.
        for (size_t k = lengthSize; k > 0; --k) out->push_back(static_cast<uint8_t>(nal.size >> (8 * (k - 1))));
        out->insert(out->end(), nal.data, nal.data + nal.size);
    }
    return true;
}

}  // namespace android
