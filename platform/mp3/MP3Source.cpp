// Hands out an MP3 stream one frame per buffer, walking from the layout's first frame to its audio
// end. mOffset is the byte position of the next frame and mFrame is its index, which sets each
// buffer's time. nextHeader finds the header at mOffset, resyncs past damage and moves mFrame for
// the bytes it skipped; seekTo and readNext both step through it. onStart and seekTo restart the
// walk at the first frame. When the layout states trailing padding, readNext marks how many
// samples of the final frames are valid.
#define LOG_TAG "MP3Source"
#include "mp3/MP3Source.h"


#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

MP3Source::MP3Source(const sp<DataSource>& source, const MP3Layout& layout, const sp<MetaData>& format)
    : TrackSource(format), mSource(source), mReader(source), mLayout(layout), mOffset(layout.firstFrame), mFrame(0) {}

status_t MP3Source::onStart() {
    mOffset = mLayout.firstFrame;
    mFrame = 0;
    return OK;
}

status_t MP3Source::nextHeader(MP3FrameHeader* header) {
    // Four header bytes must fit before the audio end; otherwise the walk is over.
    if (mOffset + 4 > mLayout.end) return ERROR_END_OF_STREAM;
    uint8_t h[4];
    if (readAt(mOffset, h, 4) != 4) return ERROR_IO;
    // A frame counts only if its header parses and matches the stream's first header; otherwise
    // the search resumes one byte further on.
    if (ParseMP3FrameHeader(h, header) && SameMP3Stream(*header, mLayout.header)) return OK;
    const off64_t next = FindMP3Frame(mSource, mOffset + 1, mLayout.end, mLayout.end, header);
    ALOGW("no frame at %lld: %s", (long long)mOffset, next < 0 ? "none after it" : "skipped to the next");
    if (next < 0) return ERROR_MALFORMED;
    // A damaged frame keeps its time: what follows is not moved earlier, and
    // the gap shows where audio was lost.
    mFrame += (next - mOffset + header->frameBytes / 2) / header->frameBytes;
    // Skipped bytes become frames rounded to the nearest: skipping 1000 bytes with 418-byte frames
    // adds (1000 + 209) / 418 = 2.
    mOffset = next;
    return OK;
}

// Frames differ in length: the walk goes from the first to the one wanted.
status_t MP3Source::seekTo(int64_t timeUs, SeekMode mode) {
    // Target frame index from the time, the sample rate and the samples per frame.
    const uint64_t target = SeekUnitIndex(timeUs, mLayout.header.sampleRate, mLayout.header.samples, mode);
    mOffset = mLayout.firstFrame;
    mFrame = 0;
    MP3FrameHeader header;
    while (mFrame < target) {
        const status_t err = nextHeader(&header);
        // Running out of frames before the target leaves the position at the end, so the next read
        // reports end of stream.
        if (err == ERROR_END_OF_STREAM) return OK;
        if (err != OK) return err;
        // Only the header is read; the frame body is stepped over by its stated length.
        mOffset += header.frameBytes;
        ++mFrame;
    }
    return OK;
}

status_t MP3Source::readNext(MediaBufferBase** out) {
    MP3FrameHeader header;
    const status_t err = nextHeader(&header);
    if (err != OK) return err;
    // After a frame that runs past the audio end, the position jumps to the end so that later
    // reads report end of stream.
    if (mOffset + header.frameBytes > mLayout.end) {
        ALOGW("the last frame is cut short at %lld", (long long)mLayout.end);
        mOffset = mLayout.end;
        return ERROR_MALFORMED;
    }
    // Time comes from the samples before this frame: frame 100 at 1152 samples and 44100 Hz starts
    // at 115200 / 44100 s, about 2.612 s.
    MediaBuffer* buffer = NewSampleBuffer(header.frameBytes, TicksToUs(mFrame * header.samples, header.sampleRate));
    if (buffer == nullptr) return NO_MEMORY;
    if (readAt(mOffset, buffer->data(), header.frameBytes) != ssize_t(header.frameBytes)) {
        buffer->release();
        return ERROR_IO;
    }
    // Samples of this frame before the padding at the end begins.
    if (mLayout.trailingSamples > 0 && mLayout.frames > 0) {
        // With 1000 frames of 1152 samples and 500 trailing, audio ends at sample 1151500; frame
        // 999 starts at 1150848 and keeps 652 samples, and any later frame keeps 0.
        const uint64_t endSample = mLayout.frames * header.samples - mLayout.trailingSamples;
        const uint64_t first = mFrame * header.samples;
        if (endSample < first + header.samples) {
            buffer->meta_data().setInt32(kKeyValidSamples, int32_t(endSample > first ? endSample - first : 0));
        }
    }
    // The position moves only after a good read, so a failed read leaves the same frame to try
    // again.
    mOffset += header.frameBytes;
    ++mFrame;
    *out = buffer;
    return OK;
}

}  // namespace android
