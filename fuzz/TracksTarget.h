/*
 * Shared harness for extractor fuzz targets: runTracks gives the input bytes as a file to the
 * extractor factory, then for each of at most 8 tracks reads up to 5000 buffers and seeks once per
 * mode, reading 16 buffers after each seek. readSome does all reading and releases each buffer.
 */
#ifndef FUZZ_TRACKS_TARGET_H
#define FUZZ_TRACKS_TARGET_H

// Any bytes as a file of one container, straight into its extractor: every
// track read, then seeks in every mode from the end backwards.
#include <unistd.h>

#include <media/IMediaExtractor.h>
#include <media/IMediaSource.h>
#include <media/MediaTrack.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaData.h>

#include "FuzzInput.h"

namespace fuzztargets {

inline void readSome(const android::sp<android::IMediaSource>& track, const android::MediaTrack::ReadOptions* options,
                     int limit) {
    android::MediaBufferBase* buffer = nullptr;
    for (int n = 0; n < limit; ++n) {
        // Seek options apply to the first read only; later reads continue from there.
        const android::status_t err = track->read(&buffer, n == 0 ? options : nullptr);
        if (buffer != nullptr) buffer->release();
        buffer = nullptr;
        if (err != android::OK && err != -1099) break;  // a damaged block is skipped
    }
}

template <typename Create>
int runTracks(const uint8_t* data, size_t size, Create create) {
    using namespace android;
    typedef MediaTrack::ReadOptions RO;
    quietLogs();
    const int fd = fuzzFd(data, size);
    if (fd < 0) return 0;
    sp<IMediaExtractor> extractor = create(new FileSource(fd, 0, static_cast<int64_t>(size)));
    close(fd);
    if (extractor == nullptr) return 0;
    int64_t durationUs = 0;
    // Without a duration, durationUs stays 0 and every seek goes to time 0.
    extractor->getMetaData()->findInt64(kKeyDuration, &durationUs);
    const RO::SeekMode modes[] = {RO::SEEK_NEXT_SYNC, RO::SEEK_CLOSEST, RO::SEEK_PREVIOUS_SYNC, RO::SEEK_CLOSEST_SYNC};
    for (size_t i = 0; i < extractor->countTracks() && i < 8; ++i) {
        sp<IMediaSource> track = extractor->getTrack(i);
        if (track == nullptr || track->start() != OK) continue;
        readSome(track, nullptr, 5000);
        for (int m = 0; m < 4; ++m) {
            RO options;
            // Targets run from the end backwards: with a 3000000 µs duration, m 0 to 3 seek to
            // 3000000, 2000000, 1000000 and 0.
            options.setSeekTo(durationUs - durationUs * m / 3, modes[m]);
            readSome(track, &options, 16);
        }
        track->stop();
    }
    return 0;
}

}  // namespace fuzztargets

#endif
