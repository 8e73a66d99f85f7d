// Any bytes as a Matroska/WebM file, straight into its extractor: every
// track read, then seeks in every mode from the end backwards.
#include <unistd.h>

#include <media/MediaTrack.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaData.h>

#include "FuzzInput.h"
#include "extractor/Sniffers.h"

namespace {

using namespace android;
typedef MediaTrack::ReadOptions RO;

void readSome(const sp<IMediaSource>& track, const RO* options, int limit) {
    MediaBufferBase* buffer = nullptr;
    for (int n = 0; n < limit; ++n) {
        const status_t err = track->read(&buffer, n == 0 ? options : nullptr);
        if (buffer != nullptr) buffer->release();
        buffer = nullptr;
        if (err != OK && err != -1099) break;  // a damaged block is skipped
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietLogs();
    const int fd = fuzzFd(data, size);
    if (fd < 0) return 0;
    sp<IMediaExtractor> extractor = CreateMatroskaExtractor(new FileSource(fd, 0, static_cast<int64_t>(size)));
    close(fd);
    if (extractor == nullptr) return 0;
    int64_t durationUs = 0;
    extractor->getMetaData()->findInt64(kKeyDuration, &durationUs);
    const RO::SeekMode modes[] = {RO::SEEK_NEXT_SYNC, RO::SEEK_CLOSEST, RO::SEEK_PREVIOUS_SYNC, RO::SEEK_CLOSEST_SYNC};
    for (size_t i = 0; i < extractor->countTracks() && i < 8; ++i) {
        sp<IMediaSource> track = extractor->getTrack(i);
        if (track == nullptr || track->start() != OK) continue;
        readSome(track, nullptr, 5000);
        for (int m = 0; m < 4; ++m) {
            RO options;
            options.setSeekTo(durationUs - durationUs * m / 3, modes[m]);
            readSome(track, &options, 16);
        }
        track->stop();
    }
    return 0;
}
