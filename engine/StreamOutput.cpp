/*
 * Feeds one stream's frames to a MediaWriter through a MediaAdapter and finishes the file, and
 * also picks which input track such a one-stream output takes. Frames are either pushed one buffer
 * each or gathered into runs of about 64 KiB. push and finish flush any pending run first, so
 * frames reach the writer in the order given. finish stops the adapter and then the writer before
 * committing the output.
 */
#include "StreamOutput.h"

#include <algorithm>
#include <cstring>

#include <media/stagefright/MediaBuffer.h>

#include "JobError.h"

using namespace android;

namespace mediaeditor::engine {

namespace {
// Frames of a few hundred bytes: the writer is woken per quarter of this.
constexpr size_t kQueuedFrames = 1024;
// Gathered frames are handed over in runs of about this many bytes, a
// megabyte of them queued at most.
constexpr size_t kRunBytes = 64 * 1024;
// When runs are handed over, the adapter queues at most 16 × 64 KiB.
constexpr size_t kQueuedRuns = 16;
}  // namespace

size_t pickStreamTrack(const TrimRequest& request, const Input& in, const char* mime, const std::string& format) {
    const auto fits = [&](size_t i) { return Input::mimeOf(in.trackFormat(i)) == mime; };
    // With --tracks, exactly one index is accepted; it must exist and its type must equal mime.
    // Without --tracks, the input must hold a single track of that type.
    if (request.tracks) {
        if (request.tracks->size() != 1) usageError("--tracks: " + format + " output holds one track");
        const long index = request.tracks->front();
        if (index < 0 || static_cast<size_t>(index) >= in.trackCount()) {
            usageError("--tracks: no track " + std::to_string(index) + " in " + in.path());
        }
        if (!fits(size_t(index))) {
            inputError(in.path() + ": track " + std::to_string(index) + " (" + Input::mimeOf(in.trackFormat(index)) +
                       ") cannot go into " + format + " output");
        }
        return size_t(index);
    }
    if (in.trackCount() != 1 || !fits(0)) {
        inputError(in.path() + ": " + format + " output takes one " + mime + " track; choose it with --tracks");
    }
    return 0;
}

StreamOutput::StreamOutput(const sp<MediaWriter>& writer, const sp<MetaData>& format, OutputFile& out,
                           Handover handover)
    : mWriter(writer),
      mAdapter(new MediaAdapter(format, handover == Handover::kRuns ? kQueuedRuns : kQueuedFrames)),
      mOut(out) {
    if (mWriter->addSource(mAdapter) != OK) inputError(out.path() + ": the writer refused the track");
    if (mWriter->start() != OK) writeError(out.path() + ": cannot start writing");
}

void StreamOutput::gather(const sp<ABuffer>& bytes) {
    // A frame that would overflow the current run sends that run off first. With 65,000 of 65,536
    // bytes used, a 600-byte frame starts a new run.
    if (mRun != nullptr && mRun->size() + bytes->size() > mRun->capacity()) pushRun();
    if (mRun == nullptr) {
        // A run is at least 64 KiB, or as large as a single frame that is bigger than that.
        mRun = new ABuffer(std::max(kRunBytes, bytes->size()));
        mRun->setRange(0, 0);
    }
    memcpy(mRun->data() + mRun->size(), bytes->data(), bytes->size());
    mRun->setRange(0, mRun->size() + bytes->size());
    // mFrames counts frames, not runs.
    ++mFrames;
}

void StreamOutput::pushRun() {
    if (mRun == nullptr) return;
    sp<ABuffer> run = mRun;
    mRun.clear();
    // An empty run is dropped rather than sent.
    if (run->size() == 0) return;
    MediaBuffer* buffer = new MediaBuffer(run);
    buffer->add_ref();  // the adapter takes this reference over
    buffer->set_range(0, run->size());
    if (mAdapter->pushBuffer(buffer) != OK) writeError(mOut.path() + ": write failed");
}

void StreamOutput::push(const sp<ABuffer>& bytes, bool config) {
    // Pending gathered frames go first, so the output keeps frame order.
    pushRun();
    MediaBuffer* buffer = new MediaBuffer(bytes);
    buffer->add_ref();  // the adapter takes this reference over
    buffer->set_range(0, bytes->size());
    if (config) buffer->meta_data().setInt32(kKeyIsCodecConfig, 1);
    if (mAdapter->pushBuffer(buffer) != OK) writeError(mOut.path() + ": write failed");
    // Codec-config buffers are not counted as frames.
    if (!config) ++mFrames;
}

void StreamOutput::finish() {
    pushRun();
    // The adapter is stopped first, so the writer sees the end of the stream before it is asked to
    // stop.
    mAdapter->stop();
    const status_t err = mWriter->stop();
    mWriter.clear();
    if (err != OK) writeError(mOut.path() + ": write failed (" + describeWriteStatus(err) + ")");
    mOut.commit();
}

}  // namespace mediaeditor::engine
