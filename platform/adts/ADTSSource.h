#ifndef PLATFORM_ADTS_ADTS_SOURCE_H_
#define PLATFORM_ADTS_ADTS_SOURCE_H_

#include <memory>

#include "adts/ADTSIndex.h"
#include "extractor/TrackSource.h"
#include "extractor/WindowedReader.h"

namespace android {

// One raw data block per sample, its time counted in frames of 1024 samples.
class ADTSSource : public TrackSource {
public:
    ADTSSource(const sp<DataSource>& source, std::shared_ptr<const ADTSIndex> index, const sp<MetaData>& format);

    static constexpr uint32_t kFrameSamples = 1024;

protected:
    status_t seekTo(int64_t timeUs, SeekMode mode) override;
    status_t readNext(MediaBufferBase** buffer) override;

private:
    WindowedReader mReader;
    const std::shared_ptr<const ADTSIndex> mIndex;
    size_t mNext;
};

}  // namespace android

#endif
