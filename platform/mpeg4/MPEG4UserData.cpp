// Walks the children of a 'udta' box and turns them into metadata. Boxes with the 'meta' type or a
// type whose first byte is 0xA9 (except ©xyz) are rebuilt with an 8-byte size-and-type header and
// stored back to back under kKeyUserItems. Types that DeviceItems::IsItem accepts are handed to
// DeviceItems. Location text from ©xyz or 'loci', the 'qnrt' text and 'waf2' data are set as keys.
// After the walk, the items publish into the metadata and then the location is set. The
// sphere-view helpers match a 'uuid' box's user type and store its payload.
#define LOG_TAG "MPEG4UserData"
#include "mpeg4/MPEG4UserData.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <log/log.h>

#include "mpeg4/MPEG4Box.h"
#include "extractor/DeviceKeys.h"

namespace android {
namespace mpeg4 {

namespace {

// The 16-byte user type of the sphere-view 'uuid' box; the writer emits the same bytes.
constexpr uint8_t kSphereViewUuid[16] = {'Q', 'N', 'E', 'D', '-', 'S', 'P', 'H',
                                         'E', 'R', 'E', 'V', 'I', 'E', 'W', '1'};

std::string TextOf(const ByteReader& r) {
    // Copies every remaining byte, embedded NULs included; callers that pass c_str() on see only
    // the text up to the first NUL.
    return std::string(reinterpret_cast<const char*>(r.current()), r.remaining());
}

// QuickTime user-data text: 16-bit length, 16-bit language, text. Some
// writers store the ISO 6709 text bare.
bool ReadXyz(ByteReader r, std::string* location) {
    // A leading sign means there is no length/language prefix, so the whole payload is the text,
    // e.g. "+37.7749-122.4194/".
    if (r.remaining() > 0 && (r.current()[0] == '+' || r.current()[0] == '-')) {
        *location = TextOf(r);
        return true;
    }
    uint16_t length, language;
    ByteReader text(nullptr, 0);
    // A declared length longer than what is left makes sub fail, and the item is reported as
    // unreadable.
    if (!r.be16(&length) || !r.be16(&language) || !r.sub(length, &text)) return false;
    *location = TextOf(text);
    return true;
}

// With a FE FF mark the string is read in 16-bit units, and the mark itself is a nonzero first
// unit. Without the mark it is read byte by byte. Returns false when the payload ends before a
// zero.
bool SkipTerminatedString(ByteReader* r) {
    const bool utf16 = r->remaining() >= 2 && r->current()[0] == 0xFE && r->current()[1] == 0xFF;
    while (true) {
        uint16_t unit;
        uint8_t byte;
        if (utf16 ? !r->be16(&unit) : !r->u8(&byte)) return false;
        if ((utf16 ? unit : byte) == 0) return true;
    }
}

// 3GPP location information (3GPP TS 26.244, 8.10): coordinates in signed
// 16.16 degrees after the place name and its role.
bool ReadLoci(ByteReader r, std::string* location) {
    uint8_t version, role;
    uint32_t flags, longitude, latitude;
    uint16_t language;
    if (!ReadFullBoxHeader(&r, &version, &flags) || !r.be16(&language) || !SkipTerminatedString(&r) ||
        !r.u8(&role) || !r.be32(&longitude) || !r.be32(&latitude)) {
        return false;
    }
    char text[32];
    // Latitude is printed first although it is read second. E.g. raw latitude 0x0025C000 is 37.75
    // and raw longitude -122.5 in 16.16 gives "+37.7500-122.5000/". Even the widest 16.16 values
    // fit in 32 bytes.
    snprintf(text, sizeof(text), "%+08.4f%+09.4f/", int32_t(latitude) / 65536.0, int32_t(longitude) / 65536.0);
    *location = text;
    return true;
}

}  // namespace

void ParseUserData(const ByteReader& udta, MetaData* meta, DeviceItems* items) {
    std::string xyz, loci;
    std::vector<uint8_t> userItems;
    BoxIterator it(udta);
    while (it.next()) {
        const uint32_t type = it.header().type;
        const ByteReader& payload = it.payload();
        // The user's tags (ISO meta with an iTunes-style item list, QuickTime
        // text items) travel whole; the location is kept as the device's.
        if ((type == FourCC('m', 'e', 't', 'a') || (type >> 24) == 0xA9) && type != FourCC('\xA9', 'x', 'y', 'z') &&
            payload.remaining() <= UINT32_MAX - 8) {
            // E.g. a 20-byte '©nam' payload is stored as size 28, then the type, then the 20
            // bytes.
            const uint32_t size = uint32_t(payload.remaining() + 8);
            const uint8_t header[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                                       uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
            userItems.insert(userItems.end(), header, header + 8);
            userItems.insert(userItems.end(), payload.current(), payload.current() + payload.remaining());
            continue;
        }
        if (DeviceItems::IsItem(type)) {
            items->take(type, payload.current(), payload.remaining(), true);
            continue;
        }
        switch (type) {
            case FourCC('\xA9', 'x', 'y', 'z'):
                if (!ReadXyz(payload, &xyz)) ALOGW("unreadable location");
                break;
            case FourCC('l', 'o', 'c', 'i'):
                if (!ReadLoci(payload, &loci)) ALOGW("unreadable 3GPP location");
                break;
            case FourCC('q', 'n', 'r', 't'):
                meta->setCString(kKeyDeviceVideoRecordType, TextOf(payload).c_str());
                break;
            case FourCC('w', 'a', 'f', '2'):
                meta->setData(kKeyDeviceWaveForm2, 0, payload.current(), payload.remaining());
                break;
            default:
                break;
        }
    }
    // Set only when at least one user box was seen.
    if (!userItems.empty()) meta->setData(kKeyUserItems, 0, userItems.data(), userItems.size());
    items->publishFileItems(meta);
    // The location is set after the published items, and ©xyz wins over 'loci' when both were
    // readable.
    if (!xyz.empty()) {
        meta->setCString(kKeyLocation, xyz.c_str());
    } else if (!loci.empty()) {
        meta->setCString(kKeyLocation, loci.c_str());
    }
}

// userType must point at 16 readable bytes.
bool IsSphereViewUuid(const uint8_t userType[16]) {
    return memcmp(userType, kSphereViewUuid, sizeof(kSphereViewUuid)) == 0;
}

void SetSphereView(MetaData* meta, const uint8_t* data, size_t size) {
    std::vector<uint8_t> item(data, data + size);
    // A zero is appended so the stored data can be read as a C string; empty input stores a single
    // zero byte.
    item.push_back(0);
    meta->setData(kKeyDeviceSphereView, 0, item.data(), item.size());
}

}  // namespace mpeg4
}  // namespace android
