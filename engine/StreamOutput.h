#ifndef ENGINE_STREAM_OUTPUT_H
#define ENGINE_STREAM_OUTPUT_H

#include <string>

#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaWriter.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "engine/Trim.h"

#include "Input.h"
#include "OutputFile.h"

namespace mediaeditor::engine {

// The one track of `mime` that a one-stream output (mp3, aac) takes: the one
// --tracks names, else the input's only track.
size_t pickStreamTrack(const TrimRequest& request, const Input& in, const char* mime, const std::string& format);

// A writer of one stream fed frame by frame, its file completed by finish().
class StreamOutput {
public:
    // How frames reach the writer: one buffer each (push), or copied into
    // runs of several (gather), for a writer that takes several whole frames
    // in a buffer: the frames' own buffers are then freed by the thread that
    // made them, and the writer is handed a buffer per run.
    enum class Handover { kFrames, kRuns };

    StreamOutput(const android::sp<android::MediaWriter>& writer, const android::sp<android::MetaData>& format,
                 OutputFile& out, Handover handover = Handover::kFrames);
    // A frame; `config`: bytes for the writer that are not a frame.
    void push(const android::sp<android::ABuffer>& bytes, bool config = false);
    void gather(const android::sp<android::ABuffer>& bytes);
    size_t frames() const { return mFrames; }
    void finish();

private:
    void pushRun();

    android::sp<android::MediaWriter> mWriter;
    android::sp<android::MediaAdapter> mAdapter;
    OutputFile& mOut;
    android::sp<android::ABuffer> mRun;
    size_t mFrames = 0;
};

}  // namespace mediaeditor::engine

#endif
