// Matroska and WebM extractor entry points. Create parses the whole segment once through
// ReadSegment. Every MatroskaSource handed out then shares that immutable Segment and the
// DataSource, so each track reads on its own from the same parsed index. SniffMatroska recognises
// the file by its first bytes, and CreateMatroskaExtractor builds the extractor.
#define LOG_TAG "MatroskaExtractor"
#include "matroska/MatroskaExtractor.h"

#include <cstring>
#include <new>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/Sniffers.h"
#include "matroska/MatroskaIds.h"
#include "matroska/MatroskaSource.h"

namespace android {

sp<MatroskaExtractor> MatroskaExtractor::Create(const sp<DataSource>& source) {
    auto segment = std::make_shared<matroska::Segment>();
    const status_t err = matroska::ReadSegment(source, segment.get());
    if (err != OK) {
        // A reason recorded during parsing, such as an unsupported DocType, is kept. A generic
        // reason is chosen from the error only when none was recorded.
        if (peekRefusalReason().empty()) {
            setRefusalReason(err == ERROR_UNSUPPORTED ? "Matroska/WebM file without a track that can be read"
                                                      : "damaged Matroska/WebM file");
        }
        return nullptr;
    }
    // Every track reports the segment's duration rather than one of its own.
    for (const auto& track : segment->tracks) track->meta->setInt64(kKeyDuration, segment->durationUs);
    // A nothrow allocation failure also yields null, the same result as an unusable file.
    return new (std::nothrow) MatroskaExtractor(source, segment);
}

MatroskaExtractor::MatroskaExtractor(const sp<DataSource>& source,
                                     const std::shared_ptr<const matroska::Segment>& segment)
    : mSource(source), mSegment(segment) {
    mFileMeta->setCString(kKeyMIMEType,
                          segment->webm ? MEDIA_MIMETYPE_CONTAINER_WEBM : MEDIA_MIMETYPE_CONTAINER_MATROSKA);
    mFileMeta->setInt64(kKeyDuration, segment->durationUs);
}

size_t MatroskaExtractor::countTracks() { return mSegment->tracks.size(); }

sp<IMediaSource> MatroskaExtractor::getTrack(size_t index) {
    if (index >= mSegment->tracks.size()) return nullptr;
    return new (std::nothrow) MatroskaSource(mSource, mSegment, mSegment->tracks[index]);
}

sp<MetaData> MatroskaExtractor::getTrackMetaData(size_t index, uint32_t) {
    if (index >= mSegment->tracks.size()) return nullptr;
    // Returns a copy, so callers cannot change the metadata the track's source uses.
    return new MetaData(*mSegment->tracks[index]->meta);
}

sp<MetaData> MatroskaExtractor::getMetaData() { return new MetaData(*mFileMeta); }

float SniffMatroska(const sp<DataSource>& source) {
    uint8_t magic[4];
    if (source == nullptr || !source->readExactly(0, magic, sizeof(magic))) return 0.0f;
    // The first four bytes, read big-endian, must equal the EBML header ID. Any EBML document
    // passes here; the DocType is checked only when ReadSegment runs.
    const uint32_t id = (uint32_t(magic[0]) << 24) | (magic[1] << 16) | (magic[2] << 8) | magic[3];
    return id == matroska::kIdEbml ? 0.6f : 0.0f;
}

sp<IMediaExtractor> CreateMatroskaExtractor(const sp<DataSource>& source) {
    if (source == nullptr) return nullptr;
    return MatroskaExtractor::Create(source);
}

}  // namespace android
