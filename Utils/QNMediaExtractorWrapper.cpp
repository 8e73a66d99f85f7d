// Demultiplexes one file through a stagefright extractor and hands out the samples of the selected
// tracks in time order. setDataSource attaches the extractor once and caches the summed bitrate
// and the longest duration. selectTrack starts a track source and adds a TrackInfo, and
// fetchTrackSamples keeps one pending sample per selected track and picks the earliest. advance
// releases that sample, while the read and query methods copy it, wrap it or describe it.
// getTrackFormat turns track metadata into an AMessage, adds FLAC codec data and a bookmark size,
// and marks the track whose PCM is re-packed to 24 bits on delivery. The PCM, FLAC-raw and
// NAL-length settings only affect format reads and track selections made after them.
#define LOG_TAG "QNMediaExtractorWrapper"
#include "QNMediaExtractorWrapper.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include <log/log.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/foundation/ADebug.h>

#include "QNMediaEditorAdapter.h"
#include "QNMediaEditorDefs.h"
#include "QNMediaEditorUtils.h"

namespace android {
namespace qnmediaeditor {

namespace {

// The raw STREAMINFO metadata block (header included) of a FLAC track.
const uint32_t kKeyFlacStreamInfoRaw = 'FRAW';

// Bounds the re-reads after EDITOR_ERROR_CORRUPT_NAL within one fetch; a track that is still
// corrupt after them is treated as ended.
const int kMaxCorruptNalRetries = 101;
// A bookmark size above this is logged and left out of the track format.
const uint64_t kMaxBookmarkSize = 1000000;

// Stops a source that leaves the table; a refusal cannot be acted on here.
void stopSource(const sp<IMediaSource>& source, size_t trackIndex) {
    const status_t err = source->stop();
    if (err != OK) ALOGE("stopping track %zu failed with error %d", trackIndex, err);
}

// A sample handed out without a copy: the buffer keeps the source's own
// buffer alive and shows its bytes.
class HeldSample : public ABuffer {
public:
    // The ABuffer points at the sample's valid range without copying, so its bytes stay valid only
    // while mSample is referenced.
    explicit HeldSample(MediaBufferBase* sample)
        : ABuffer(static_cast<uint8_t*>(sample->data()) + sample->range_offset(), sample->range_length()),
          mSample(sample) {
        // A source may hand a buffer out uncounted, the one release() being
        // the reader's: count that reference before adding this one.
        if (mSample->refcount() == 0) mSample->add_ref();
        // This reference is dropped in the destructor, so the sample outlives the release that
        // advance or a seek later makes on it.
        mSample->add_ref();
    }

protected:
    ~HeldSample() override { mSample->release(); }

private:
    MediaBufferBase* const mSample;
};

}  // namespace

// A bitrate or duration of -1 means unknown until a source is attached; a convert index of -1
// means no track is re-packed.
QNMediaExtractorWrapper::QNMediaExtractorWrapper()
    : mTotalBitrate(-1),
      mDurationUs(-1),
      mFlacRaw(false),
      mKeepPcm32(false),
      mConvertTrackIndex(-1),
      mConvertPcmEncoding(0) {}

QNMediaExtractorWrapper::~QNMediaExtractorWrapper() {
    // The last reference is gone: no other thread can be inside.
    releaseTrackSamples();
    // Pending samples are released above before each source is stopped.
    for (size_t i = 0; i < mSelectedTracks.size(); ++i) {
        stopSource(mSelectedTracks[i].mSource, mSelectedTracks[i].mTrackIndex);
    }
    mSelectedTracks.clear();
    mDataSource.clear();
    mExtractor.clear();
}

// A second call after a success returns BAD_VALUE. After a failure (a bad source or no extractor
// found) mExtractor stays null, and the call may be repeated.
status_t QNMediaExtractorWrapper::setDataSource(int fd, int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mExtractor != nullptr) return BAD_VALUE;
    sp<DataSource> source = new FileSource(fd, offset, length);
    const status_t err = source->initCheck();
    if (err != OK) return err;
    // The factory picks the extractor by sniffing the source; a null result becomes
    // ERROR_UNSUPPORTED in attachLocked.
    return attachLocked(source, MediaExtractorFactory::Create(source, nullptr));
}

status_t QNMediaExtractorWrapper::setExtractorForTest(const sp<DataSource>& source,
                                                      const sp<IMediaExtractor>& extractor) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mExtractor != nullptr) return BAD_VALUE;
    return attachLocked(source, extractor);
}

status_t QNMediaExtractorWrapper::attachLocked(const sp<DataSource>& source,
                                               const sp<IMediaExtractor>& extractor) {
    // Assigned before the null check, so a null extractor leaves mExtractor null and the data
    // source unattached.
    mExtractor = extractor;
    if (mExtractor == nullptr) return ERROR_UNSUPPORTED;
    mDataSource = source;
    updateDurationAndBitrate();
    return OK;
}

// Resets and recomputes the cached totals over every track, and also clears the convert mark. Each
// track's kKeyBitRate is summed, but one track without it makes the total -1 for the rest of the
// loop: 128000, then a missing rate, then 64000 gives -1. Duration is the longest kKeyDuration,
// and stays -1 if no track publishes one.
void QNMediaExtractorWrapper::updateDurationAndBitrate() {
    mConvertTrackIndex = -1;
    mTotalBitrate = 0;
    mDurationUs = -1;
    for (size_t i = 0; i < mExtractor->countTracks(); ++i) {
        sp<MetaData> meta = mExtractor->getTrackMetaData(i, 0);
        if (meta == nullptr) {
            ALOGW("no metadata for track %zu", i);
            continue;
        }
        int32_t bitrate;
        if (meta->findInt32(kKeyBitRate, &bitrate)) {
            if (mTotalBitrate >= 0) mTotalBitrate += bitrate;
        } else {
            const char* mime;
            // A track without a bitrate must still publish a mime type; otherwise CHECK aborts the
            // process.
            CHECK(meta->findCString(kKeyMIMEType, &mime));
            ALOGV("track of type '%s' does not publish bitrate", mime);
            mTotalBitrate = -1;
        }
        int64_t durationUs;
        if (meta->findInt64(kKeyDuration, &durationUs) && durationUs > mDurationUs) {
            mDurationUs = durationUs;
        }
    }
}

// Answers 0 before a source is attached.
size_t QNMediaExtractorWrapper::countTracks() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mExtractor == nullptr ? 0 : mExtractor->countTracks();
}

status_t QNMediaExtractorWrapper::getTrackFormat(size_t index, sp<AMessage>* format) {
    std::lock_guard<std::mutex> lock(mLock);
    if (format == nullptr) return BAD_VALUE;
    *format = nullptr;
    if (mExtractor == nullptr) return BAD_VALUE;
    // An out-of-range index gives -ERANGE, with *format already cleared.
    if (index >= mExtractor->countTracks()) return -ERANGE;

    sp<MetaData> meta = mExtractor->getTrackMetaData(index, 0);
    // Our additions rewrite the metadata; keep them off the extractor's object.
    if (meta != nullptr) meta = new MetaData(*meta);

    int encoding = 0;
    // With mKeepPcm32 set, only 64-bit float is described again. Without it, the track may be
    // marked for 24-bit re-packing. The mark stays in members and affects samples of that track
    // delivered later, and only the last track found to need conversion is remembered.
    if (meta != nullptr && mKeepPcm32) describeStoredPcm(meta.get());
    if (meta != nullptr && !mKeepPcm32 && QNMediaEditorUtils::IsNeedConvert32To24(meta, &encoding)) {
        mConvertTrackIndex = static_cast<int32_t>(index);
        mConvertPcmEncoding = encoding;
    }

    const status_t err = QNMediaEditorUtils::ConvertMetaDataToMessage(meta, format);
    // A FLAC failure is only logged; the format is still returned with err. On a non-FLAC track,
    // makeFlacCSD fails at the missing raw block and logs it.
    if (err == OK && mFlacRaw && meta != nullptr && !makeFlacCSD(meta, format)) {
        ALOGD("not support flac raw format");
    }

    int64_t bookmarkSize;
    // For example, a stored size of 4096 is added as "AM-bookmarksize" 4096, while -1 reads as
    // 2^64-1 unsigned and is rejected.
    if (*format != nullptr && meta != nullptr && meta->findInt64(kEditorKeyBookmarkSize, &bookmarkSize)) {
        // Read as unsigned so that a negative size counts as out of bounds.
        const uint64_t size = static_cast<uint64_t>(bookmarkSize);
        if (size <= kMaxBookmarkSize) {
            (*format)->setInt32("AM-bookmarksize", static_cast<int32_t>(size));
            ALOGD("has bookmarksize %d", static_cast<int32_t>(size));
        } else {
            ALOGD("weird bookmark size %lld", static_cast<long long>(bookmarkSize));
        }
    }
    return err;
}

sp<MetaData> QNMediaExtractorWrapper::getTrackMeta(size_t index, uint32_t flags) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (mExtractor == nullptr || index >= mExtractor->countTracks()) return nullptr;
    return mExtractor->getTrackMetaData(index, flags | IMediaExtractor::kIncludeExtensiveMetaData);
}

// Drops each pending sample and resets its time to -1; the tracks stay selected and their sources
// keep running.
void QNMediaExtractorWrapper::releaseTrackSamples() {
    for (size_t i = 0; i < mSelectedTracks.size(); ++i) {
        TrackInfo& info = mSelectedTracks.editItemAt(i);
        if (info.mSample != nullptr) {
            info.mSample->release();
            info.mSample = nullptr;
            info.mSampleTimeUs = -1;
        }
    }
}

status_t QNMediaExtractorWrapper::getFileFormat(sp<AMessage>* format) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (format == nullptr) return BAD_VALUE;
    *format = nullptr;
    if (mExtractor == nullptr) return BAD_VALUE;

    sp<MetaData> meta = mExtractor->getMetaData();
    // The file metadata and its mime type are required; CHECK aborts the process if either is
    // missing.
    CHECK(meta != nullptr);
    const char* mime;
    CHECK(meta->findCString(kKeyMIMEType, &mime));

    sp<AMessage> msg = new AMessage;
    *format = msg;
    msg->setString("mime", mime, -1);

    uint32_t type;
    const void* data;
    size_t size;
    const char* text;
    // Each byte item is copied into a new ABuffer, so the message does not point into the
    // extractor's metadata; a null buffer simply leaves the key out.
    auto setCopy = [&msg](const char* key, const void* bytes, size_t length) {
        sp<ABuffer> buffer = ABuffer::CreateAsCopy(bytes, length);
        if (buffer != nullptr) msg->setBuffer(key, buffer);
    };
    // Keys absent from the file metadata are left out of the message; only "mime" is always set.
    if (meta->findData(kKeyPssh, &type, &data, &size)) setCopy("pssh", data, size);
    if (meta->findCString(kEditorKeyVideoRecordType, &text)) msg->setString("recording-type", text, -1);
    int64_t created = 0;
    if (meta->findInt64(kKeyCreationTime, &created)) msg->setInt64("creation-time", created);
    if (meta->findData(kKeyUserItems, &type, &data, &size)) setCopy("user-items", data, size);
    // The stored item carries one trailing byte beyond what was recorded.
    if (meta->findData(kEditorKeySphereView, &type, &data, &size) && size >= 2) {
        setCopy("uuid-data", data, size - 1);
    }
    if (meta->findData(kEditorKeyWaveForm, &type, &data, &size)) setCopy("AM-waveform1", data, size);
    if (meta->findCString(kEditorKeyUserMessage, &text)) msg->setString("qn-usermessage", text, -1);
    if (meta->findData(kEditorKeyWaveForm2, &type, &data, &size)) setCopy("AM-waveform2", data, size);
    if (meta->findCString(kEditorKeyRecMode, &text)) {
        ALOGD("vrmeta %s", text);
        msg->setString("qn-vrmeta", text, -1);
    }
    return OK;
}

bool QNMediaExtractorWrapper::makeFlacCSD(sp<MetaData> meta, sp<AMessage>* format) const {
    if (format == nullptr || *format == nullptr || meta == nullptr) {
        ALOGW("makeFlacCSD format == null");
        return false;
    }
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    // Only a track whose metadata carries the raw STREAMINFO block qualifies; other tracks fail
    // here.
    if (!meta->findData(kKeyFlacStreamInfoRaw, &type, &data, &size)) {
        ALOGW("streaminfo failed  size=%u,  minBlockSize=%d, maxBlockSize=%d ", 0u, 0, 0);
        return false;
    }
    // At least 9 bytes are required before the block sizes at offsets 4 to 7 are read.
    if (size < 9) {
        ALOGW("streaminfo failed  size=%u,  minBlockSize=%d, maxBlockSize=%d ", static_cast<unsigned>(size), 0, 0);
        return false;
    }
    // FLAC STREAMINFO: minimum and maximum block size, 16 bits big-endian each,
    // right after the 4-byte metadata block header.
    const uint8_t* item = static_cast<const uint8_t*>(data);
    // For example, bytes 10 00 10 00 at offsets 4 to 7 give 4096 and 4096, a fixed block size that
    // passes; 4096 and 4608 would be rejected as variable.
    const int minBlockSize = item[4] * 256 + item[5];
    const int maxBlockSize = item[6] * 256 + item[7];
    if (minBlockSize == 0 || minBlockSize != maxBlockSize) {
        ALOGW("streaminfo failed  size=%u,  minBlockSize=%d, maxBlockSize=%d ", static_cast<unsigned>(size),
              minBlockSize, maxBlockSize);
        return false;
    }

    // Room for the 4-byte "fLaC" marker plus the whole block.
    sp<ABuffer> csd = new (std::nothrow) ABuffer(size + 4);
    if (csd == nullptr || csd->base() == nullptr) return false;
    // The block becomes the only and last one of the header: its first byte
    // (last-block flag, type STREAMINFO) is cleared in the metadata as well.
    std::vector<uint8_t> block(item, item + size);
    block[0] = 0;
    // Written back into the same metadata object, which in getTrackFormat is its private copy.
    meta->setData(kKeyFlacStreamInfoRaw, type, block.data(), block.size());
    memcpy(csd->base(), "fLaC", 4);
    memcpy(csd->base() + 4, block.data(), block.size());
    ALOGD("streaminfo size=%u,  minBlockSize=%d, maxBlockSize=%d ", static_cast<unsigned>(size), minBlockSize,
          minBlockSize);

    const void* userBlocks = nullptr;
    size_t userSize = 0;
    // Other metadata blocks travel separately under "flac-user-blocks" when present, not inside
    // csd-0.
    if (meta->findData(kKeyFlacUserBlocks, &type, &userBlocks, &userSize)) {
        sp<ABuffer> blocks = ABuffer::CreateAsCopy(userBlocks, userSize);
        if (blocks != nullptr) (*format)->setBuffer("flac-user-blocks", blocks);
    }
    // For example, a 38-byte STREAMINFO block (4-byte header plus 34-byte body) gives a 42-byte
    // csd-0.
    csd->setRange(0, size + 4);
    csd->meta()->setInt32("csd", 1);
    csd->meta()->setInt64("timeUs", 0);
    (*format)->setBuffer("csd-0", csd);
    (*format)->setInt32("editor-flactrim", 1);
    return true;
}

status_t QNMediaExtractorWrapper::setOutputFormatFlag(uint32_t flag) {
    // Answers BAD_VALUE before a source is attached; the strong pointer is copied locally before
    // forwarding.
    if (mExtractor == nullptr) return BAD_VALUE;
    sp<IMediaExtractor> extractor = mExtractor;
    return Adapter::SetOutputFormatFlag(extractor, flag);
}

status_t QNMediaExtractorWrapper::setFlacRaw(bool raw) {
    // Read only by later getTrackFormat calls.
    mFlacRaw = raw;
    return OK;
}

// Applies only when the stored encoding is 64-bit float; other encodings leave the metadata
// unchanged. For example, a kKeyMaxInputSize of 8192 becomes 16384, and a value above INT32_MAX /
// 2 is left as it is so the doubling cannot overflow.
void QNMediaExtractorWrapper::describeStoredPcm(MetaData* meta) {
    int32_t stored;
    if (!meta->findInt32(kKeyStoredPcmEncoding, &stored) || stored != kAudioEncodingPcmFloat64) return;
    meta->setInt32(kKeyPcmEncoding, stored);
    meta->setInt32(kKeyBitsPerSample, 64);
    meta->setInt32(kEditorKeyBitsPerSample, 64);
    // The same frames per buffer at twice the width of those narrowed.
    int32_t maxInput;
    if (meta->findInt32(kKeyMaxInputSize, &maxInput) && maxInput <= INT32_MAX / 2) {
        meta->setInt32(kKeyMaxInputSize, maxInput * 2);
    }
}

status_t QNMediaExtractorWrapper::setKeepPcm32(bool keep) {
    // Read by later getTrackFormat and selectTrack calls; tracks already started keep the options
    // they were started with.
    mKeepPcm32 = keep;
    return OK;
}

status_t QNMediaExtractorWrapper::setKeepNalLengths(size_t lengthSize) {
    std::lock_guard<std::mutex> lock(mLock);
    // Lengths of 0 to 4 bytes are accepted, and 0 turns the option off.
    if (lengthSize > 4) return BAD_VALUE;
    mKeepNalLengths = lengthSize;
    return OK;
}

status_t QNMediaExtractorWrapper::selectTrack(size_t index) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mExtractor == nullptr) return BAD_VALUE;
    if (index >= mExtractor->countTracks()) return -ERANGE;
    // Selecting a track that is already selected returns OK without change, so a track never
    // appears twice.
    for (size_t i = 0; i < mSelectedTracks.size(); ++i) {
        if (mSelectedTracks[i].mTrackIndex == index) return OK;
    }

    sp<IMediaSource> source = mExtractor->getTrack(index);
    if (source == nullptr) {
        ALOGE("no source for track %zu", index);
        return UNKNOWN_ERROR;
    }
    // A caller that keeps samples as stored gets 64-bit float as 64-bit float.
    sp<MetaData> params = new MetaData;
    if (mKeepPcm32) params->setInt32(kKeyPcmAsStored, 1);
    if (mKeepNalLengths > 0) params->setInt32(kKeyKeepNalLengths, static_cast<int32_t>(mKeepNalLengths));
    // When neither option is set, the source is started with an empty MetaData.
    const status_t err = source->start(params.get());
    if (err != OK) {
        ALOGE("starting track %zu failed with error %d", index, err);
        return err;
    }

    TrackInfo info;
    info.mSource = source;
    info.mTrackIndex = index;
    info.mFinalResult = OK;
    info.mSample = nullptr;
    info.mSampleTimeUs = -1;
    info.mTrackFlags = 0;
    // The entry is pushed before the mime check, so the Vorbis flag is set on the top entry.
    mSelectedTracks.push(info);

    // The format is held while `mime`, which points into it, is compared.
    sp<MetaData> trackFormat = source->getFormat();
    const char* mime = nullptr;
    // A source format without a mime type aborts the process.
    LOG_ALWAYS_FATAL_IF(trackFormat == nullptr || !trackFormat->findCString(kKeyMIMEType, &mime), "%s",
                        __FILE__ ":" LITERAL_TO_STRING(__LINE__)
                        " CHECK(source->getFormat()->findCString(kKeyMIMEType, &mime)) failed.");
    // Vorbis samples get a 4-byte valid-sample count appended when they are read (see copySample).
    if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_VORBIS)) {
        mSelectedTracks.editTop().mTrackFlags |= kIsVorbis;
    }
    return OK;
}

status_t QNMediaExtractorWrapper::unselectTrack(size_t index) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mExtractor == nullptr) return BAD_VALUE;
    if (index >= mExtractor->countTracks()) return -ERANGE;
    // An index that is not selected returns OK with nothing done.
    for (size_t i = 0; i < mSelectedTracks.size(); ++i) {
        TrackInfo& info = mSelectedTracks.editItemAt(i);
        if (info.mTrackIndex != index) continue;
        if (info.mSample != nullptr) {
            info.mSample->release();
            info.mSample = nullptr;
            info.mSampleTimeUs = -1;
        }
        // The sample is released before the source is stopped; removing the entry then shifts
        // later positions down by one.
        stopSource(info.mSource, index);
        mSelectedTracks.removeAt(i);
        break;
    }
    return OK;
}

// Gives each selected track that can still be read one pending sample, then answers the position
// in mSelectedTracks of the earliest. A seek (seekTimeUs >= 0) first clears every track's end
// state and pending sample, so all tracks read again from the seek point. Returns -1 when nothing
// is selected or every track has ended or failed.
ssize_t QNMediaExtractorWrapper::fetchTrackSamples(int64_t seekTimeUs, SeekMode mode) {
    if (mSelectedTracks.isEmpty()) return -1;
    const bool seeking = seekTimeUs >= 0;
    TrackInfo* best = nullptr;
    ssize_t bestPosition = -1;
    for (size_t i = 0; i < mSelectedTracks.size(); ++i) {
        TrackInfo* info = &mSelectedTracks.editItemAt(i);
        if (seeking) {
            info->mFinalResult = OK;
            if (info->mSample != nullptr) {
                info->mSample->release();
                info->mSample = nullptr;
                info->mSampleTimeUs = -1;
            }
        } else if (info->mFinalResult != OK) {
            continue;
        }

        if (info->mSample == nullptr) {
            MediaTrack::ReadOptions options;
            if (seeking) {
                ALOGV("setSeekTo : [%lld]", static_cast<long long>(seekTimeUs));
                options.setSeekTo(seekTimeUs, mode);
            }
            // A track whose read fails keeps that mFinalResult and is skipped by later non-seek
            // calls until a seek resets it.
            status_t err = info->mSource->read(&info->mSample, &options);
            // A retry must not seek again: the source already moved.
            for (int retry = 0; err == EDITOR_ERROR_CORRUPT_NAL && retry < kMaxCorruptNalRetries; ++retry) {
                ALOGW("corrupt nal, retry");
                err = info->mSource->read(&info->mSample, nullptr);
            }
            // Once the retries are used up (1 + 101 reads in all), the track is treated as ended
            // rather than failed.
            if (err == EDITOR_ERROR_CORRUPT_NAL) {
                CHECK(info->mSample == NULL);
                info->mFinalResult = ERROR_END_OF_STREAM;
                info->mSampleTimeUs = -1;
                continue;
            }
            if (err != OK) {
                CHECK(info->mSample == NULL);
                info->mFinalResult = err;
                if (err != ERROR_END_OF_STREAM) {
                    ALOGW("read on track %zu failed with error %d", info->mTrackIndex, err);
                }
                info->mSampleTimeUs = -1;
                continue;
            }
            CHECK(info->mSample != NULL);
            // Every sample must carry kKeyTime; otherwise CHECK aborts the process.
            CHECK(info->mSample->meta_data().findInt64( kKeyTime, &info->mSampleTimeUs));
        }

        // Strictly earlier only: at equal times the track selected first wins.
        if (best == nullptr || info->mSampleTimeUs < best->mSampleTimeUs) {
            best = info;
            bestPosition = static_cast<ssize_t>(i);
        }
    }
    // For example, pending times of 40000 and 33366 us return 1, a position in mSelectedTracks
    // rather than a track index.
    return bestPosition;
}

status_t QNMediaExtractorWrapper::seekTo(int64_t timeUs, SeekMode mode) {
    std::lock_guard<std::mutex> lock(mLock);
    // Any negative result, including no selected track, is reported as end of stream.
    if (fetchTrackSamples(timeUs, mode) < 0) return ERROR_END_OF_STREAM;
    return OK;
}

status_t QNMediaExtractorWrapper::advance() {
    std::lock_guard<std::mutex> lock(mLock);
    const ssize_t position = fetchTrackSamples();
    if (position < 0) return ERROR_END_OF_STREAM;
    // Releasing the pending sample makes the next fetch read this track's following sample; the
    // other tracks keep theirs.
    TrackInfo& info = mSelectedTracks.editItemAt(position);
    info.mSample->release();
    info.mSample = nullptr;
    info.mSampleTimeUs = -1;
    return OK;
}

size_t QNMediaExtractorWrapper::sampleSize(const TrackInfo& info) const {
    size_t size = info.mSample->range_length();
    // A Vorbis sample grows by the 4-byte count that copySample appends.
    if (info.mTrackFlags & kIsVorbis) size += sizeof(int32_t);
    return size;
}

bool QNMediaExtractorWrapper::isConvertTrack(const TrackInfo& info) const {
    // Compares against the track last marked by getTrackFormat; an index of -1 matches none.
    return mConvertTrackIndex >= 0 && info.mTrackIndex == static_cast<size_t>(mConvertTrackIndex);
}

size_t QNMediaExtractorWrapper::copySample(const TrackInfo& info, uint8_t* dst) const {
    MediaBufferBase* sample = info.mSample;
    const size_t length = sample->range_length();
    // An empty sample (a stored size of 0) may come without any data at all.
    if (length > 0) memcpy(dst, static_cast<const uint8_t*>(sample->data()) + sample->range_offset(), length);
    if (info.mTrackFlags & kIsVorbis) {
        // The decoder needs the page's valid-sample count; -1 when untrimmed.
        int32_t validSamples;
        if (!sample->meta_data().findInt32(kKeyValidSamples, &validSamples)) validSamples = -1;
        // The count is written in native byte order right after the payload.
        memcpy(dst + length, &validSamples, sizeof(validSamples));
        return length + sizeof(validSamples);
    }
    return length;
}

template <typename Buffer>
void QNMediaExtractorWrapper::deliverSample(const TrackInfo& info, const sp<Buffer>& buffer) {
    // From the base, so that the range set below covers exactly the copy.
    const size_t size = copySample(info, buffer->base());
    buffer->setRange(0, size);
    if (isConvertTrack(info)) QNMediaEditorUtils::ConvertXto24packed(buffer, mConvertPcmEncoding);
}

template <typename Buffer>
status_t QNMediaExtractorWrapper::readIntoCallerBuffer(const sp<Buffer>& buffer, bool warnWhenSmall) {
    std::lock_guard<std::mutex> lock(mLock);
    if (buffer == nullptr) return BAD_VALUE;
    const ssize_t position = fetchTrackSamples();
    if (position < 0) return ERROR_END_OF_STREAM;
    const TrackInfo& info = mSelectedTracks[position];
    const size_t size = sampleSize(info);
    // A buffer that is too small gets NO_MEMORY, and the sample stays pending, so the caller can
    // retry with a larger one.
    if (buffer->capacity() < size) {
        if (warnWhenSmall) {
            ALOGW("capacity(%u) < samplesize(%u)", static_cast<unsigned>(buffer->capacity()),
                  static_cast<unsigned>(size));
        }
        return NO_MEMORY;
    }
    deliverSample(info, buffer);
    return OK;
}

status_t QNMediaExtractorWrapper::readSampleData(const sp<ABuffer>& buffer) {
    return readIntoCallerBuffer(buffer, true);
}

// MediaCodecBuffer callers get no log when their buffer is too small.
status_t QNMediaExtractorWrapper::readSampleData(const sp<MediaCodecBuffer>& buffer) {
    return readIntoCallerBuffer(buffer, false);
}

status_t QNMediaExtractorWrapper::readSampleData(sp<ABuffer>* buffer) {
    std::lock_guard<std::mutex> lock(mLock);
    const ssize_t position = fetchTrackSamples();
    // A null out-pointer reports end of stream, not BAD_VALUE, and only after the pending samples
    // have been fetched.
    if (position < 0 || buffer == nullptr) return ERROR_END_OF_STREAM;
    const TrackInfo& info = mSelectedTracks[position];
    // Samples the wrapper changes (a Vorbis page count appended, PCM
    // re-packed) are copied; the rest are the source's bytes as read.
    MediaBufferBase* sample = info.mSample;
    if (!(info.mTrackFlags & kIsVorbis) && !isConvertTrack(info) && sample->range_length() > 0 &&
        sample->data() != nullptr) {
        // The sample stays pending: the caller still calls advance, and the buffer stays valid
        // until the last holder drops it.
        sp<ABuffer> held = new (std::nothrow) HeldSample(sample);
        if (held == nullptr) return NO_MEMORY;
        *buffer = held;
        return OK;
    }
    // Four spare bytes beyond the sample size; deliverSample sets the range to the bytes actually
    // copied.
    sp<ABuffer> out = new (std::nothrow) ABuffer(sampleSize(info) + 4);
    if (out == nullptr || out->base() == nullptr) {
        ALOGW("ABuffer is null");
        return NO_MEMORY;
    }
    deliverSample(info, out);
    *buffer = out;
    return OK;
}

status_t QNMediaExtractorWrapper::getSampleTrackIndex(size_t* trackIndex) {
    std::lock_guard<std::mutex> lock(mLock);
    if (trackIndex == nullptr) return BAD_VALUE;
    const ssize_t position = fetchTrackSamples();
    // Answers the extractor's track index, not the position in mSelectedTracks.
    if (position < 0) return ERROR_END_OF_STREAM;
    *trackIndex = mSelectedTracks[position].mTrackIndex;
    return OK;
}

// Like the other queries, this fetches without consuming, so repeated calls answer the same sample
// until advance or seekTo.
status_t QNMediaExtractorWrapper::getSampleTime(int64_t* sampleTimeUs) {
    std::lock_guard<std::mutex> lock(mLock);
    if (sampleTimeUs == nullptr) return BAD_VALUE;
    const ssize_t position = fetchTrackSamples();
    if (position < 0) return ERROR_END_OF_STREAM;
    *sampleTimeUs = mSelectedTracks[position].mSampleTimeUs;
    return OK;
}

status_t QNMediaExtractorWrapper::getSampleMeta(sp<MetaData>* sampleMeta) {
    std::lock_guard<std::mutex> lock(mLock);
    if (sampleMeta == nullptr) return BAD_VALUE;
    const ssize_t position = fetchTrackSamples();
    if (position < 0) {
        *sampleMeta = nullptr;
        return ERROR_END_OF_STREAM;
    }
    // The metadata is copied out, so a later release of the sample leaves the caller's object
    // intact.
    const MetaDataBase& meta = mSelectedTracks[position].mSample->meta_data();
    // An object only the caller holds (the previous sample's) is reused: a
    // long copy then builds no metadata object per sample.
    if (*sampleMeta != nullptr && (*sampleMeta)->getStrongCount() == 1) {
        // Assigns through the MetaDataBase part, replacing every entry of the reused object.
        static_cast<MetaDataBase&>(**sampleMeta) = meta;
    } else {
        *sampleMeta = new MetaData(meta);
    }
    return OK;
}

bool QNMediaExtractorWrapper::getTotalBitrate(int64_t* bitrate) const {
    if (bitrate == nullptr) return false;
    if (mTotalBitrate >= 0) {
        *bitrate = mTotalBitrate;
        return true;
    }
    // No duration, or one of 0, gives no rate.
    if (mDurationUs <= 0 || mDataSource == nullptr) return false;
    off64_t size;
    // A size the source cannot report gives false.
    if (mDataSource->getSize(&size) != OK || size < 0) return false;
    // size * 8000000 / duration, split so that the product cannot overflow:
    // q * S + (r * S) / d is the same truncated quotient.
    const int64_t kScale = 8000000;  // bits per byte times microseconds per second
    // For example, a size of 10,000,000 bytes and a duration of 20,000,000 us give q 0 and r
    // 10,000,000; r * 8,000,000 is 8e13, and dividing by 2e7 gives 4,000,000 bits per second.
    const int64_t q = size / mDurationUs;
    const int64_t r = size % mDurationUs;
    int64_t whole, part, total;
    if (__builtin_mul_overflow(q, kScale, &whole)) return false;
    // When even r * kScale overflows, the fraction is computed in double and may lose precision in
    // its low digits.
    if (__builtin_mul_overflow(r, kScale, &part)) {
        part = static_cast<int64_t>(static_cast<double>(r) * kScale / mDurationUs);
    } else {
        part /= mDurationUs;
    }
    // A sum beyond the int64 range answers false.
    if (__builtin_add_overflow(whole, part, &total)) return false;
    *bitrate = total;
    return true;
}

}  // namespace qnmediaeditor
}  // namespace android
