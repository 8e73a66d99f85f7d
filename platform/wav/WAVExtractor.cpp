// Builds a single-track extractor for RIFF/WAVE files. Create() parses the header and returns null
// on failure. The constructor publishes file and track metadata, and createTrack() gives each
// caller a WAVSource over the same data source and parsed info. SniffWAV scores a file from its
// first twelve bytes.
#define LOG_TAG "WAVExtractor"
#include "wav/WAVExtractor.h"

#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>

#include "extractor/DeviceKeys.h"
#include "extractor/Sniffers.h"
#include "wav/WAVSource.h"

namespace android {

void DescribePcmTrack(const WAVInfo& info, MetaData* t) {
    t->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
    t->setInt32(kKeyChannelCount, info.channels);
    t->setInt32(kKeySampleRate, static_cast<int32_t>(info.sampleRate));
    if (info.channelMask != 0) t->setInt32(kKeyChannelMask, static_cast<int32_t>(info.channelMask));
    t->setInt64(kKeyDuration, TicksToUs(info.frameCount, info.sampleRate));
    // The bit rate uses the stored frame size. For example, 44100 Hz stereo 16-bit gives 44100 * 4
    // * 8 = 1411200.
    t->setInt32(kKeyBitRate, static_cast<int32_t>(info.sampleRate * info.frameSize * 8));
    t->setInt32(kKeyBitsPerSample, info.bitsPerSample);
    t->setInt32(kKeyDeviceBitsPerSample, info.bitsPerSample);
    t->setInt32(kKeyPcmEncoding, WAVPcmEncoding(info));
    // Marks samples that are 64-bit float on disk even though they are handed out as 32-bit float.
    if (info.storage.isFloat64()) t->setInt32(kKeyStoredPcmEncoding, kAudioEncodingPcmFloat64);
    const uint32_t outFrame = info.outputFrameSize();
    const uint32_t perSample = WAVSource::FramesPerSample(outFrame);
    // The largest buffer holds perSample frames at the handed-out frame size.
    t->setInt32(kKeyMaxInputSize, static_cast<int32_t>(perSample * outFrame));
    // Every buffer is a sync sample; a data chunk cut short was already
    // measured against the file.
    const int64_t samples = static_cast<int64_t>((info.frameCount + perSample - 1) / perSample);
    // The count rounds up so that a last partial buffer counts: 10000 frames at 4096 per buffer
    // give 3.
    t->setInt64(kKeySampleCount, samples);
    t->setInt64(kKeySyncSampleCount, samples);
}

sp<WAVExtractor> WAVExtractor::Create(const sp<DataSource>& source) {
    WAVInfo info;
    const status_t err = ParseWAVHeader(source, &info);
    if (err != OK) {
        ALOGW("not a usable WAVE file (%d)", err);
        return nullptr;
    }
    return new WAVExtractor(source, info);
}

WAVExtractor::WAVExtractor(const sp<DataSource>& source, const WAVInfo& info)
    : SingleTrackExtractor(MEDIA_MIMETYPE_CONTAINER_WAV), mSource(source), mInfo(info) {
    info.items.publishFileItems(mFileMeta.get());

    DescribePcmTrack(info, mTrackMeta.get());
    info.items.publishTrackItems(mTrackMeta.get());
}

sp<IMediaSource> WAVExtractor::createTrack() { return new WAVSource(mSource, mInfo, mTrackMeta); }

float SniffWAV(const sp<DataSource>& source) {
    uint8_t head[12];
    if (!source->readExactly(0, head, sizeof(head))) return 0.0f;
    const bool riff = memcmp(head, "RIFF", 4) == 0 || memcmp(head, "RF64", 4) == 0 || memcmp(head, "BW64", 4) == 0;
    // The RIFF form type at byte 8 must be WAVE, whichever of the three container tags starts the
    // file.
    return riff && memcmp(head + 8, "WAVE", 4) == 0 ? 0.8f : 0.0f;
}

sp<IMediaExtractor> CreateWAVExtractor(const sp<DataSource>& source) {
    return WAVExtractor::Create(source);
}

}  // namespace android
