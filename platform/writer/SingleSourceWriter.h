#ifndef SINGLE_SOURCE_WRITER_H_
#define SINGLE_SOURCE_WRITER_H_

#include <atomic>
#include <mutex>
#include <thread>

#include <media/stagefright/ByteSink.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

// What the one-track writers (WAVE, FLAC, AMR) share: one source whose
// non-empty buffers go to the file format, and a stop() that drains the
// source before the format completes the file. Buffers pushed into an adapter
// are written on the pusher's thread as they come; any other source, or a
// format that encodes, gets a thread that pulls them.
//
// Memory does not grow with the stream: one buffer is held at a time.
// After a write error the thread keeps taking buffers (and drops them) until
// the end of the stream, so that a producer blocked on a full queue is never
// left waiting; stop() then answers the first error. A failed start() ends
// the source for the same reason. Failed system calls are reported as their
// negated errno (-ENOSPC...), and a stop() that succeeds has synced the file.
class SingleSourceWriter : private MediaAdapter::Consumer {
public:
    class Format {
    public:
        virtual ~Format() = default;
        // OK when the writer can take a track of this format.
        virtual status_t checkSource(const sp<MetaData>& format) = 0;
        // In start(), before the first buffer: what precedes the samples.
        virtual status_t writeHeader(ByteSink& sink, const sp<MetaData>& format) = 0;
        // On the reader thread, once per buffer with a non-empty range.
        virtual status_t writeSample(ByteSink& sink, MediaBufferBase& buffer) = 0;
        // In stop(), after the last buffer (only when writeHeader succeeded).
        virtual status_t finish(ByteSink& sink) = 0;
        // Bytes of appends gathered into one write. 0 writes each sample as it
        // comes, so that after a failed write finish() still describes every
        // sample written before it; a format that gathers gives that up.
        virtual size_t writeBuffer() const { return 0; }
        // True when writeSample does an encoder's work: it then runs on a
        // thread of its own, beside the producer. Asked after writeHeader.
        virtual bool encodes() const { return false; }
    };

    // `name` is the log prefix; `format` must outlive this object. The
    // owner calls stop() before `format` goes away.
    SingleSourceWriter(int fd, const char* name, Format* format);
    ~SingleSourceWriter();

    status_t addSource(const sp<MediaSource>& source);
    status_t start();
    // Ends the source (an adapter still delivers what was pushed before),
    // waits for the reader to drain it, then completes the file. Answers the
    // first error met since start(); a second call answers the same.
    status_t stop();
    status_t pause();
    bool reachedEOS() const { return mReachedEOS.load(); }
    bool started() const;

private:
    void readLoop();
    // One buffer to the format (or dropped after an error), then released;
    // on the reader thread, or on the pusher's.
    void consume(MediaBufferBase* buffer) override;
    void ended() override { mReachedEOS = true; }
    void recordError(status_t err);

    const int mFd;
    const char* const mName;
    Format* const mFormat;

    mutable std::mutex mLock;  // state below, and stop() against stop()
    sp<MediaSource> mSource;
    sp<FdSink> mSink;
    std::thread mThread;
    MediaAdapter* mAdapter = nullptr;  // when its pushes are written as they come
    size_t mSamples = 0, mSkipped = 0;  // by whichever side takes the buffers
    bool mStarted = false;
    bool mHeaderWritten = false;
    bool mStopped = false;
    status_t mStopStatus = OK;

    std::mutex mErrorLock;
    status_t mError = OK;  // first error of start() or of the reader
    std::atomic<bool> mReachedEOS{false};
};

}  // namespace android

#endif
