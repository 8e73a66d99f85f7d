#ifndef META_DATA_BASE_H_
#define META_DATA_BASE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <utils/String8.h>

namespace android {

// Four-character keys, first character in the top byte.
enum {
    kKeyMIMEType = 'mime',            // cstring
    kKeyWidth = 'widt',               // int32
    kKeyHeight = 'heig',              // int32
    kKeyDisplayWidth = 'dWid',        // int32
    kKeyDisplayHeight = 'dHgt',       // int32
    kKeySARWidth = 'sarW',            // int32
    kKeySARHeight = 'sarH',           // int32
    kKeyStride = 'strd',              // int32
    kKeySliceHeight = 'slht',         // int32
    kKeyCropRect = 'crop',            // rect
    kKeyRotation = 'rotA',            // int32, degrees
    kKeyIFramesInterval = 'ifiv',     // int32
    kKeyStride2 = 'str2',
    kKeyChannelCount = '#chn',        // int32
    kKeyChannelMask = 'chnm',         // int32
    kKeySampleRate = 'srte',          // int32
    kKeyPcmEncoding = 'PCMe',         // int32
    kKeyStoredPcmEncoding = 'PCMs',   // int32, when the samples are widened or narrowed on read
    kKeyPcmAsStored = 'PCMk',         // int32, start() param: hand out samples at their stored width
    kKeyKeepNalLengths = 'NALk',      // int32, start() param: AVC/HEVC samples stored behind NAL lengths
                                      // of this many bytes are handed out so, not as Annex-B
    kKeyBitsPerSample = 'sbit',       // int32
    kKeyFrameRate = 'frmR',           // int32
    kKeyBitRate = 'brte',             // int32, bit/s
    kKeyMaxBitRate = 'mxBr',          // int32
    kKeyStreamHeader = 'stHd',        // raw data
    kKeyESDS = 'esds',                // raw data
    kKeyAACProfile = 'aacp',          // int32
    kKeyAACAOT = 'aaot',              // int32
    kKeyIsADTS = 'adts',              // int32
    kKeyAVCC = 'avcc',                // raw data
    kKeyHVCC = 'hvcc',                // raw data
    kKeyVorbisInfo = 'vinf',          // raw data: identification header packet
    kKeyVorbisBooks = 'vboo',         // raw data: setup header packet
    kKeyFlacMetadata = 'flMd',        // raw data: "fLaC" and the metadata blocks
    kKeyOpusHeader = 'ohdr',          // raw data: the OpusHead packet (RFC 7845, 5.1)
    kKeyAV1C = 'av1c',                // raw data: AV1CodecConfigurationRecord
    kKeyIsSyncFrame = 'sync',         // int32
    kKeyIsCodecConfig = 'conf',       // int32
    kKeyTime = 'time',                // int64, us
    kKeyDecodingTime = 'decT',        // int64, us
    kKeyNTPTime = 'ntpT',             // uint64
    kKeyTargetTime = 'tarT',          // int64, us
    kKeyDuration = 'dura',            // int64, us
    kKeyColorFormat = 'colf',         // int32
    kKeyMaxInputSize = 'inpS',        // int32
    kKeyThumbnailTime = 'thbT',       // int64, us
    kKeyTrackID = 'trID',             // int32
    kKeyEncoderDelay = 'encd',        // int32, frames
    kKeyEncoderPadding = 'encp',      // int32, frames
    kKeyMediaLanguage = 'lang',       // cstring
    kKeyTitle = 'titl',               // cstring
    kKeyLocation = 'loc ',            // cstring, ISO 6709
    kKeyTimeScale = 'tmsl',           // int32
    kKeyFileType = 'ftyp',            // int32
    kKeyRealTimeRecording = 'rtrc',   // int32
    kKeyValidSamples = 'valD',        // int32
    kKeySkipSamples = 'skpS',         // int32, leading decoded samples not presented
    kKeySEI = 'sei ',                 // raw data
    kKeyMpegUserData = 'mpud',        // raw data
    kKeyPssh = 'pssh',                // raw data
    kKeyColorRange = 'cRng',          // int32
    kKeyColorPrimaries = 'cPrm',      // int32
    kKeyTransferFunction = 'tFun',    // int32
    kKeyColorMatrix = 'cMtx',         // int32
    kKeyHdrStaticInfo = 'hdrS',       // raw data
    kKey64BitFileOffset = 'fobt',     // int32
    kKey2ByteNalLength = '2NAL',      // int32
    kKeyIsUnreadable = 'unre',        // int32
    // Facts a track's index gives without reading its samples.
    kKeySampleCount = 'nSmp',         // int64: samples (buffers) the track's source hands out
    kKeySyncSampleCount = 'nSyn',     // int64: the sync samples among them
    kKeyTruncatedAtUs = 'trnT',       // int64, us: where the track's data runs past the end of the file
    // A track carried as stored: its sample entry (box header included) and
    // its handler type, so that a writer can copy it without knowing the codec.
    kKeySampleEntry = 'sEnt',         // raw data
    kKeyHandlerType = 'hdlT',         // int32, four-character code
    kKeyPcmBigEndian = 'pcBE',        // int32, 1 when PCM samples are big-endian
    // The user's own items, carried through an edit as they are.
    kKeyCreationTime = 'ctim',        // int64: seconds since 1904-01-01 (MP4 movie header)
    kKeyUserItems = 'usIt',           // raw data: MP4 udta boxes (meta/ilst, QuickTime text items), whole
    kKeyFlacUserBlocks = 'FUSR',      // raw data: FLAC VORBIS_COMMENT and PICTURE blocks with their headers
    // Extractor: the piece of the edit list a sample belongs to shows
    // [from, until) of the presentation. Writer: the sample may be shown only
    // there (set by the caller, never taken over from a read sample).
    kKeySegmentFromUs = 'sgFr',       // int64, us
    kKeySegmentUntilUs = 'sgUn',      // int64, us; absent: no end
    kKeyShownFromUs = 'shFr',         // int64, us
    kKeyShownUntilUs = 'shUn',        // int64, us; absent: no end
    // MP3 files: where the frames begin (an info frame included), where the
    // audio frames begin and where they end (tags follow). The MP3 writer
    // takes the bytes around the frames and the source's info frame as they are.
    kKeyMP3FramesStart = 'm3FS',      // int64, file offset
    kKeyMP3AudioStart = 'm3AS',       // int64, file offset
    kKeyMP3AudioEnd = 'm3AE',         // int64, file offset
    kKeyMP3FrontTags = 'm3FT',        // raw data
    kKeyMP3InfoFrame = 'm3IF',        // raw data
    kKeyMP3EndTags = 'm3ET',          // raw data
    // An MP3 frame's part in the bit reservoir: the main data bytes it takes
    // from the frames before it, and those it holds itself.
    kKeyMP3MainDataBegin = 'm3MB',    // int32
    kKeyMP3MainDataBytes = 'm3MD',    // int32
};

enum {
    kTypeESDS = 'esds',
    kTypeAVCC = 'avcc',
    kTypeHVCC = 'hvcc',
    kTypeD263 = 'd263',
};

// Typed values under four-character keys: C strings, int32, int64, float,
// pointers, rectangles and raw blobs tagged with a type.
class MetaDataBase {
public:
    MetaDataBase();
    MetaDataBase(const MetaDataBase& from);
    MetaDataBase& operator=(const MetaDataBase& rhs);
    virtual ~MetaDataBase();

    enum Type {
        TYPE_NONE = 'none',
        TYPE_C_STRING = 'cstr',
        TYPE_INT32 = 'in32',
        TYPE_INT64 = 'in64',
        TYPE_FLOAT = 'floa',
        TYPE_POINTER = 'ptr ',
        TYPE_RECT = 'rect',
    };

    void clear();
    bool remove(uint32_t key);

    bool setCString(uint32_t key, const char* value);
    bool setInt32(uint32_t key, int32_t value);
    bool setInt64(uint32_t key, int64_t value);
    bool setFloat(uint32_t key, float value);
    bool setPointer(uint32_t key, void* value);
    bool setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom);

    bool findCString(uint32_t key, const char** value) const;
    bool findInt32(uint32_t key, int32_t* value) const;
    bool findInt64(uint32_t key, int64_t* value) const;
    bool findFloat(uint32_t key, float* value) const;
    bool findPointer(uint32_t key, void** value) const;
    bool findRect(uint32_t key, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;

    // Copies the bytes; answers true when the key replaced an earlier value.
    bool setData(uint32_t key, uint32_t type, const void* data, size_t size);
    // The pointer stays valid until the key is set again or removed; for a
    // scalar type, only until any key is set or removed.
    bool findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const;
    bool hasData(uint32_t key) const;

    size_t countEntries() const { return mItems.size(); }
    // Keys in ascending order, for conversion and dumps.
    std::vector<uint32_t> keys() const;

    String8 toString() const;
    void dumpToLog() const;

private:
    // One flat array sorted by key: a sample's few keys cost one allocation,
    // and a copy another. Scalars live in the entry; C strings and data live
    // in a block of their own, so their pointers survive changes to other
    // keys.
    struct typed_data {
        static constexpr size_t kInline = 16;
        uint32_t mKey = 0;
        uint32_t mType = TYPE_NONE;
        size_t mSize = 0;
        uint8_t mInline[kInline] = {};
        std::vector<uint8_t> mHeap;
        const uint8_t* data() const { return mHeap.empty() ? mInline : mHeap.data(); }
        void assign(uint32_t type, const uint8_t* bytes, size_t size);
    };
    const typed_data* find(uint32_t key) const;
    std::vector<typed_data> mItems;
};

}  // namespace android

#endif
