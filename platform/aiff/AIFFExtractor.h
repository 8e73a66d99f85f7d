#ifndef PLATFORM_AIFF_AIFF_EXTRACTOR_H_
#define PLATFORM_AIFF_AIFF_EXTRACTOR_H_

#include <media/stagefright/DataSource.h>

#include "extractor/SingleTrackExtractor.h"
#include "wav/WAVHeader.h"

namespace android {

// AIFF and AIFF-C with one PCM track, handed out as WAVE's is: little-endian,
// 8-bit unsigned, 64-bit float narrowed to 32-bit, G.711 expanded to 16-bit.
class AIFFExtractor : public SingleTrackExtractor {
public:
    // Null when the file cannot be used.
    static sp<AIFFExtractor> Create(const sp<DataSource>& source);

    const char* name() override { return "AIFFExtractor"; }

private:
    AIFFExtractor(const sp<DataSource>& source, const WAVInfo& info);
    sp<IMediaSource> createTrack() override;

    const sp<DataSource> mSource;
    const WAVInfo mInfo;
};

}  // namespace android

#endif
