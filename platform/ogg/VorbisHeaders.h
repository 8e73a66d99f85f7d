#ifndef PLATFORM_OGG_VORBIS_HEADERS_H_
#define PLATFORM_OGG_VORBIS_HEADERS_H_

#include <cstdint>
#include <vector>

#include <vorbis/codec.h>

#include "ogg/OggHeaders.h"

namespace android {

// The three header packets of a Vorbis stream (identification, comment,
// setup) and the codec set-up libvorbis builds from them, which gives the
// block size of each audio packet.
class VorbisHeaders : public OggHeaders {
public:
    VorbisHeaders();
    ~VorbisHeaders() override;

    std::unique_ptr<OggHeaders> fresh() const override;
    const char* codec() const override { return "Vorbis"; }
    uint32_t sampleRate() const override { return static_cast<uint32_t>(mInfo.rate); }
    int channels() const override { return mInfo.channels; }
    long blockSize(ogg_packet* packet) const override;
    bool lapped() const override { return true; }
    void describe(MetaDataBase* meta) const override;

    long nominalBitrate() const { return mInfo.bitrate_nominal; }
    const std::vector<uint8_t>& identification() const { return mIdentification; }
    const std::vector<uint8_t>& setup() const { return mSetup; }

private:
    status_t add(ogg_packet* packet) override;
    bool complete() const override { return mCount == 3; }

    vorbis_info mInfo;
    vorbis_comment mComment;
    int mCount;
    std::vector<uint8_t> mIdentification;
    std::vector<uint8_t> mSetup;
};

}  // namespace android

#endif
