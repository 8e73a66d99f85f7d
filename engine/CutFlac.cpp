// FLAC cut exact to the sample and still lossless: frames wholly inside a
// kept range are copied, the parts of frames a range boundary cuts are
// decoded and encoded again at the same bit depth. Re-encoded frames have
// other sizes than the source's, and a fixed-blocksize stream allows only
// its last frame to differ (FLAC format, "FRAME_HEADER", blocking strategy),
// so such an output numbers every frame by its first sample instead. A cut
// at frame boundaries keeps the source's fixed block size.

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

#include <media/MediaTrack.h>
#include <media/stagefright/FLACFrames.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/MD5.h>
#include <media/stagefright/foundation/Rescale.h>

#include "CutFormats.h"
#include "DeviceItems.h"
#include "Input.h"
#include "OutputFile.h"
#include "QNMediaFlacFrameConverter.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// STREAMINFO "minimum block size (in samples) used in the stream, excluding
// the last block" must be at least 16, so no shorter frame may come before
// the last.
constexpr int64_t kMinBlock = 16;
// Re-encoded samples held before they are written, in source blocks.
constexpr int64_t kMaxPendingBlocks = 8;
// STREAMINFO's body follows "fLaC" and its block header; the MD5 ends it.
constexpr off_t kStreamInfoBody = 8;
constexpr off_t kStreamInfoMd5 = kStreamInfoBody + 18;

struct StreamInfo {
    int64_t blockSize = 0;
    int64_t totalSamples = 0;  // 0: unknown
    int bits = 0;
};

// The fields the cut needs from the "fLaC" + STREAMINFO header in csd-0.
bool readStreamInfo(const sp<AMessage>& format, StreamInfo* out) {
    sp<ABuffer> csd;
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr || csd->size() < 42) return false;
    const uint8_t* b = csd->data() + kStreamInfoBody;
    out->blockSize = b[2] << 8 | b[3];
    out->bits = ((b[12] & 1) << 4 | b[13] >> 4) + 1;
    out->totalSamples = int64_t(b[13] & 0x0F) << 32 | int64_t(b[14]) << 24 | b[15] << 16 | b[16] << 8 | b[17];
    return out->blockSize >= kMinBlock;
}

// Readers stamp a sample with its time rounded down to the microsecond;
// these turn one into the other exactly.
int64_t usOfSample(int64_t sample, int64_t rate) { return sample * 1000000 / rate; }
int64_t sampleOfUs(int64_t us, int64_t rate) { return (us * rate + 999999) / 1000000; }

class FlacCut {
public:
    FlacCut(const CutRequest& request, const JobControl& control, CutResult& result)
        : mRequest(request), mControl(control), mResult(result), mRaw(request.inPath, true) {}

    void run();

private:
    void checkSource();
    void openOutput();
    // The frame's samples, decoded from the bytes in hand.
    const uint8_t* decode(const sp<ABuffer>& frame, int64_t position, int64_t count);
    void writeFrame(sp<ABuffer> frame, const uint8_t* pcm, int64_t count);
    void copyFrame(const sp<ABuffer>& frame, const uint8_t* pcm, int64_t count);
    void keep(const uint8_t* pcm, int64_t count) {
        mPending.insert(mPending.end(), pcm, pcm + count * mFrameBytes);
    }
    int64_t pendingSamples() const { return static_cast<int64_t>(mPending.size()) / mFrameBytes; }
    void flushPending();
    void finish();

    const CutRequest& mRequest;
    const JobControl& mControl;
    CutResult& mResult;
    Input mRaw;
    FLACFrameDecoder mDecoder;
    sp<AMessage> mFormat;
    StreamInfo mInfo;
    int mChannels = 0, mRate = 0, mFrameBytes = 0;
    std::vector<std::pair<int64_t, int64_t>> mSamples;  // kept, [first, last)
    bool mBySample = false;
    sp<QNMediaFlacFrameConverter> mConverter;
    std::unique_ptr<OutputFile> mOut;
    sp<QNMediaMuxer> mMuxer;
    size_t mTrack = 0;
    std::vector<uint8_t> mPending;  // kept samples waiting to be encoded
    MD5 mMd5;
};

void FlacCut::checkSource() {
    const std::string& inPath = mRequest.inPath;
    if (Input::mimeOf(mRaw.fileFormat()) != MEDIA_MIMETYPE_CONTAINER_FLAC || mRaw.trackCount() != 1 ||
        Input::mimeOf(mRaw.trackFormat(0)) != MEDIA_MIMETYPE_AUDIO_FLAC) {
        inputError(inPath + ": not a FLAC file; a FLAC OUT is cut from a FLAC IN");
    }
    mFormat = mRaw.trackFormat(0)->dup();
    int32_t fixed = 0;
    if (!mFormat->findInt32("editor-flactrim", &fixed) || !fixed || !readStreamInfo(mFormat, &mInfo)) {
        inputError(inPath + ": this FLAC stream has a variable block size and cannot be cut losslessly");
    }
    if (mInfo.bits != 16 && mInfo.bits != 24) {
        inputError(inPath + ": FLAC of " + std::to_string(mInfo.bits) + " bits per sample cannot be cut (16 or 24)");
    }
    mFormat->findInt32("channel-count", &mChannels);
    mFormat->findInt32("sample-rate", &mRate);
    mFrameBytes = mChannels * mInfo.bits / 8;
    sp<ABuffer> csd;
    mFormat->findBuffer("csd-0", &csd);
    if (mChannels <= 0 || mRate <= 0 || mDecoder.start(csd->data() + kStreamInfoBody, csd->size() - kStreamInfoBody) != OK) {
        inputError(inPath + ": the FLAC stream header is unreadable");
    }
}

const uint8_t* FlacCut::decode(const sp<ABuffer>& frame, int64_t position, int64_t count) {
    const uint8_t* pcm = nullptr;
    uint32_t samples = 0;
    if (mDecoder.decode(frame->data(), frame->size(), &pcm, &samples) != OK || samples != count) {
        inputError(mRequest.inPath + ": damaged audio at " + formatSeconds(usOfSample(position, mRate)));
    }
    return pcm;
}

void FlacCut::openOutput() {
    mConverter = new QNMediaFlacFrameConverter(mFormat);
    // The writer takes the stream header, tags and pictures included, from the format.
    sp<ABuffer> header;
    if (!mConverter->getCSDBuffer(&header, 0)) inputError(mRequest.inPath + ": no FLAC stream header");
    mFormat->setBuffer("csd-0", header);
    int64_t total = 0;
    std::vector<std::pair<int64_t, int64_t>> times;
    for (const auto& s : mSamples) {
        total += s.second - s.first;
        times.push_back({s.first * 1000000 / mRate, s.second * 1000000 / mRate});
    }
    mFormat->setInt64("durationUs", total * 1000000 / mRate);

    mOut.reset(new OutputFile(mRequest.outPath, {mRequest.inPath}, {mRequest.force, mControl.cancel}));
    mMuxer = new QNMediaMuxer(mOut->fd(), OUTPUT_FILE_FORMAT_FLAC);
    if (mMuxer->getMuxerState() != QNMediaMuxer::INITIALIZED) writeError(mRequest.outPath + ": output format not supported");
    const ssize_t track = mMuxer->addTrack(mFormat);
    if (track < 0) writeError(mRequest.outPath + ": the writer refused the FLAC stream");
    mTrack = static_cast<size_t>(track);
    copyDeviceItems(mRaw, *mMuxer, OUTPUT_FILE_FORMAT_FLAC, times);
    if (mMuxer->start() != OK) writeError(mRequest.outPath + ": cannot start writing");
    if (!mConverter->getCSDBuffer(&header, 0) || mMuxer->writeSampleData(0, header, mTrack, 0, 2) != OK) {
        writeError(mRequest.outPath + ": write failed");
    }
}

void FlacCut::writeFrame(sp<ABuffer> frame, const uint8_t* pcm, int64_t count) {
    const int64_t timeUs = mResult.framesWritten * 1000000 / mRate;
    frame->meta()->setInt64("timeUs", timeUs);
    sp<ABuffer> numbered;
    const bool ok = mBySample ? mConverter->convertAtSample(frame, mResult.framesWritten, &numbered)
                              : mConverter->convert(frame, &numbered);
    if (!ok) inputError(mRequest.inPath + ": unreadable FLAC frame");
    const status_t err = mMuxer->writeSampleData(0, numbered, mTrack, timeUs, 1);
    if (err != OK) writeError(mRequest.outPath + ": write failed (" + describeWriteStatus(err) + ")");
    mMd5.update(pcm, static_cast<size_t>(count * mFrameBytes));
    mResult.framesWritten += count;
}

void FlacCut::copyFrame(const sp<ABuffer>& frame, const uint8_t* pcm, int64_t count) {
    // A short piece may not stand alone before another frame: it takes this one along.
    if (!mPending.empty() && pendingSamples() < kMinBlock) {
        keep(pcm, count);
        return;
    }
    flushPending();
    writeFrame(ABuffer::CreateAsCopy(frame->data(), frame->size()), pcm, count);
}

// Encodes the pending samples as frames of equal size (the last one up to a
// frame shorter), none longer than the source's blocks.
void FlacCut::flushPending() {
    const int64_t count = pendingSamples();
    if (count == 0) return;
    const int64_t frames = (count + mInfo.blockSize - 1) / mInfo.blockSize;
    const int64_t blockSize = std::max(kMinBlock, (count + frames - 1) / frames);
    std::vector<std::vector<uint8_t>> encoded;
    const status_t err = EncodeFLACFrames(mPending.data(), static_cast<size_t>(count), mChannels, mRate, mInfo.bits,
                                          static_cast<uint32_t>(blockSize), &encoded);
    if (err != OK) writeError(mRequest.outPath + ": the cut frames could not be encoded (" + describeWriteStatus(err) + ")");
    int64_t done = 0;
    for (const std::vector<uint8_t>& f : encoded) {
        const int64_t samples = FLACFrameBlockSize(f.data(), f.size());
        if (samples <= 0 || done + samples > count) writeError(mRequest.outPath + ": the encoder made a bad frame");
        writeFrame(ABuffer::CreateAsCopy(f.data(), f.size()), mPending.data() + done * mFrameBytes, samples);
        done += samples;
    }
    if (done != count) writeError(mRequest.outPath + ": the encoder lost samples");
    mPending.clear();
}

void FlacCut::finish() {
    const status_t err = mMuxer->stop();
    mMuxer.clear();
    if (err != OK) writeError(mRequest.outPath + ": write failed (" + describeWriteStatus(err) + ")");
    // The writer cannot know the decoded audio of copied frames; the cut does.
    uint8_t head[kStreamInfoBody];
    uint8_t digest[16];
    mMd5.finish(digest);
    if (pread(mOut->fd(), head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head)) || memcmp(head, "fLaC", 4) != 0 ||
        (head[4] & 0x7F) != 0 || pwrite(mOut->fd(), digest, sizeof(digest), kStreamInfoMd5) != static_cast<ssize_t>(sizeof(digest))) {
        writeError(mRequest.outPath + ": the stream header could not be completed");
    }
    mOut->commit();
}

void FlacCut::run() {
    checkSource();
    mResult.kept = keptRanges(mRequest.ranges, mRequest.remove, mRaw.durationUs());
    const int64_t rate = mRate;
    // A stream written to a pipe may not know its length; the reader found it.
    const int64_t durationUs = mRaw.durationUs();
    if (mInfo.totalSamples == 0 && durationUs >= 0) mInfo.totalSamples = sampleOfUs(durationUs, mRate);
    mSamples = keptUnits(mResult.kept, durationUs, mInfo.totalSamples > 0 ? mInfo.totalSamples : -1,
                         [rate](int64_t us) { return Rescale(us, rate, 1000000, Rounding::kTowardZero); },
                         "sample");
    // Ranges on block boundaries (the last may end with the stream) leave every block whole.
    for (const auto& s : mSamples) {
        const bool toEnd = mInfo.totalSamples > 0 && s.second == mInfo.totalSamples && &s == &mSamples.back();
        if (s.first % mInfo.blockSize != 0 || (s.second % mInfo.blockSize != 0 && !toEnd)) mBySample = true;
    }
    openOutput();

    QNMediaExtractorWrapper& w = mRaw.wrapper();
    if (w.selectTrack(0) != OK) inputError(mRequest.inPath + ": the audio cannot be read");
    // From the frame that holds the first kept sample.
    int64_t timeUs = 0;
    w.seekTo(usOfSample(mSamples.front().first, mRate), MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    int64_t position = w.getSampleTime(&timeUs) == OK ? sampleOfUs(timeUs, mRate) : 0;  // the frame in hand's first sample
    const StageProgress progress(mControl, "cut", mSamples.back().second);
    size_t range = 0;
    while (range < mSamples.size() && w.getSampleTime(&timeUs) == OK) {
        checkCancelled(mControl.cancel);
        sp<ABuffer> frame;
        const status_t err = w.readSampleData(&frame);
        if (err != OK) inputError(mRequest.inPath + ": damaged at " + formatSeconds(timeUs) + " (" + describeStatus(err) + ")");
        const int64_t count = FLACFrameBlockSize(frame->data(), frame->size());
        // A frame the reader passed over would shift every later one.
        if (count == 0 || sampleOfUs(timeUs, mRate) != position) {
            inputError(mRequest.inPath + ": damaged frame at " + formatSeconds(usOfSample(position, mRate)));
        }
        if (mSamples[range].first < position + count) {
            const uint8_t* pcm = decode(frame, position, count);
            // Every kept range that overlaps this frame, in order.
            while (range < mSamples.size() && mSamples[range].first < position + count) {
                const int64_t first = std::max(mSamples[range].first, position);
                const int64_t last = std::min(mSamples[range].second, position + count);
                if (first == position && last == position + count) {
                    copyFrame(frame, pcm, count);
                } else {
                    keep(pcm + (first - position) * mFrameBytes, last - first);
                    if (pendingSamples() >= kMaxPendingBlocks * mInfo.blockSize) flushPending();
                }
                if (mSamples[range].second > position + count) break;
                ++range;
            }
        }
        position += count;
        progress.update(position);
        if (w.advance() != OK) break;
    }
    flushPending();
    int64_t wanted = 0;
    for (const auto& s : mSamples) wanted += s.second - s.first;
    if (mResult.framesWritten != wanted) {
        inputError(mRequest.inPath + ": the audio ends at " + formatSeconds(position * 1000000 / mRate) +
                   ", before the end of the ranges (damaged?)");
    }
    finish();
    progress.complete();
}

}  // namespace

void cutFlac(const CutRequest& request, const JobControl& control, CutResult& result) {
    FlacCut(request, control, result).run();
}

}  // namespace mediaeditor::engine
