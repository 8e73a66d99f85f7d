// Formats the location that setGeoData stores and writes the writer-only device items.
// writeUserData emits one 'udta' box inside 'moov', holding the ©xyz location, the user's boxes
// and the item boxes set in the shared snapshot; it writes nothing when nothing is set.
// writeUuidBox appends the top-level sphere-view 'uuid' box.
#define LOG_TAG "MPEG4Writer"
#include "mpeg4/Mp4DeviceItems.h"

#include <cstdio>
#include <cstdlib>

#include "mpeg4/Mp4BoxWriter.h"

namespace android {

status_t Mp4DeviceItems::FormatLocation(int latitude, int longitude, std::string* out) {
    // Range is ±90 and ±180 degrees in 1e-4 degree units.
    if (latitude < -900000 || latitude > 900000 || longitude < -1800000 || longitude > 1800000) {
        return BAD_VALUE;
    }
    char text[32];
    // The sign is printed apart from the digits, so -5000 still gives "-00.5000". E.g. 377749 and
    // -1224194 give "+37.7749-122.4194/".
    snprintf(text, sizeof(text), "%c%02d.%04d%c%03d.%04d/", latitude < 0 ? '-' : '+', abs(latitude) / 10000,
             abs(latitude) % 10000, longitude < 0 ? '-' : '+', abs(longitude) / 10000, abs(longitude) % 10000);
    *out = text;
    return OK;
}

void Mp4DeviceItems::writeUserData(Mp4BoxWriter& w, const WriterDeviceItems::Snapshot& shared) const {
    const bool any = !location.empty() || !recordingType.empty() || !userBoxes.empty() || shared.hasWaveform || shared.hasUserMessage ||
                     shared.hasRecMode || shared.hasBookmarkSize;
    if (!any) return;
    w.beginBox("udta");
    if (!location.empty()) {
        // QuickTime-style text item: 16-bit length, 16-bit language ('eng').
        w.beginBox("\xA9xyz");
        w.be16(static_cast<uint16_t>(location.size()));
        w.be16(0x15C7);
        w.bytes(location.data(), location.size());
        w.endBox();
    }
    // The user's boxes are copied as given, between ©xyz and 'qnrt'.
    w.bytes(userBoxes);
    if (!recordingType.empty()) w.leafBox("qnrt", recordingType.data(), recordingType.size());
    if (shared.hasWaveform) w.leafBox("wafm", shared.waveform.data(), shared.waveform.size());
    if (shared.hasUserMessage) w.leafBox("umsg", shared.userMessage.data(), shared.userMessage.size());
    if (shared.hasRecMode) w.leafBox("rmod", shared.recMode.data(), shared.recMode.size());
    if (shared.hasBookmarkSize) {
        w.beginBox("bksz");
        // A 64-bit big-endian value in its own box.
        w.be64(static_cast<uint64_t>(shared.bookmarkSize));
        w.endBox();
    }
    w.endBox();
}

void Mp4DeviceItems::writeUuidBox(Mp4BoxWriter& w) const {
    if (!hasUuid) return;
    w.beginBox("uuid");
    static const char kSphereView[16] = {'Q', 'N', 'E', 'D', '-', 'S', 'P', 'H',
                                         'E', 'R', 'E', 'V', 'I', 'E', 'W', '1'};
    // The same 16 bytes that IsSphereViewUuid matches when reading.
    w.bytes(kSphereView, sizeof(kSphereView));
    w.bytes(uuidPayload);
    w.endBox();
}

}  // namespace android
