#ifndef MP3_WRITER_H_
#define MP3_WRITER_H_

#include <memory>

#include <media/stagefright/MediaWriter.h>

namespace android {

// An MP3 file from one MPEG audio layer III source, one or more whole
// frames per buffer, copied as they come. The track format may carry the bytes that go
// before the frames (kKeyMP3FrontTags) and after them (kKeyMP3EndTags), and
// the source's info frame (kKeyMP3InfoFrame), whose encoder settings are
// kept. An info frame is written first: frame and byte counts, seek table,
// and as delay and padding the decoded samples to hide at the start
// (kKeyEncoderDelay, the decoder's own 529 included) and at the end
// (kKeyEncoderPadding).
class MP3Writer : public MediaWriter {
public:
    explicit MP3Writer(int fd);

    status_t addSource(const sp<MediaSource>& source) override;
    status_t start(MetaData* params = nullptr) override;
    status_t stop() override;
    status_t pause() override;
    bool reachedEOS() override;

protected:
    ~MP3Writer() override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace android

#endif
