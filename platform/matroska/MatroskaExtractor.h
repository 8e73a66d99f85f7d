#ifndef MATROSKA_EXTRACTOR_H_
#define MATROSKA_EXTRACTOR_H_

#include <memory>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaExtractor.h>

#include "matroska/MatroskaSegment.h"

namespace android {

// Matroska and WebM files: the headers, tracks and cues are read once at
// open; each track's source then walks the clusters on its own.
class MatroskaExtractor : public MediaExtractor {
public:
    // Null when the file cannot be used.
    static sp<MatroskaExtractor> Create(const sp<DataSource>& source);

    size_t countTracks() override;
    sp<IMediaSource> getTrack(size_t index) override;
    sp<MetaData> getTrackMetaData(size_t index, uint32_t flags = 0) override;
    sp<MetaData> getMetaData() override;
    const char* name() override { return "MatroskaExtractor"; }

protected:
    ~MatroskaExtractor() override = default;

private:
    MatroskaExtractor(const sp<DataSource>& source, const std::shared_ptr<const matroska::Segment>& segment);

    const sp<DataSource> mSource;
    const std::shared_ptr<const matroska::Segment> mSegment;
    sp<MetaData> mFileMeta = new MetaData;
};

}  // namespace android

#endif
