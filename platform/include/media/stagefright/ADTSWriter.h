#ifndef ADTS_WRITER_H_
#define ADTS_WRITER_H_

#include <memory>

#include <media/stagefright/MediaWriter.h>

namespace android {

// AAC in ADTS (ISO/IEC 13818-7 6.2) from one AAC source, one raw data block
// per frame: each access unit copied behind a header without CRC made from
// the AudioSpecificConfig in kKeyESDS. Objects ADTS has a profile for (AAC
// Main, LC, SSR, LTP; with SBR or PS, its core object as the profile) and
// the rates of the index table; a channel configuration of 0 (a program
// config element) is refused.
class ADTSWriter : public MediaWriter {
public:
    explicit ADTSWriter(int fd);

    status_t addSource(const sp<MediaSource>& source) override;
    status_t start(MetaData* params = nullptr) override;
    status_t stop() override;
    status_t pause() override;
    bool reachedEOS() override;

protected:
    ~ADTSWriter() override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace android

#endif
