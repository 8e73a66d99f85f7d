#ifndef MPEG4_SAMPLE_ENTRY_H_
#define MPEG4_SAMPLE_ENTRY_H_

#include <cstdint>
#include <string>

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ByteReader.h>
#include <utils/Errors.h>

namespace android {
namespace mpeg4 {

struct CodecInfo {
    bool isVideo = false;
    bool isAudio = false;
    // Width of the length prefix of each NAL unit in AVC/HEVC samples; 0 for
    // other codecs.
    uint32_t nalLengthSize = 0;
    // Average bitrate the description declares; 0 when it declares none.
    uint32_t avgBitrate = 0;
};

// A name for a codec the platform has none for: "audio/x-fourcc-ac-3".
std::string FourCCMime(const char* kind, uint32_t fourcc);

// Reads the first entry of a sample description box ('stsd' payload) of a
// track with `handler` into `meta`: MIME type (from the four-character code
// when the platform names no such codec), codec configuration, picture size
// or audio format, and the entry itself as stored. ERROR_MALFORMED for an
// entry that cannot be read.
status_t ParseSampleDescription(ByteReader stsd, uint32_t handler, MetaData* meta, CodecInfo* info);

}  // namespace mpeg4
}  // namespace android

#endif
