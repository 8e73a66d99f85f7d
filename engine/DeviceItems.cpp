/*
 * Hands a source file's device and recording metadata to a muxer before it starts, and trims the
 * stored waveform to the kept ranges. Orientation comes from the video tracks. Location, UUID data
 * and recording type are written only for MPEG-4 output, and user items for MPEG-4 or M4A. The
 * user message, VR metadata, the first bookmark size found and the waveform are passed on whatever
 * the output format.
 */
#include "DeviceItems.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <media/stagefright/MetaData.h>
#include <utils/String8.h>

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {
// Each stored waveform value covers 20 ms and takes two bytes.
constexpr int64_t kWaveformIntervalUs = 20000;

bool parseSignedDecimal(const char** p, double* out) {
    // A sign is required; strtod stops at the sign that follows, so the second call starts at the
    // longitude.
    if (**p != '+' && **p != '-') return false;
    char* end = nullptr;
    *out = strtod(*p, &end);
    if (end == *p) return false;
    *p = end;
    return true;
}
}  // namespace

bool parseIso6709(const std::string& text, int* latitude, int* longitude) {
    const char* p = text.c_str();
    double lat, lon;
    if (!parseSignedDecimal(&p, &lat) || !parseSignedDecimal(&p, &lon)) return false;
    // An out-of-range point returns false and leaves both outputs untouched.
    if (std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) return false;
    *latitude = static_cast<int>(std::lround(lat * 10000.0));
    *longitude = static_cast<int>(std::lround(lon * 10000.0));
    return true;
}

sp<ABuffer> cutWaveform(const sp<ABuffer>& waveform, int64_t startUs, int64_t endUs, int* count) {
    *count = 0;
    if (waveform == nullptr) return nullptr;
    // Two bytes per value; an odd trailing byte is ignored.
    const int64_t total = static_cast<int64_t>(waveform->size() / 2);
    // Example: a start of 50000 us and an end of 110000 us give first 2 and last (110000 + 19999)
    // / 20000 = 6, so 4 values. A start of 0 or less means from the beginning, and a negative end
    // means to the end.
    int64_t first = startUs > 0 ? startUs / kWaveformIntervalUs : 0;
    int64_t last = endUs >= 0 ? (endUs + kWaveformIntervalUs - 1) / kWaveformIntervalUs : total;
    if (last > total) last = total;
    // An empty or inverted span gives null, with count left at 0.
    if (first >= last) return nullptr;
    sp<ABuffer> out = ABuffer::CreateAsCopy(waveform->data() + first * 2, static_cast<size_t>((last - first) * 2));
    if (out != nullptr) *count = static_cast<int>(last - first);
    return out;
}

void copyDeviceItems(const Input& in, QNMediaMuxer& muxer, int outputFormat, int64_t startUs, int64_t endUs) {
    copyDeviceItems(in, muxer, outputFormat, {{startUs, endUs}});
}

void copyDeviceItems(const Input& in, QNMediaMuxer& muxer, int outputFormat,
                     const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    // Each video track with a nonzero rotation sets the hint, so with several such tracks the last
    // one wins.
    for (size_t i = 0; i < in.trackCount(); ++i) {
        int32_t rotation;
        if (Input::isVideo(in.trackFormat(i)) && in.trackFormat(i)->findInt32("rotation-degrees", &rotation) &&
            rotation != 0) {
            muxer.setOrientationHint(rotation);
        }
    }
    const sp<AMessage>& f = in.fileFormat();
    if (outputFormat == OUTPUT_FILE_FORMAT_MPEG_4) {
        const char* location;
        int lat, lon;
        // The location is read only from the platform file metadata, and only when it parses as a
        // valid ISO 6709 point.
        if (in.platformFileMeta() != nullptr && in.platformFileMeta()->findCString(kKeyLocation, &location) &&
            parseIso6709(location, &lat, &lon)) {
            muxer.setLocation(lat, lon);
        }
        sp<ABuffer> uuid;
        if (f->findBuffer("uuid-data", &uuid) && uuid != nullptr && uuid->size() > 0) {
            muxer.setUuidData(uuid->data(), static_cast<int>(uuid->size()));
        }
        AString type;
        if (f->findString("recording-type", &type)) muxer.setRecordingType(String8(type.c_str()));
    }
    if (outputFormat == OUTPUT_FILE_FORMAT_MPEG_4 || outputFormat == OUTPUT_FILE_FORMAT_M4A) {
        int64_t created = 0;
        sp<ABuffer> boxes;
        f->findInt64("creation-time", &created);
        f->findBuffer("user-items", &boxes);
        // User items are set when either a positive creation time or the boxes are present.
        if (created > 0 || boxes != nullptr) {
            muxer.setUserItems(uint64_t(created), boxes != nullptr ? boxes->data() : nullptr,
                               boxes != nullptr ? boxes->size() : 0);
        }
    }
    AString text;
    if (f->findString("qn-usermessage", &text)) muxer.setUserMessage(reinterpret_cast<const uint8_t*>(text.c_str()));
    if (f->findString("qn-vrmeta", &text)) muxer.setVRMeta(reinterpret_cast<const uint8_t*>(text.c_str()));
    for (size_t i = 0; i < in.trackCount(); ++i) {
        int32_t bookmark;
        // Only the first track that carries a bookmark size is used.
        if (in.trackFormat(i)->findInt32("AM-bookmarksize", &bookmark)) {
            sp<AMessage> params = new AMessage;
            params->setInt64("bookmark-size", bookmark);
            muxer.setRecodingParams(params);
            break;
        }
    }
    sp<ABuffer> waveform;
    if (f->findBuffer("AM-waveform1", &waveform)) {
        std::vector<uint8_t> joined;
        // Each range's part is appended in range order, and ranges outside the stored waveform add
        // nothing.
        for (const auto& range : ranges) {
            int count = 0;
            const sp<ABuffer> part = cutWaveform(waveform, range.first, range.second, &count);
            if (part != nullptr) joined.insert(joined.end(), part->data(), part->data() + part->size());
        }
        if (!joined.empty()) {
            sp<ABuffer> values = ABuffer::CreateAsCopy(joined.data(), joined.size());
            // The value count is half the joined byte count.
            muxer.writeWaveFormData(values, static_cast<int>(joined.size() / 2));
        }
    }
}

}  // namespace mediaeditor::engine
