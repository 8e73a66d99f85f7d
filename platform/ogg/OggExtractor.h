#ifndef PLATFORM_OGG_OGG_EXTRACTOR_H_
#define PLATFORM_OGG_OGG_EXTRACTOR_H_

#include <memory>

#include <media/stagefright/DataSource.h>

#include "extractor/SingleTrackExtractor.h"

#include "ogg/OggChain.h"
#include "ogg/OggHeaders.h"

namespace android {

// Ogg files whose first logical stream is Vorbis or Opus; that stream is the
// track, with the links chained after it of the same codec, rate and channels.
class OggExtractor : public SingleTrackExtractor {
public:
    // Null when the file cannot be used.
    static sp<OggExtractor> Create(const sp<DataSource>& source);

    const char* name() override { return "OggExtractor"; }

private:
    OggExtractor(const sp<DataSource>& source, const std::shared_ptr<const OggHeaders>& headers,
                 const std::shared_ptr<const OggChain>& chain);
    void describeVorbis();
    void describeOpus();
    void setDurationAndBitrate();
    sp<IMediaSource> createTrack() override;

    const sp<DataSource> mSource;
    const std::shared_ptr<const OggHeaders> mHeaders;
    const std::shared_ptr<const OggChain> mChain;
};

}  // namespace android

#endif
