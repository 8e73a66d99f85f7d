// Writes MPEG audio layer III buffers to a file descriptor by supplying the format hooks that
// SingleSourceWriter calls. checkSource stores the track format, which writeHeader and finish read
// later for the tags and the encoder delay. The first audio frame reserves room for an info frame
// at its own position. Each frame then updates the frame count, byte count, CRC and seek marks.
// finish overwrites that room with the totals and a 100-entry table of contents, then appends the
// end tags. Codec-config buffers hold bit-reservoir bytes, which are packed into a frame of their
// own before the next audio frame.
#define LOG_TAG "MP3Writer"
#include <media/stagefright/MP3Writer.h>

#include <cstring>
#include <vector>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "mp3/MP3FrameHeader.h"
#include "mp3/MP3InfoFrame.h"
#include "writer/SingleSourceWriter.h"

namespace android {

namespace {

// The decoder's own delay, which the extension's fields leave out.
constexpr int32_t kDecoderDelay = 529;
// Frame positions kept for the seek table: every n-th, n doubling when full,
// so that memory does not grow with the stream.
constexpr size_t kMarks = 4096;
// main_data_begin has 9 bits.
constexpr size_t kMaxReservoir = 511;

// Copies a metadata blob; the vector is empty when the key is missing, its data is null or its
// size is 0.
std::vector<uint8_t> blob(const sp<MetaData>& meta, uint32_t key) {
    uint32_t type;
    const void* data = nullptr;
    size_t size = 0;
    if (!meta->findData(key, &type, &data, &size) || data == nullptr) return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

}  // namespace

struct MP3Writer::Impl : public SingleSourceWriter::Format {
    explicit Impl(int fd) : core(fd, "MP3Writer", this) {}
    ~Impl() override { core.stop(); }

    status_t checkSource(const sp<MetaData>& format) override;
    status_t writeHeader(ByteSink& sink, const sp<MetaData>& format) override;
    status_t writeSample(ByteSink& sink, MediaBufferBase& buffer) override;
    status_t finish(ByteSink& sink) override;
    size_t writeBuffer() const override { return FdSink::kWriterBuffer; }

    status_t writeFrame(ByteSink& sink, const uint8_t* data, size_t size);
    void mark(uint64_t offset);
    void fillToc(MP3InfoFields* fields) const;

    sp<MetaData> format;
    // Filled from the first audio frame and used again in finish to build the info frame.
    uint8_t infoHeader[4] = {};
    MP3FrameHeader first;
    int64_t infoAt = -1;  // where the info frame goes; -1 before the first frame
    // Audio frames written; the info frame is not counted.
    uint64_t frames = 0;
    // Starts at the info frame's size, so the offsets are measured from where the info frame
    // begins.
    uint64_t musicBytes = 0;
    // Running CRC over the audio frames only; the info frame is not included.
    uint16_t musicCrc = 0;
    bool variableBitrate = false;
    std::vector<uint64_t> marks;  // music offsets of frames 0, stride, 2 * stride...
    uint64_t stride = 1;
    std::vector<uint8_t> reservoir;  // main data bytes for a frame made before the next
    SingleSourceWriter core;  // last: stopped before the rest goes
};

// The MIME comparison ignores case. The stored format is what writeHeader and finish read later.
status_t MP3Writer::Impl::checkSource(const sp<MetaData>& meta) {
    const char* mime = nullptr;
    if (!meta->findCString(kKeyMIMEType, &mime) || strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_MPEG) != 0) {
        ALOGE("only MPEG audio layer III can be written (got %s)", mime ? mime : "no MIME type");
        return ERROR_UNSUPPORTED;
    }
    format = meta;
    return OK;
}

// The second argument is ignored; the format stored by checkSource supplies the front tags.
status_t MP3Writer::Impl::writeHeader(ByteSink& sink, const sp<MetaData>&) {
    const std::vector<uint8_t> front = blob(format, kKeyMP3FrontTags);
    return front.empty() ? OK : sink.write(front.data(), front.size());
}

void MP3Writer::Impl::mark(uint64_t offset) {
    if (frames % stride != 0) return;
    // When the table is full, every second mark is kept and the stride doubles. For example, 4096
    // marks for frames 0 to 4095 become 2048 marks for 0, 2, ... 4094, and frame 4096 is then
    // added with stride 2.
    if (marks.size() == kMarks) {
        for (size_t i = 0; i < kMarks / 2; ++i) marks[i] = marks[2 * i];
        marks.resize(kMarks / 2);
        stride *= 2;
        if (frames % stride != 0) return;
    }
    marks.push_back(offset);
}

status_t MP3Writer::Impl::writeSample(ByteSink& sink, MediaBufferBase& buffer) {
    // The payload starts at the buffer's range offset, not at data().
    const uint8_t* data = static_cast<const uint8_t*>(buffer.data()) + buffer.range_offset();
    const size_t size = buffer.range_length();
    int32_t config = 0;
    if (buffer.meta_data().findInt32(kKeyIsCodecConfig, &config) && config) {
        // Bit reservoir for the next frame; it goes into a frame of its own.
        if (size > kMaxReservoir) return ERROR_MALFORMED;
        reservoir.assign(data, data + size);
        return OK;
    }
    // The reservoir frame is built from the following audio buffer's data and written before it.
    // If that buffer has fewer than 4 bytes, the reservoir is kept.
    if (!reservoir.empty() && size >= 4) {
        const std::vector<uint8_t> made = BuildMP3ReservoirFrame(data, reservoir.data(), reservoir.size());
        reservoir.clear();
        if (made.empty()) return ERROR_MALFORMED;
        const status_t err = writeFrame(sink, made.data(), made.size());
        if (err != OK) return err;
    }
    // One or more whole frames: a long copy hands them over in runs.
    for (size_t at = 0; at < size;) {
        MP3FrameHeader h;
        // A header that does not parse, or a frame longer than what remains, sends the whole rest
        // to writeFrame, which rejects it. A 1254-byte buffer of three 418-byte frames goes out as
        // three writes.
        const size_t frame = size - at >= 4 && ParseMP3FrameHeader(data + at, &h) && h.frameBytes <= size - at
                                 ? h.frameBytes
                                 : size - at;
        const status_t err = writeFrame(sink, data + at, frame);
        if (err != OK) return err;
        at += frame;
    }
    return OK;
}

status_t MP3Writer::Impl::writeFrame(ByteSink& sink, const uint8_t* data, size_t size) {
    MP3FrameHeader h;
    // A frame that is not one whole frame of the stream would make the file
    // unreadable from there on.
    if (size < 4 || !ParseMP3FrameHeader(data, &h) || h.frameBytes != size || (infoAt >= 0 && !SameMP3Stream(h, first))) {
        ALOGE("not one whole layer III frame of the stream (%zu bytes)", size);
        return ERROR_MALFORMED;
    }
    status_t err;
    // The first frame sets the reference header and writes zeros of the info frame's size, which
    // finish fills in place.
    if (infoAt < 0) {
        MP3FrameHeader info;
        if (!MP3InfoFrameHeader(data, infoHeader, &info)) return ERROR_MALFORMED;
        first = h;
        infoAt = sink.position();
        const std::vector<uint8_t> room(info.frameBytes, 0);
        if ((err = sink.write(room.data(), room.size())) != OK) return err;
        musicBytes = info.frameBytes;
    } else if (h.bitrate != first.bitrate) {
        variableBitrate = true;
    }
    // Marking before the size is added records where this frame starts.
    mark(musicBytes);
    if ((err = sink.write(data, size)) != OK) return err;
    musicCrc = MP3TagCrc(data, size, musicCrc);
    musicBytes += size;
    ++frames;
    return OK;
}

void MP3Writer::Impl::fillToc(MP3InfoFields* f) const {
    for (uint64_t i = 0; i < 100 && !marks.empty(); ++i) {
        // Entry i points at the frame i percent of the way in. With 10000 frames and stride 4, i =
        // 50 gives 50 * 10000 / 100 / 4 = 1250, the mark of frame 5000. Its offset is scaled to
        // 256 over musicBytes and capped at 255.
        const uint64_t m = std::min<uint64_t>(i * frames / 100 / stride, marks.size() - 1);
        f->toc[i] = uint8_t(std::min<uint64_t>(255, marks[m] * 256 / musicBytes));
    }
}

status_t MP3Writer::Impl::finish(ByteSink& sink) {
    status_t err;
    // Skipped when no audio frame was written, since no room was reserved.
    if (infoAt >= 0) {
        MP3InfoFields f;
        f.frames = frames;
        f.musicBytes = musicBytes;
        f.variableBitrate = variableBitrate;
        f.musicCrc = musicCrc;
        // Without the keys, delay defaults to the decoder delay so 0 is stored, and padding
        // defaults to 0.
        int32_t delay = kDecoderDelay, padding = 0;
        format->findInt32(kKeyEncoderDelay, &delay);
        format->findInt32(kKeyEncoderPadding, &padding);
        // A delay of 1105 is stored as 576 and a padding of 0 as 529: the decoder delay is taken
        // off one and added to the other.
        f.delay = uint32_t(std::max(0, delay - kDecoderDelay));
        f.padding = uint32_t(std::max(0, padding) + kDecoderDelay);
        if (f.delay > 0xFFF || f.padding > 0xFFF) ALOGW("delay %u or padding %u does not fit in 12 bits", f.delay, f.padding);
        fillToc(&f);
        // Any info-frame blob from the source format is passed along to the builder.
        const std::vector<uint8_t> info = BuildMP3InfoFrame(infoHeader, f, blob(format, kKeyMP3InfoFrame));
        // Overwrites the zeros reserved before the first frame.
        if ((err = sink.writeAt(infoAt, info.data(), info.size())) != OK) return err;
    }
    const std::vector<uint8_t> end = blob(format, kKeyMP3EndTags);
    return end.empty() ? OK : sink.write(end.data(), end.size());
}

MP3Writer::MP3Writer(int fd) : mImpl(new Impl(fd)) {}
MP3Writer::~MP3Writer() {}

// Public calls forward to the shared writer core; start ignores its metadata.
status_t MP3Writer::addSource(const sp<MediaSource>& source) { return mImpl->core.addSource(source); }
status_t MP3Writer::start(MetaData*) { return mImpl->core.start(); }
status_t MP3Writer::stop() { return mImpl->core.stop(); }
status_t MP3Writer::pause() { return mImpl->core.pause(); }
bool MP3Writer::reachedEOS() { return mImpl->core.reachedEOS(); }

}  // namespace android
