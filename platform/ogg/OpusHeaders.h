#ifndef PLATFORM_OGG_OPUS_HEADERS_H_
#define PLATFORM_OGG_OPUS_HEADERS_H_

#include <cstdint>
#include <vector>

#include "ogg/OggHeaders.h"

namespace android {

// The OpusHead and OpusTags packets of an Ogg Opus stream (RFC 7845, 5).
// Channel mapping families 0 (mono, stereo) and 1 (up to 8 channels in
// several streams) are read; the others are refused.
class OpusHeaders : public OggHeaders {
public:
    static constexpr size_t kMinHeadBytes = 19;

    std::unique_ptr<OggHeaders> fresh() const override;
    const char* codec() const override { return "Opus"; }
    // Granule positions count at 48 kHz whatever rate the input had.
    uint32_t sampleRate() const override { return 48000; }
    int channels() const override { return mHead.size() >= kMinHeadBytes ? mHead[9] : 0; }
    long blockSize(ogg_packet* packet) const override;
    bool lapped() const override { return false; }
    int64_t preSkip() const override;
    void describe(MetaDataBase* meta) const override;

    const std::vector<uint8_t>& head() const { return mHead; }
    const std::vector<uint8_t>& tags() const { return mTags; }
    // Q7.8 dB the decoder applies to its output.
    int16_t outputGain() const;

    // Whether `head` is an OpusHead this reader takes.
    static bool UsableHead(const uint8_t* head, size_t size);

private:
    status_t add(ogg_packet* packet) override;
    bool complete() const override { return !mTags.empty(); }

    std::vector<uint8_t> mHead;
    std::vector<uint8_t> mTags;
};

}  // namespace android

#endif
