// Hands out the packets of one Ogg track as media buffers. onStart() builds an OggPacketStream
// over the shared headers and chain, readNext() copies the front packet into a timestamped buffer,
// and onStop() discards the stream. readNext() and seekTo() work on the stream that onStart()
// made.
#define LOG_TAG "OggSource"
#include "ogg/OggSource.h"

#include <cstring>
#include <new>

#include <media/stagefright/MediaErrors.h>

namespace android {

OggSource::OggSource(const sp<DataSource>& source, const std::shared_ptr<const OggHeaders>& headers,
                     const std::shared_ptr<const OggChain>& chain, const sp<MetaData>& format)
    : TrackSource(format), mSource(source), mHeaders(headers), mChain(chain) {}

status_t OggSource::onStart() {
    mStream.reset(new (std::nothrow) OggPacketStream(mSource, mHeaders, mChain));
    return mStream != nullptr ? OK : NO_MEMORY;
}

void OggSource::onStop() { mStream.reset(); }

status_t OggSource::seekTo(int64_t timeUs, SeekMode mode) { return mStream->seek(timeUs, mode); }

status_t OggSource::readNext(MediaBufferBase** out) {
    const OggPacket* packet;
    const status_t err = mStream->peek(&packet);
    if (err != OK) return err;
    // The timestamp is the packet's first kept sample, converted to microseconds at the track's
    // sample rate.
    MediaBuffer* buffer = NewSampleBuffer(packet->data.size(), TicksToUs(packet->start, mHeaders->sampleRate()));
    if (buffer == nullptr) return NO_MEMORY;
    memcpy(buffer->data(), packet->data.data(), packet->data.size());
    buffer->meta_data().setInt32(kKeyValidSamples, packet->valid);
    if (packet->skip > 0) buffer->meta_data().setInt32(kKeySkipSamples, packet->skip);
    // Only packets that begin a link or follow a seek carry headers, so the decoder gets its
    // set-up again only there.
    if (packet->headers != nullptr) packet->headers->describe(&buffer->meta_data());
    // The popped packet owns the bytes just copied, so it can only be dropped after the copy.
    mStream->pop();
    *out = buffer;
    return OK;
}

}  // namespace android
