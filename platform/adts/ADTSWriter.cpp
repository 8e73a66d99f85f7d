// Writes AAC access units as an ADTS stream. The public ADTSWriter methods forward to a
// SingleSourceWriter, which calls back into Impl as its Format. checkSource pulls the profile,
// rate index and channel configuration out of the track's ESDS, and writeSample depends on those
// three fields. It puts a seven-byte header built from them and the frame length before every
// buffer. No file header or trailer is written, since each frame describes itself.
#define LOG_TAG "ADTSWriter"
#include <media/stagefright/ADTSWriter.h>

#include <cstring>

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "media/CodecSpecificData.h"
#include "writer/SingleSourceWriter.h"

namespace android {

namespace {

constexpr size_t kHeaderBytes = 7;
// Because the 7 header bytes count toward it, a payload can be at most 8184 bytes.
constexpr size_t kMaxFrameBytes = 8191;  // 13-bit frame_length
constexpr uint32_t kSbr = 5, kPs = 29;

// The fields of an AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) that an
// ADTS header repeats; false for what it cannot state.
bool adtsFields(const uint8_t* asc, size_t size, uint32_t* profile, uint32_t* rateIndex, uint32_t* channels) {
    if (size < 2) return false;
    // Packs up to four bytes big-endian into bits 31 to 0, with missing bytes read as zero. Object
    // type is then bits 31 to 27, rate index 26 to 23 and channels 22 to 19.
    const uint64_t bits = uint64_t(asc[0]) << 24 | uint64_t(asc[1]) << 16 | uint64_t(size > 2 ? asc[2] : 0) << 8 |
                          (size > 3 ? asc[3] : 0);
    uint32_t object = uint32_t(bits >> 27);
    *rateIndex = (bits >> 23) & 0x0F;
    *channels = (bits >> 19) & 0x0F;
    // SBR or PS signalled explicitly: the header carries the core object,
    // and decoders find the extension in the stream.
    if (object == kSbr || object == kPs) {
        if (size < 3) return false;
        // After a 5-bit object, 4-bit rate index, 4-bit channel field and 4-bit extension rate
        // index, the core object sits in bits 14 to 10. The rate index stays the one read first.
        object = (bits >> 10) & 0x1F;
    }
    *profile = object - 1;
    // Only objects 1 to 4 fit the 2-bit profile field, indices 0 to 12 name a rate, and
    // configurations 1 to 7 fit the 3-bit channel field. For example, 0x12 0x10 gives object 2
    // (profile 1), rate index 4 and 2 channels.
    return object >= 1 && object <= 4 && *rateIndex < 13 && *channels >= 1 && *channels <= 7;
}

}  // namespace

struct ADTSWriter::Impl : public SingleSourceWriter::Format {
    explicit Impl(int fd) : core(fd, "ADTSWriter", this) {}
    ~Impl() override { core.stop(); }

    status_t checkSource(const sp<MetaData>& format) override;
    // ADTS has no file header, so nothing precedes the first frame.
    status_t writeHeader(ByteSink&, const sp<MetaData>&) override { return OK; }
    status_t writeSample(ByteSink& sink, MediaBufferBase& buffer) override;
    status_t finish(ByteSink&) override { return OK; }
    size_t writeBuffer() const override { return FdSink::kWriterBuffer; }

    uint32_t profile = 0, rateIndex = 0, channels = 0;
    SingleSourceWriter core;  // last: stopped before the rest goes
};

status_t ADTSWriter::Impl::checkSource(const sp<MetaData>& format) {
    const char* mime = nullptr;
    // The MIME type is compared without regard to case.
    if (!format->findCString(kKeyMIMEType, &mime) || strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC) != 0) {
        ALOGE("only AAC can be written (got %s)", mime ? mime : "no MIME type");
        return ERROR_UNSUPPORTED;
    }
    uint32_t type;
    const void* esds = nullptr;
    size_t size = 0;
    const uint8_t* asc = nullptr;
    size_t ascSize = 0;
    if (!format->findData(kKeyESDS, &type, &esds, &size) ||
        !esdsDecoderSpecificInfo(static_cast<const uint8_t*>(esds), size, &asc, &ascSize) ||
        !adtsFields(asc, ascSize, &profile, &rateIndex, &channels)) {
        ALOGE("an AAC configuration that an ADTS header cannot state");
        return ERROR_UNSUPPORTED;
    }
    return OK;
}

status_t ADTSWriter::Impl::writeSample(ByteSink& sink, MediaBufferBase& buffer) {
    const size_t size = buffer.range_length();
    const size_t length = size + kHeaderBytes;
    if (length > kMaxFrameBytes) {
        ALOGE("an access unit of %zu bytes does not fit in an ADTS frame", size);
        return ERROR_MALFORMED;
    }
    // MPEG-4, no CRC, buffer fullness 0x7FF (variable rate), one raw data block.
    const uint8_t header[kHeaderBytes] = {
        0xFF, 0xF1, uint8_t(profile << 6 | rateIndex << 2 | channels >> 2),
        uint8_t((channels & 3) << 6 | length >> 11), uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F), 0xFC};
    // For profile 1, rate index 4, 2 channels and a 371-byte payload, the length is 378. Bytes 2
    // to 5 become 0x50, 0x80, 0x2F and 0x5F.
    const status_t err = sink.write(header, kHeaderBytes);
    // The payload is taken from the buffer's range, so bytes outside range_offset and range_length
    // are not written. A failed header write stops before the payload.
    return err != OK ? err : sink.write(static_cast<const uint8_t*>(buffer.data()) + buffer.range_offset(), size);
}

// Impl builds core with itself as the Format, so the callbacks land in this Impl.
ADTSWriter::ADTSWriter(int fd) : mImpl(new Impl(fd)) {}
ADTSWriter::~ADTSWriter() {}

// Every public call goes to core, which owns the source and the writing thread state.
status_t ADTSWriter::addSource(const sp<MediaSource>& source) { return mImpl->core.addSource(source); }
status_t ADTSWriter::start(MetaData*) { return mImpl->core.start(); }
status_t ADTSWriter::stop() { return mImpl->core.stop(); }
status_t ADTSWriter::pause() { return mImpl->core.pause(); }
bool ADTSWriter::reachedEOS() { return mImpl->core.reachedEOS(); }

}  // namespace android
