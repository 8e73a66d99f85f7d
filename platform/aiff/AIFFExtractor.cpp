// Exposes an AIFF or AIFF-C file as one PCM track by reusing the WAVE reader. Create parses COMM
// and SSND into a WAVInfo and yields null on failure. The constructor describes the track from
// that WAVInfo, and each track is a WAVSource over the same file.
#define LOG_TAG "AIFFExtractor"
#include "aiff/AIFFExtractor.h"

#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>

#include "aiff/AIFFHeader.h"
#include "extractor/Sniffers.h"
#include "wav/WAVExtractor.h"
#include "wav/WAVSource.h"

namespace android {

sp<AIFFExtractor> AIFFExtractor::Create(const sp<DataSource>& source) {
    WAVInfo info;
    const status_t err = ParseAIFFHeader(source, &info);
    if (err != OK) {
        ALOGW("not a usable AIFF file (%d)", err);
        return nullptr;
    }
    return new AIFFExtractor(source, info);
}

AIFFExtractor::AIFFExtractor(const sp<DataSource>& source, const WAVInfo& info)
    : SingleTrackExtractor(MEDIA_MIMETYPE_CONTAINER_AIFF), mSource(source), mInfo(info) {
    DescribePcmTrack(info, mTrackMeta.get());
}

sp<IMediaSource> AIFFExtractor::createTrack() { return new WAVSource(mSource, mInfo, mTrackMeta); }

float SniffAIFF(const sp<DataSource>& source) {
    uint8_t head[12];
    // A file shorter than 12 bytes, or one without the FORM tag, scores 0.
    if (!source->readExactly(0, head, sizeof(head)) || memcmp(head, "FORM", 4) != 0) return 0.0f;
    // Only the form type is checked, so a FORM file of either kind scores 0.8 before any chunk is
    // read.
    return memcmp(head + 8, "AIFF", 4) == 0 || memcmp(head + 8, "AIFC", 4) == 0 ? 0.8f : 0.0f;
}

sp<IMediaExtractor> CreateAIFFExtractor(const sp<DataSource>& source) { return AIFFExtractor::Create(source); }

}  // namespace android
