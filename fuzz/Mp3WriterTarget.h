#ifndef FUZZ_MP3_WRITER_TARGET_H
#define FUZZ_MP3_WRITER_TARGET_H

// Any bytes as MP3 frames, reservoir bytes and a source's info frame through
// the MP3 writer, whose info frame is rebuilt from them. Layout: delay and
// padding (16-bit little-endian each), the source info frame's length (one
// byte) and bytes, then buffers behind a 16-bit little-endian length whose
// top bit marks reservoir bytes.
#include <vector>

#include <media/stagefright/MP3Writer.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>

#include "FuzzInput.h"

namespace fuzztargets {

inline void fuzzMp3Writer(const uint8_t* data, size_t size) {
    using namespace android;
    FuzzInput in(data, size);
    sp<MetaData> format = new MetaData;
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
    const int32_t delay = int32_t(in.u8() | in.u8() << 8), padding = int32_t(in.u8() | in.u8() << 8);
    format->setInt32(kKeyEncoderDelay, delay);
    format->setInt32(kKeyEncoderPadding, padding);
    size_t got;
    const uint8_t* info = in.take(in.u8() * 8, &got);
    if (got > 0) format->setData(kKeyMP3InfoFrame, 0, info, got);
    const int fd = memfd_create("mp3", MFD_CLOEXEC);
    sp<MP3Writer> writer = new MP3Writer(fd);
    sp<MediaAdapter> adapter = new MediaAdapter(format);
    if (writer->addSource(adapter) == OK && writer->start() == OK) {
        for (int i = 0; i < 64; ++i) {
            const uint32_t word = in.u8() | uint32_t(in.u8()) << 8;
            const uint8_t* bytes = in.take(word & 0x7FFF, &got);
            if (got == 0) break;
            MediaBuffer* buffer = new MediaBuffer(got);
            memcpy(buffer->data(), bytes, got);
            if (word & 0x8000) buffer->meta_data().setInt32(kKeyIsCodecConfig, 1);
            buffer->add_ref();
            if (adapter->pushBuffer(buffer) != OK) break;
        }
        adapter->stop();
        writer->stop();
    }
    writer.clear();
    if (fd >= 0) close(fd);
}

}  // namespace fuzztargets

#endif
