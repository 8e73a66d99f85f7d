/*
 * Opens a file's video track with the platform extractor, starts a platform decoder on it and
 * returns single pictures by seeking. The constructor picks the track, keeps the container's
 * sample aspect and the decoder's rotation and duration. at() seeks, decodes one buffer and passes
 * it with a format message through framePicture. The decoder is started once in the constructor
 * and stopped in the destructor, and cancellation is checked after each decode.
 */
#include "FrameVideo.h"

#include <cstring>
#include <unistd.h>

#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>

#include "JobError.h"
#include "FramePicture.h"
#include "Input.h"

using namespace android;

namespace mediaeditor::engine {

namespace {

bool isVideoTrack(const sp<IMediaExtractor>& extractor, size_t i) {
    const sp<MetaData> meta = extractor->getTrackMetaData(i);
    const char* mime = nullptr;
    // The MIME prefix is compared without regard to case. A track without metadata or MIME type
    // counts as not video.
    return meta != nullptr && meta->findCString(kKeyMIMEType, &mime) && strncasecmp(mime, "video/", 6) == 0;
}

}  // namespace

VideoPictures::VideoPictures(const std::string& path, long track, const CancelToken* cancel)
    : mPath(path), mCancel(cancel) {
    close(openRegularFile(path));  // refuses FIFOs and devices without blocking
    sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(new FileSource(path.c_str()));
    if (extractor == nullptr) inputError(path + ": not a media file this editor reads");
    const size_t count = extractor->countTracks();
    // `count` marks "no track chosen yet".
    size_t chosen = count;
    if (track >= 0) {
        if (size_t(track) >= count || !isVideoTrack(extractor, size_t(track))) {
            inputError(path + ": track " + std::to_string(track) + " is not a video track");
        }
        chosen = size_t(track);
    }
    // The loop stops at the first video track, because choosing one makes chosen differ from
    // count.
    for (size_t i = 0; chosen == count && i < count; ++i) {
        if (isVideoTrack(extractor, i)) chosen = i;
    }
    if (chosen == count) inputError(path + ": no video track");
    const sp<MetaData> trackMeta = extractor->getTrackMetaData(chosen);
    if (trackMeta != nullptr) {
        // A missing key leaves the value at 0, which at() treats as unknown.
        trackMeta->findInt32(kKeySARWidth, &mSarWidth);
        trackMeta->findInt32(kKeySARHeight, &mSarHeight);
    }
    mDecoder = VideoDecoderSource::Create(extractor->getTrack(chosen));
    if (mDecoder == nullptr) inputError(path + ": track " + std::to_string(chosen) + " cannot be decoded");
    const status_t err = mDecoder->start();
    if (err != OK) inputError(path + ": " + describeStatus(err));
    const sp<MetaData> format = mDecoder->getFormat();
    // A missing key leaves rotation and duration at 0.
    format->findInt32(kKeyRotation, &mRotation);
    format->findInt64(kKeyDuration, &mDurationUs);
}

VideoPictures::~VideoPictures() {
    if (mDecoder != nullptr) mDecoder->stop();
}

RgbImage VideoPictures::at(int64_t timeUs, int64_t* shownUs) {
    MediaSource::ReadOptions seek;
    // SEEK_CLOSEST asks the decoder for the picture nearest the requested time, not just a sync
    // frame.
    seek.setSeekTo(timeUs, MediaSource::ReadOptions::SEEK_CLOSEST);
    MediaBufferBase* buffer = nullptr;
    status_t err;
    // A change of picture size is announced once, before the picture.
    while ((err = mDecoder->read(&buffer, &seek)) == INFO_FORMAT_CHANGED) seek.clearSeekTo();
    // Cancellation is checked after the decode, before the conversion.
    checkCancelled(mCancel);
    if (err == ERROR_END_OF_STREAM) {
        inputError(mPath + ": no picture at or after " + formatSeconds(timeUs) + " (the video lasts " +
                   formatSeconds(mDurationUs) + ")");
    }
    if (err != OK) inputError(mPath + ": " + describeStatus(err));
    *shownUs = timeUs;
    buffer->meta_data().findInt64(kKeyTime, shownUs);
    sp<AMessage> format;
    convertMetaDataToMessage(mDecoder->getFormat(), &format);
    // The container's aspect is added to the converter's format so that toSquarePixels stretches
    // the picture.
    if (mSarWidth > 0 && mSarHeight > 0) {
        format->setInt32("sar-width", mSarWidth);
        format->setInt32("sar-height", mSarHeight);
    }
    // The buffer is released on success and on a conversion error alike.
    try {
        RgbImage image = framePicture(format, static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset(),
                                      mRotation, mPath);
        buffer->release();
        return image;
    } catch (...) {
        buffer->release();
        throw;
    }
}

}  // namespace mediaeditor::engine
