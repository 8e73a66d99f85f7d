/*
 * Cuts an MP3 between the requested start and end without re-encoding: whole frames are copied
 * into an MP3Writer, and the encoder delay and padding fields hide the decoded samples outside the
 * cut. trimMp3 takes the stream's byte offsets and rate from the source metadata and turns the
 * times into decoded-sample positions x0 and x1. planMp3Start chooses the first frame to read.
 * Frames before the first shown one wait in `lead` until planMp3Lead decides which of them are
 * written and whether a made frame must carry reservoir bytes. The tags and info frame around the
 * audio are copied byte for byte into the writer's format, and gaps and read failures are gathered
 * in a ReadCoverage and reported before delay and padding are set.
 */
#include "Mp3Trim.h"

#include <unistd.h>

#include <media/stagefright/MP3Frames.h>
#include <media/stagefright/MP3Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/Rescale.h>

#include "JobError.h"
#include "Mp3Start.h"
#include "OutputFile.h"
#include "ReadCoverage.h"
#include "StreamOutput.h"

using namespace android;

namespace mediaeditor::engine {

namespace {

// The usual delay of an encoder that does not state its own.
constexpr int32_t kAssumedEncoderDelay = 576;
// Tags larger than this are not carried through memory.
constexpr int64_t kMaxTagBytes = 64 << 20;

// The bytes [from, to) of the input, for the tags copied as they are.
void copyRange(const Input& in, int64_t from, int64_t to, const sp<MetaData>& meta, uint32_t key) {
    // An empty or inverted range sets no data under the key.
    if (to <= from) return;
    if (to - from > kMaxTagBytes) inputError(in.path() + ": the tags around the audio are too large to carry (over 64 MB)");
    // The file is opened again by path and read with pread at an absolute offset, leaving the
    // extractor's reading untouched.
    const int fd = openRegularFile(in.path());
    if (fd < 0) inputError(in.path() + ": cannot be read again");
    std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), from);
    close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) inputError(in.path() + ": cannot read its tags");
    meta->setData(key, 0, bytes.data(), bytes.size());
}

struct Frame {
    sp<ABuffer> bytes;
    uint64_t index = 0;
    Mp3Reservoir reservoir;
};

// A frame whose side information cannot be parsed counts as taking and holding no reservoir bytes.
Mp3Reservoir reservoirOf(const sp<ABuffer>& frame) {
    Mp3Reservoir r;
    if (!MP3FrameReservoir(frame->data(), frame->size(), &r.mainDataBegin, &r.mainDataBytes)) r = {};
    return r;
}

// The last `size` bytes of main data in the frames before `end`.
sp<ABuffer> reservoirBefore(const std::vector<Frame>& frames, uint64_t end, uint32_t size) {
    std::vector<uint8_t> bytes;
    // Walks back from the last held frame, skips frames at or after `end`, and prepends the main
    // data at the tail of each one until `size` bytes are gathered; only the last `size` are kept.
    // For example, size 300 over frames holding 200 and 250 bytes gathers 450 and keeps the final
    // 300.
    for (auto f = frames.rbegin(); f != frames.rend() && bytes.size() < size; ++f) {
        if (f->index >= end) continue;
        const size_t n = std::min<size_t>(f->reservoir.mainDataBytes, f->bytes->size());
        bytes.insert(bytes.begin(), f->bytes->data() + f->bytes->size() - n, f->bytes->data() + f->bytes->size());
    }
    const size_t take = std::min<size_t>(size, bytes.size());
    return ABuffer::CreateAsCopy(bytes.data() + bytes.size() - take, take);
}

}  // namespace

void trimMp3(const TrimRequest& request, const JobControl& control, Input& in, TrimResult& result) {
    const std::string& inPath = in.path();
    const size_t track = pickStreamTrack(request, in, MEDIA_MIMETYPE_AUDIO_MPEG, "mp3");
    auto& w = in.wrapper();
    const sp<MetaData> source = w.getTrackMeta(track, 0);
    int64_t framesStart = 0, audioStart = 0, audioEnd = 0;
    int32_t rate = 0;
    // When any of these offsets or the rate is missing, the track is treated as lying in another
    // container.
    if (source == nullptr || !source->findInt64(kKeyMP3FramesStart, &framesStart) ||
        !source->findInt64(kKeyMP3AudioStart, &audioStart) || !source->findInt64(kKeyMP3AudioEnd, &audioEnd) ||
        !source->findInt32(kKeySampleRate, &rate) || rate <= 0) {
        inputError(inPath + ": mp3 output is cut from MP3 files; this MP3 track lies in another container");
    }
    // 1152 samples per frame at 32 kHz and above, 576 below.
    const uint32_t frameSamples = rate >= 32000 ? 1152 : 576;
    int32_t delay = 0, endDrop = 0;
    if (!source->findInt32(kKeyEncoderDelay, &delay)) {
        // Without a stated delay, 576 + 529 = 1105 samples are assumed, and a note says so.
        delay = kAssumedEncoderDelay + kMp3DecoderDelay;
        result.note = inPath + " states no encoder delay; 576 + 529 samples taken";
    }
    source->findInt32(kKeyEncoderPadding, &endDrop);

    // Decoded samples [x0, x1) are kept.
    const uint64_t x0 = uint64_t(delay) + uint64_t(Rescale(request.startUs, rate, 1000000, Rounding::kNearest));
    const bool endGiven = request.endUs >= 0;
    const uint64_t x1 = endGiven ? uint64_t(delay) + uint64_t(Rescale(request.endUs, rate, 1000000, Rounding::kNearest)) : 0;
    // The frames [.., endFrame) hold every kept sample: x1 divided by frameSamples, rounded up.
    const uint64_t endFrame = endGiven ? (x1 + frameSamples - 1) / frameSamples : UINT64_MAX;
    const Mp3Start start = planMp3Start(x0, frameSamples);

    OutputFile out(request.outPath, {inPath}, {request.force, control.cancel});
    sp<MetaData> format = new MetaData;
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
    copyRange(in, 0, framesStart, format, kKeyMP3FrontTags);
    copyRange(in, framesStart, audioStart, format, kKeyMP3InfoFrame);
    copyRange(in, audioEnd, in.fileSize(), format, kKeyMP3EndTags);
    StreamOutput pusher(new MP3Writer(out.fd()), format, out, StreamOutput::Handover::kRuns);

    // Time of a frame's first sample, with frames counted from the first audio frame.
    const auto frameUs = [&](uint64_t frame) { return Rescale(int64_t(frame * frameSamples), 1000000, rate, Rounding::kNearest); };
    StageProgress progress(control, "copy", (endGiven ? request.endUs : in.durationUs()) - request.startUs);
    progress.update(0);
    if (w.selectTrack(track) != OK || w.seekTo(frameUs(start.scanFrom), MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) != OK) {
        inputError(inPath + ": nothing readable at --start (damaged?)");
    }
    // Damage is reported in the times the user sees, after the delay.
    const int64_t delayUs = Rescale(delay, 1000000, rate, Rounding::kNearest);
    ReadCoverage coverage;
    std::vector<Frame> lead;  // frames up to the first shown one
    uint64_t next = start.scanFrom, first = start.scanFrom;
    size_t sourceTrack = 0;
    while (next < endFrame && w.getSampleTrackIndex(&sourceTrack) == OK) {
        checkCancelled(control.cancel);
        int64_t timeUs = 0;
        w.getSampleTime(&timeUs);
        // The frame index comes from the sample time, rounded to the nearest frame.
        const uint64_t index = uint64_t(Rescale(timeUs, rate, int64_t(frameSamples) * 1000000, Rounding::kNearest));
        // A jump past the expected frame ends reading as damage; an index below `next`, a frame
        // already read, is skipped without reading.
        if (index > next) {
            coverage.fail(frameUs(next) - delayUs, "frames missing up to " + formatSeconds(timeUs - delayUs));
            break;
        }
        sp<ABuffer> frame;
        if (index == next) {
            const status_t err = w.readSampleData(&frame);
            if (err != OK) {
                coverage.fail(timeUs - delayUs, describeStatus(err));
                break;
            }
            coverage.saw(track, timeUs - delayUs);
            coverage.reached(track, frameUs(index + 1) - delayUs);
            ++next;
        }
        if (w.advance() != OK) break;
        if (frame == nullptr) continue;
        if (index < start.firstShown) {
            lead.push_back({frame, index, reservoirOf(frame)});
            continue;
        }
        // Because any gap ends the loop, `lead` holds consecutive frames from scanFrom, which is
        // what planMp3Lead expects.
        if (index == start.firstShown) {
            std::vector<Mp3Reservoir> reservoir;
            for (const Frame& f : lead) reservoir.push_back(f.reservoir);
            reservoir.push_back(reservoirOf(frame));
            const Mp3Lead plan = planMp3Lead(x0, frameSamples, start, reservoir);
            if (!plan.reached) {
                const std::string line = "the frames before --start that its first frame draws on are not all "
                                         "readable; its first milliseconds may sound different";
                result.note += (result.note.empty() ? "" : "; ") + line;
            }
            first = plan.first;
            // The made frame stands in for frame `first`, so the held frames are written from
            // first + 1; with no made frame they start at `first`.
            if (plan.reservoirBytes > 0) pusher.push(reservoirBefore(lead, first + 1, plan.reservoirBytes), true);
            for (const Frame& f : lead) {
                if (f.index >= first + (plan.reservoirBytes > 0 ? 1 : 0)) pusher.gather(f.bytes);
            }
            lead.clear();
        }
        pusher.gather(frame);
        progress.update(frameUs(index) - frameUs(start.firstShown));
    }
    int64_t sourceUs = -1;
    in.trackFormat(track)->findInt64("durationUs", &sourceUs);
    // The expected end is --end when it lies within the source's duration, otherwise the source's
    // duration; an unknown (-1) duration sets none.
    const int64_t wantUs = endGiven && (sourceUs < 0 || request.endUs < sourceUs) ? request.endUs : sourceUs;
    if (wantUs > 0) coverage.expectReach(track, wantUs);
    result.warning = coverage.report(inPath, request.salvage);
    if (pusher.frames() == 0) inputError(inPath + ": no samples in the range; nothing written");

    // What the decoder gives from the written frames, less what it must hide.
    const uint64_t shown = next * frameSamples;
    // Samples from the start of the first written frame to x0: with x0 = 45205 and first = 37 this
    // is 45205 - 42624 = 2581, within the 12-bit field.
    format->setInt32(kKeyEncoderDelay, int32_t(x0 - first * frameSamples));
    // With an end, padding is what the last written frame decodes past x1; without one, the
    // source's padding is kept. A negative value, meaning reading stopped early, or any warning
    // sets it to 0, so no audio is cut from the end.
    int64_t drop = endGiven ? int64_t(shown) - int64_t(x1) : endDrop;
    if (!result.warning.empty() || drop < 0) drop = 0;
    format->setInt32(kKeyEncoderPadding, int32_t(drop));
    result.samplesWritten = pusher.frames();
    pusher.finish();
    progress.complete();
}

}  // namespace mediaeditor::engine
