// Picks the codec from the first packet's magic (Opus, otherwise Vorbis), reads that codec's
// headers, scans the chain of links behind them, and builds a single-track extractor from the
// three, refusing the file (null) when any step fails. The constructor fills the track's metadata
// from the headers and the chain, and createTrack hands the same source, headers, chain and
// metadata to each OggSource it makes. SniffOgg scores only Vorbis and Opus files; for any other
// first packet it records a refusal reason naming the codec it recognises.
#define LOG_TAG "OggExtractor"
#include "ogg/OggExtractor.h"

#include <cstring>
#include <new>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "extractor/SeekPolicy.h"
#include "extractor/Sniffers.h"
#include "ogg/OggSource.h"
#include "ogg/OggPacketStream.h"
#include "ogg/OpusHeaders.h"
#include "ogg/VorbisHeaders.h"

namespace android {

namespace {

// The first 8 bytes of the first packet of the file: the codec's magic (the
// first page has at most 255 lacing values).
bool FirstPacketMagic(const sp<DataSource>& source, uint8_t magic[8]) {
    // A page header is 27 fixed bytes, then one lacing value per segment (at most 255), then the
    // body, so 8 body bytes always fit after the largest header.
    uint8_t head[27 + 255 + 8];
    const ssize_t n = source->readAt(0, head, sizeof(head));
    if (n < 27 || memcmp(head, "OggS", 4) != 0) return false;
    // Byte 26 is the segment count: with 1 segment the first packet starts at byte 28.
    const size_t body = 27 + head[26];
    // A read shorter than the header plus 8 body bytes gives no magic.
    if (static_cast<size_t>(n) < body + 8) return false;
    memcpy(magic, head + body, 8);
    return true;
}

}  // namespace

sp<OggExtractor> OggExtractor::Create(const sp<DataSource>& source) {
    uint8_t magic[8];
    std::shared_ptr<OggHeaders> headers;
    if (FirstPacketMagic(source, magic) && memcmp(magic, "OpusHead", 8) == 0) {
        headers.reset(new (std::nothrow) OpusHeaders);
    } else {
        headers.reset(new (std::nothrow) VorbisHeaders);
    }
    // Anything not OpusHead is tried as Vorbis, so a file of another codec fails here in read().
    if (headers == nullptr || headers->read(source) != OK) return nullptr;
    std::shared_ptr<const OggChain> chain = OggChain::Scan(source, *headers);
    if (chain == nullptr) return nullptr;
    return new OggExtractor(source, headers, chain);
}

OggExtractor::OggExtractor(const sp<DataSource>& source, const std::shared_ptr<const OggHeaders>& headers,
                           const std::shared_ptr<const OggChain>& chain)
    : SingleTrackExtractor(MEDIA_MIMETYPE_CONTAINER_OGG), mSource(source), mHeaders(headers), mChain(chain) {
    MetaData* t = mTrackMeta.get();
    t->setInt32(kKeySampleRate, static_cast<int32_t>(headers->sampleRate()));
    t->setInt32(kKeyChannelCount, headers->channels());
    t->setInt32(kKeyMaxInputSize, static_cast<int32_t>(OggPacketStream::kMaxPacketBytes));
    headers->describe(t);
    if (headers->lapped()) {
        t->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_VORBIS);
    } else {
        t->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
        t->setInt32(kKeyEncoderDelay, static_cast<int32_t>(headers->preSkip()));
    }
    setDurationAndBitrate();
    // Every packet counted on the way: a probe need not read them all.
    if (chain->endStatus() == ERROR_END_OF_STREAM) {
        t->setInt64(kKeySampleCount, chain->totalPackets());
        t->setInt64(kKeySyncSampleCount, chain->totalPackets());
    }
}

void OggExtractor::setDurationAndBitrate() {
    MetaData* t = mTrackMeta.get();
    const uint32_t rate = mHeaders->sampleRate();
    // The first link's pre-skip is not presented.
    const int64_t last = mChain->totalSamples() - mHeaders->preSkip();
    int64_t durationUs = 0;
    if (last > 0) {
        durationUs = TicksToUs(static_cast<uint64_t>(last), rate) + mChain->unreadUs();
        t->setInt64(kKeyDuration, durationUs);
    }
    const long nominal = mHeaders->lapped() ? static_cast<const VorbisHeaders&>(*mHeaders).nominalBitrate() : 0;
    off64_t size;
    if (nominal > 0 && nominal <= INT32_MAX) {
        t->setInt32(kKeyBitRate, static_cast<int32_t>(nominal));
    } else if (durationUs > 0 && mSource->getSize(&size) == OK && size > 0) {
        const int64_t bitrate = Rescale(size, 8000000, durationUs, Rounding::kTowardZero);
        if (bitrate <= INT32_MAX) t->setInt32(kKeyBitRate, static_cast<int32_t>(bitrate));
    }
}

sp<IMediaSource> OggExtractor::createTrack() { return new OggSource(mSource, mHeaders, mChain, mTrackMeta); }

float SniffOgg(const sp<DataSource>& source) {
    uint8_t magic[8];
    if (!FirstPacketMagic(source, magic)) return 0.0f;
    if (memcmp(magic, "\x01vorbis", 7) == 0 || memcmp(magic, "OpusHead", 8) == 0) return 0.8f;
    // Other codecs' first packets start with their own magic.
    static const struct {
        const char* magic;
        size_t length;
        const char* name;
    } kOthers[] = {{"\x7f" "FLAC", 5, "FLAC"},   {"Speex   ", 8, "Speex"},
                   {"\x80theora", 7, "Theora video"}, {"fishead", 7, "a Skeleton index first"}};
    const char* name = "an unknown codec";
    // The magics in the table do not overlap, so at most one entry matches.
    for (const auto& other : kOthers) {
        if (memcmp(magic, other.magic, other.length) == 0) {
            name = other.name;
        }
    }
    setRefusalReason("Ogg stream holds %s, which is not supported", name);
    return 0.0f;
}

sp<IMediaExtractor> CreateOggExtractor(const sp<DataSource>& source) {
    return OggExtractor::Create(source);
}

}  // namespace android
