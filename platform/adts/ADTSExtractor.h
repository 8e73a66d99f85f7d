#ifndef PLATFORM_ADTS_ADTS_EXTRACTOR_H_
#define PLATFORM_ADTS_ADTS_EXTRACTOR_H_

#include <memory>

#include <media/stagefright/DataSource.h>

#include "adts/ADTSIndex.h"
#include "extractor/SingleTrackExtractor.h"

namespace android {

// AAC in ADTS (.aac), with or without CRC, one raw data block per frame;
// ID3v2 tags in front are skipped. Each sample is one raw data block (the
// header stripped), with an AudioSpecificConfig built from the header, as
// an MP4 track carries it.
class ADTSExtractor : public SingleTrackExtractor {
public:
    static sp<ADTSExtractor> Create(const sp<DataSource>& source);
    const char* name() override { return "ADTSExtractor"; }

private:
    ADTSExtractor(const sp<DataSource>& source, std::shared_ptr<const ADTSIndex> index);
    sp<IMediaSource> createTrack() override;

    const sp<DataSource> mSource;
    const std::shared_ptr<const ADTSIndex> mIndex;
};

}  // namespace android

#endif
