#ifndef PLATFORM_OGG_OGG_HEADERS_H_
#define PLATFORM_OGG_OGG_HEADERS_H_

#include <cstdint>
#include <memory>

#include <ogg/ogg.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MetaDataBase.h>

namespace android {

// The header packets that open the first logical stream of an Ogg link, and
// what they tell about its audio packets. Each codec reads its own; the
// pages are walked the same way for all. Read-only once complete.
class OggHeaders {
public:
    virtual ~OggHeaders() = default;

    // Reads the headers of the link that starts at `start` (0: the file).
    // ERROR_MALFORMED when it does not start with this codec's stream.
    status_t read(const sp<DataSource>& source, off64_t start = 0);
    // Empty headers of the same codec: each link of a chain has its own.
    virtual std::unique_ptr<OggHeaders> fresh() const = 0;

    int serial() const { return mSerial; }
    // Offset of the first page after the headers: audio starts on a fresh page.
    off64_t audioStart() const { return mAudioStart; }
    virtual const char* codec() const = 0;
    // The rate of the granule positions.
    virtual uint32_t sampleRate() const = 0;
    virtual int channels() const = 0;
    // Samples per channel this audio packet codes; negative for a packet
    // that is not audio.
    virtual long blockSize(ogg_packet* packet) const = 0;
    // Whether blocks overlap their neighbours, so that a packet's samples
    // depend on the one before (Vorbis), or each packet stands alone.
    virtual bool lapped() const = 0;
    // Decoded samples at the start of the link that are not presented.
    virtual int64_t preSkip() const { return 0; }
    // Puts the headers on a packet that a decoder starts over with.
    virtual void describe(MetaDataBase* meta) const = 0;

protected:
    OggHeaders() = default;
    // The next header packet; called until complete().
    virtual status_t add(ogg_packet* packet) = 0;
    virtual bool complete() const = 0;

private:
    int mSerial = 0;
    off64_t mAudioStart = 0;

    OggHeaders(const OggHeaders&) = delete;
    OggHeaders& operator=(const OggHeaders&) = delete;
};

}  // namespace android

#endif
