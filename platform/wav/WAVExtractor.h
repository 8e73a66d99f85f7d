#ifndef PLATFORM_WAV_WAV_EXTRACTOR_H_
#define PLATFORM_WAV_WAV_EXTRACTOR_H_

#include <media/stagefright/DataSource.h>

#include "extractor/SingleTrackExtractor.h"

#include "wav/WAVHeader.h"

namespace android {

// The raw track's format for a PCM stream (rate, channels, sample type,
// duration, sizes of the samples handed out).
void DescribePcmTrack(const WAVInfo& info, MetaData* track);

// RIFF/WAVE (and RF64/BW64) with one PCM track; A-law and mu-law are
// expanded to 16-bit PCM and
// 64-bit float narrowed to 32-bit.
class WAVExtractor : public SingleTrackExtractor {
public:
    // Null when the file cannot be used.
    static sp<WAVExtractor> Create(const sp<DataSource>& source);

    const char* name() override { return "WAVExtractor"; }

private:
    WAVExtractor(const sp<DataSource>& source, const WAVInfo& info);
    sp<IMediaSource> createTrack() override;

    const sp<DataSource> mSource;
    const WAVInfo mInfo;
};

}  // namespace android

#endif
