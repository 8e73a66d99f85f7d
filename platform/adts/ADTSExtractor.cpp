// Builds the single AAC track of an ADTS stream. Create has ScanADTS index every frame before the
// extractor exists and yields null when that fails, so the constructor can rely on a non-empty
// index. The constructor derives duration, average bit rate and an ESDS carrying the
// AudioSpecificConfig from the first frame's header and the index totals. createTrack shares that
// index and metadata with each ADTSSource. SniffADTS asks only for a frame that sits exactly after
// any leading ID3v2 tags and is followed by a matching frame or by the end of the data.
#define LOG_TAG "ADTSExtractor"
#include "adts/ADTSExtractor.h"

#include <new>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>

#include "adts/ADTSSource.h"
#include "extractor/ID3v2Tag.h"
#include "extractor/Sniffers.h"
#include "media/CodecSpecificData.h"

namespace android {

sp<ADTSExtractor> ADTSExtractor::Create(const sp<DataSource>& source) {
    auto index = std::make_shared<ADTSIndex>();
    const status_t err = ScanADTS(source, index.get());
    if (err != OK) {
        ALOGW("not a usable ADTS stream (%d)", err);
        return nullptr;
    }
    return new ADTSExtractor(source, std::move(index));
}

ADTSExtractor::ADTSExtractor(const sp<DataSource>& source, std::shared_ptr<const ADTSIndex> index)
    : SingleTrackExtractor(MEDIA_MIMETYPE_CONTAINER_AAC_ADTS), mSource(source), mIndex(std::move(index)) {
    const ADTSHeader& h = mIndex->header;
    const uint32_t rate = h.sampleRate();
    // Every frame holds 1024 samples, so 431 frames at 44.1 kHz give 441,344 samples, about 10.008
    // s.
    const uint64_t samples = uint64_t(mIndex->count()) * ADTSSource::kFrameSamples;
    const int64_t durationUs = TicksToUs(samples, rate);
    const uint32_t bitRate =
        static_cast<uint32_t>(durationUs > 0 ? mIndex->payloadBytes * 8 * 1000000 / uint64_t(durationUs) : 0);
    MetaData* t = mTrackMeta.get();
    t->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    t->setInt32(kKeySampleRate, static_cast<int32_t>(rate));
    // Configuration 7 is eight channels (ISO/IEC 14496-3 table 1.19).
    t->setInt32(kKeyChannelCount, h.channelConfig == 7 ? 8 : h.channelConfig);
    // The header's profile is the audio object type less one.
    t->setInt32(kKeyAACProfile, h.profile + 1);
    t->setInt32(kKeyBitRate, static_cast<int32_t>(bitRate));
    t->setInt64(kKeyDuration, durationUs);
    // Samples carry no ADTS header, so the largest raw data block bounds every buffer.
    t->setInt32(kKeyMaxInputSize, mIndex->maxPayload);
    t->setInt64(kKeySampleCount, static_cast<int64_t>(mIndex->count()));
    // Every raw data block is a sync sample, so both counts are the frame count.
    t->setInt64(kKeySyncSampleCount, static_cast<int64_t>(mIndex->count()));
    const std::vector<uint8_t> asc = h.audioSpecificConfig();
    // Audio ISO/IEC 14496-3 (0x40) in an audio stream (5).
    const std::vector<uint8_t> esds = makeEsds(0x40, 0x05, bitRate, bitRate, asc.data(), asc.size());
    t->setData(kKeyESDS, 0, esds.data(), esds.size());
}

sp<IMediaSource> ADTSExtractor::createTrack() { return new ADTSSource(mSource, mIndex, mTrackMeta); }

float SniffADTS(const sp<DataSource>& source) {
    off64_t end;
    if (source->getSize(&end) != OK || end < 0) end = INT64_MAX;
    ADTSHeader header;
    return FindADTSFrame(source, SkipID3v2Tags(source, 0), end, 0, nullptr, &header) >= 0 ? 0.5f : 0.0f;
}

sp<IMediaExtractor> CreateADTSExtractor(const sp<DataSource>& source) { return ADTSExtractor::Create(source); }

}  // namespace android
