/*
 * Serves two video queries. picture() decodes the frame shown at a given time with VideoPictures,
 * scales it to the requested height, and returns PNG bytes with the image's size and the time
 * actually shown. syncTimes() lists the times of the first video track's sync samples. It does
 * this by repeatedly seeking to the next sync sample after the last one found, and it stops at the
 * end of the stream, at a time that does not increase, or on an error.
 */
#include <cstring>
#include <unistd.h>

#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/MetaData.h>

#include "engine/Preview.h"

#include "FrameVideo.h"
#include "Input.h"
#include "JobError.h"
#include "Png.h"

using namespace android;

namespace mediaeditor::engine {

namespace {

// More sync samples than any recording has: a bound on a looping index.
constexpr size_t kMaxSyncSamples = 10000000;

}  // namespace

PictureResult picture(const PictureRequest& request, const JobControl& control) {
    return runJobFor<PictureResult>([&](PictureResult& result) {
        // A height of 0 passes this check, and scaleDown then keeps the decoded height.
        if (request.height < 0 || request.height > 16384) usageError("a picture height is 1 to 16384");
        VideoPictures video(request.inPath, request.track, control.cancel);
        const RgbImage image = scaleDown(video.at(request.atUs, &result.shownUs), request.height);
        std::string error;
        if (!encodePng(image, &result.png, &error)) inputError(request.inPath + ": " + error);
        result.width = image.width;
        result.height = image.height;
    });
}

SyncTimesResult syncTimes(const std::string& inPath, const JobControl& control) {
    return runJobFor<SyncTimesResult>([&](SyncTimesResult& result) {
        close(openRegularFile(inPath));  // refuses FIFOs and devices without blocking
        sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(new FileSource(inPath.c_str()));
        if (extractor == nullptr) inputError(inPath + ": not a media file this editor reads");
        sp<IMediaSource> track;
        // The first track whose MIME type starts with "video/", in any case, is used; a file
        // without one gives an empty list rather than an error.
        for (size_t i = 0; track == nullptr && i < extractor->countTracks(); ++i) {
            const sp<MetaData> meta = extractor->getTrackMetaData(i);
            const char* mime = nullptr;
            if (meta != nullptr && meta->findCString(kKeyMIMEType, &mime) && strncasecmp(mime, "video/", 6) == 0) {
                track = extractor->getTrack(i);
            }
        }
        if (track == nullptr) return;
        status_t err = track->start();
        if (err != OK) inputError(inPath + ": " + describeStatus(err));
        // Each seek to the next sync sample reads only that sample: the index
        // is walked without reading the media between.
        int64_t nextUs = INT64_MIN;
        while (result.timesUs.size() < kMaxSyncSamples) {
            MediaSource::ReadOptions options;
            // The first seek is to 0, and each later one goes to 1 µs past the last time found, so
            // the same sample is not returned again.
            options.setSeekTo(nextUs == INT64_MIN ? 0 : nextUs, MediaSource::ReadOptions::SEEK_NEXT_SYNC);
            MediaBufferBase* buffer = nullptr;
            err = track->read(&buffer, &options);
            if (err != OK) break;
            int64_t timeUs = 0;
            int32_t sync = 1;
            const bool timed = buffer->meta_data().findInt64(kKeyTime, &timeUs);
            // A buffer without the sync flag counts as sync; one marked as not sync stops the
            // walk.
            buffer->meta_data().findInt32(kKeyIsSyncFrame, &sync);
            buffer->release();
            // A seek past the last sync sample may give an earlier one again.
            if (!timed || !sync || (!result.timesUs.empty() && timeUs <= result.timesUs.back())) break;
            result.timesUs.push_back(timeUs);
            nextUs = timeUs + 1;
            checkCancelled(control.cancel);
        }
        track->stop();
        // End of stream is the normal end of the walk; any other read error fails the job.
        if (err != OK && err != ERROR_END_OF_STREAM) inputError(inPath + ": " + describeStatus(err));
    });
}

}  // namespace mediaeditor::engine
