#ifndef MATROSKA_TRACK_H_
#define MATROSKA_TRACK_H_

#include <cstdint>
#include <string>
#include <vector>

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ByteReader.h>
#include <utils/Errors.h>

namespace android {
namespace matroska {

// One track of the segment as its TrackEntry describes it, with the format
// the codec layer reads (MIME type and codec configuration under its keys).
struct Track {
    uint64_t number = 0;
    sp<MetaData> meta = new MetaData;
    bool isVideo = false;
    uint32_t nalLengthSize = 0;       // AVC/HEVC length prefix; 0 for other codecs
    uint64_t defaultDurationNs = 0;   // 0 when the track does not say
    uint64_t codecDelayNs = 0;
    int32_t sampleRate = 0;           // audio
    uint32_t bitDepth = 0;            // audio, as the track states it
    uint32_t pcmSwapBytes = 0;        // big-endian PCM: bytes per sample to reverse
    bool opus = false;
    bool aac = false;
    bool flac = false;
    uint32_t pcmFrameBytes = 0;       // PCM: bytes of one sample of every channel
    std::vector<uint8_t> entry;  // the TrackEntry payload as stored, for writing it again
    // Opus and AAC: the time of the track's first block, from which its
    // frames follow each other on a grid of whole frames. Set while the
    // segment is read, before the track is shared.
    mutable int64_t gridAnchorUs = INT64_MIN;

    // Nanoseconds of `samples` at the track's rate, for laced frames and
    // discarded padding.
    uint64_t samplesToNs(uint64_t samples) const;
};

// Reads one TrackEntry. ERROR_UNSUPPORTED for a track that is neither audio
// nor video, disabled, encoded (compressed or encrypted) or of a codec not
// handed out; ERROR_MALFORMED when its codec configuration is unusable.
status_t ParseTrackEntry(const ByteReader& entry, Track* track);

// Maps the CodecID and CodecPrivate onto the track's format.
status_t MapCodec(const std::string& codecId, const ByteReader& codecPrivate, Track* track);

// Nanoseconds one frame lasts: the track's default duration, else what the
// codec fixes (Opus by its TOC, AAC 1024 samples, FLAC by its frame header,
// PCM by its size); 0 when unknown.
int64_t FrameDurationNs(const Track& track, const uint8_t* frame, size_t size);

// A block time of an Opus or AAC track put back onto the track's grid of
// frames, which rounding to the timestamp scale moved it off; times further
// off than `toleranceUs` (a gap) stay as they are.
int64_t OnFrameGrid(const Track& track, int64_t us, int64_t toleranceUs);

// Xiph lacing sizes (Matroska lacing, also the Vorbis CodecPrivate): each
// size is a run of 255s and the byte below 255 that ends it.
bool ReadXiphSize(ByteReader* r, uint64_t* size);

}  // namespace matroska
}  // namespace android

#endif
