#ifndef TESTS_AUDIO_WRITER_TEST_SUPPORT_H
#define TESTS_AUDIO_WRITER_TEST_SUPPORT_H

// Shared by the audio writer tests: a scratch file, the source a writer pulls
// from (the muxer's adapter), and readers of what was written.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <media/IMediaExtractor.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MetaData.h>

#include "TestSupport.h"
#include "extractors/AudioMediaFacts.h"

namespace writertest {

using ::Bytes;
using ::haveTool;
using ::readFile;
using ::writeFile;

// Like runCommand, with the command's errors dropped.
inline int run(const std::string& command, std::string* output = nullptr) {
    if (output != nullptr) output->clear();
    return runCommand(command + " 2>/dev/null", output);
}

// A file in the temporary directory, removed with the object; fd is open for
// reading and writing.
class ScratchFile {
public:
    explicit ScratchFile(const char* suffix = "") {
        const char* dir = getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/writertest-XXXXXX" + suffix;
        fd = mkstemps(&name[0], static_cast<int>(strlen(suffix)));
        mPath = name;
    }
    ~ScratchFile() {
        if (fd >= 0) close(fd);
        unlink(mPath.c_str());
    }
    const std::string& path() const { return mPath; }
    Bytes bytes() const { return readFile(mPath); }
    int fd = -1;

private:
    std::string mPath;
};

// While it lives, writes that would take a file past `bytes` fail with EFBIG
// instead of raising the signal, as on a file system that has run out.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) : mPrevious(signal(SIGXFSZ, SIG_IGN)) {
        mSet = getrlimit(RLIMIT_FSIZE, &mSaved) == 0;
        struct rlimit small = mSaved;
        small.rlim_cur = bytes;
        mSet = mSet && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeCap() {
        if (mSet) setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mPrevious);
    }
    bool active() const { return mSet; }

private:
    struct rlimit mSaved;
    void (*mPrevious)(int);
    bool mSet;
};

inline android::sp<android::MediaAdapter> makeSource(const android::sp<android::MetaData>& f) { return new android::MediaAdapter(f); }

inline android::sp<android::MetaData> pcmFormat(int channels, int rate, int encoding = -1) {
    android::sp<android::MetaData> meta = new android::MetaData;
    meta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_RAW);
    meta->setInt32(android::kKeyChannelCount, channels);
    meta->setInt32(android::kKeySampleRate, rate);
    if (encoding >= 0) meta->setInt32(android::kKeyPcmEncoding, encoding);
    return meta;
}

// Pushes one sample the way the muxer does (the adapter takes the reference).
inline android::status_t push(const android::sp<android::MediaAdapter>& source, const uint8_t* data, size_t size,
                              int64_t timeUs = 0, bool codecConfig = false) {
    auto* buffer = new android::MediaBuffer(size);
    if (size > 0) memcpy(buffer->data(), data, size);
    buffer->meta_data().setInt64(android::kKeyTime, timeUs);
    if (codecConfig) buffer->meta_data().setInt32(android::kKeyIsCodecConfig, 1);
    buffer->add_ref();
    return source->pushBuffer(buffer);
}

inline android::status_t push(const android::sp<android::MediaAdapter>& source, const Bytes& bytes,
                              int64_t timeUs = 0) {
    return push(source, bytes.data(), bytes.size(), timeUs);
}

inline void pushInPieces(const android::sp<android::MediaAdapter>& source, const Bytes& bytes, size_t piece) {
    for (size_t pos = 0; pos < bytes.size(); pos += piece) {
        push(source, bytes.data() + pos, std::min(piece, bytes.size() - pos));
    }
}

// Interleaved 16-bit tones, a different pitch per channel, with a little
// noise: compressible but not trivial.
inline Bytes tone16(int channels, int frames) {
    std::vector<int> samples;
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            const int period = 50 + 17 * c;
            samples.push_back((i % period) * 20000 / period - 10000 + int((noise >> 16) & 0xFF) - 128);
        }
    }
    return le16(samples);
}

// Every sample of the extractor's first track, up to the end of the stream.
inline std::vector<audiotest::Sample> readTrack(const android::sp<android::IMediaExtractor>& extractor) {
    std::vector<audiotest::Sample> samples;
    android::sp<android::IMediaSource> track = extractor->getTrack(0);
    if (track == nullptr || track->start() != android::OK) return samples;
    const android::status_t err = audiotest::ReadSamples(track, &samples);
    track->stop();
    if (err != android::ERROR_END_OF_STREAM) samples.clear();
    return samples;
}

// `n` bytes at `p` as a little-endian number.
inline uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    while (n-- > 0) v = (v << 8) | p[n];
    return v;
}

}  // namespace writertest

#endif
