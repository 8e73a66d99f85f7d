#include "engine/Join.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/Rescale.h>

#include "DeviceItems.h"
#include "FlacJoin.h"
#include "Input.h"
#include "JobError.h"
#include "JoinProfile.h"
#include "MuxerOutput.h"
#include "OutputFile.h"
#include "ReadCoverage.h"
#include "TrimWindow.h"
#include "QNMediaFlacFrameConverter.h"
#include "QNMediaMuxer.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// An input whose first shown time lies this close to where the previous one
// ended carries on that one's time line (chunks cut with their times kept).
constexpr int64_t kContinuesUs = 1000;

struct Output {
    std::string format;  // mp4, m4a, wav, flac, amr
    OutputFileFormat mux;
};

Output outputFor(const std::string& outPath) {
    const std::string ext = lowerExtension(outPath);
    if (ext == "mp4" || ext == "3gp" || ext == "mov") return {"mp4", OUTPUT_FILE_FORMAT_MPEG_4};
    if (ext == "m4a") return {"m4a", OUTPUT_FILE_FORMAT_M4A};
    if (ext == "wav") return {"wav", OUTPUT_FILE_FORMAT_WAVE};
    if (ext == "flac") return {"flac", OUTPUT_FILE_FORMAT_FLAC};
    if (ext == "amr") return {"amr", OUTPUT_FILE_FORMAT_AMR_A};
    usageError(outPath + ": OUT must end in .mp4, .m4a, .3gp, .mov, .wav, .flac or .amr");
}

bool fits(const Output& out, const JoinTrackProfile& t, bool carried) {
    const std::string& m = t.mime;
    const bool amr = m == MEDIA_MIMETYPE_AUDIO_AMR_NB || m == MEDIA_MIMETYPE_AUDIO_AMR_WB;
    if (out.format == "wav") return m == MEDIA_MIMETYPE_AUDIO_RAW;
    if (out.format == "flac") return m == MEDIA_MIMETYPE_AUDIO_FLAC;
    if (out.format == "amr") return amr;
    if (out.format == "m4a" && t.kind != "audio") return false;
    return carried || amr || m == MEDIA_MIMETYPE_VIDEO_AVC || m == MEDIA_MIMETYPE_VIDEO_HEVC ||
           m == MEDIA_MIMETYPE_AUDIO_AAC;
}

void checkFits(const Output& out, const Input& in, const JoinProfile& p) {
    const bool single = out.format == "wav" || out.format == "flac" || out.format == "amr";
    if (single && p.tracks.size() != 1) {
        inputError(in.path() + ": " + out.format + " output holds one track of " + std::to_string(p.tracks.size()));
    }
    for (size_t i = 0; i < p.tracks.size(); ++i) {
        sp<ABuffer> entry;
        const bool carried = in.trackFormat(i)->findBuffer("sample-entry", &entry) && entry != nullptr;
        if (!fits(out, p.tracks[i], carried)) {
            inputError(in.path() + ": track " + std::to_string(i) + " (" + p.tracks[i].mime + ") cannot go into " +
                       out.format + " output");
        }
    }
}

// Microseconds on a track's tick grid, so that offsets added up over many
// inputs stay whole ticks and never drift.
int64_t ticksOf(int64_t us, int32_t timescale) { return Rescale(us, timescale, 1000000, Rounding::kNearest); }
int64_t usOf(int64_t ticks, int32_t timescale) { return Rescale(ticks, 1000000, timescale, Rounding::kNearest); }

// `us` moved by `shiftUs`, added in ticks of `timescale` (when known) so a
// sample on its track's tick grid stays on it: microseconds added up are
// off by a rounding, which the writer would take for a time off the grid.
int64_t moveOnGrid(int64_t us, int64_t shiftUs, int32_t timescale) {
    if (timescale <= 0) return us + shiftUs;
    return usOf(ticksOf(us, timescale) + ticksOf(shiftUs, timescale), timescale);
}

// The presentation time where a track's first shown piece starts (its
// edit list's first media edit), or 0.
int64_t firstShownUs(QNMediaExtractorWrapper& w, size_t track) {
    int64_t from = 0;
    sp<MetaData> meta;
    if (w.selectTrack(track) == OK && w.getSampleMeta(&meta) == OK && meta != nullptr) {
        meta->findInt64(kKeySegmentFromUs, &from);
    }
    w.unselectTrack(track);
    return from;
}

class Joiner {
public:
    Joiner(const JoinRequest& request, const JobControl& control) : mRequest(request), mControl(control) {}
    void run(JoinResult& result);

private:
    void profileInputs();
    void addTracks(const Input& first);
    void copyInput(size_t k);
    void write(size_t track, const sp<ABuffer>& buffer, int64_t timeUs, uint32_t flags);
    void writeFlacMd5(OutputFile& out);

    const JoinRequest& mRequest;
    const JobControl& mControl;
    Output mOut{};
    std::vector<JoinProfile> mProfiles;
    std::vector<FlacStreamFacts> mFlac;
    std::unique_ptr<FlacJoiner> mFlacJoiner;
    sp<QNMediaMuxer> mMuxer;
    std::vector<size_t> mMuxTracks;
    size_t mReference = 0;
    int32_t mGrid = 1000000;   // the reference track's time scale
    int64_t mOffsetTicks = 0;  // where the current input's time 0 lies in the output, in mGrid ticks
    int64_t mEndTicks = 0;     // where the previous input's reference track ended, on its own time line
    int64_t mOutEndTicks = 0;  // the same on the output's
    int64_t mTotalUs = 0;      // for progress
    int64_t mDoneUs = 0;
    // Per track: where its presentation ends in the output so far, and the
    // two latest presentation times written (their spacing is the last
    // sample's length).
    std::vector<int64_t> mTrackEndUs, mLatestUs, mPreviousUs;
    std::vector<ShownWindowMark> mShown;
    int64_t mPcmFrames = 0;
    int mPcmFrameBytes = 0;
    int32_t mPcmRate = 0;
};

void Joiner::profileInputs() {
    for (const std::string& path : mRequest.inPaths) {
        // One input open at a time: each holds its sample index.
        Input in(path, mOut.format == "flac", mOut.format == "wav");
        mProfiles.push_back(readJoinProfile(in));
        const JoinProfile& p = mProfiles.back();
        if (mProfiles.size() == 1) {
            checkFits(mOut, in, p);
        } else {
            const std::string mismatch = joinMismatch(mProfiles[0], p);
            if (!mismatch.empty()) inputError(mismatch);
        }
        if (mOut.format == "flac") {
            FlacStreamFacts facts;
            if (!readFlacFacts(in.trackFormat(0), &facts)) inputError(path + ": no FLAC stream header");
            mFlac.push_back(facts);
        }
        if (in.durationUs() > 0) mTotalUs += in.durationUs();
    }
}

void Joiner::addTracks(const Input& first) {
    for (size_t i = 0; i < first.trackCount(); ++i) {
        sp<AMessage> format = first.trackFormat(i)->dup();
        // The writer ends each track where its samples do.
        format->removeEntry("durationUs");
        if (mOut.format == "flac") {
            sp<QNMediaFlacFrameConverter> header = new QNMediaFlacFrameConverter(format);
            sp<ABuffer> csd;
            if (header->getCSDBuffer(&csd, 0)) format->setBuffer("csd-0", csd);
        }
        if (mOut.format == "wav") {
            int32_t channels = 0, bits = 16;
            format->findInt32("channel-count", &channels);
            format->findInt32("sample-rate", &mPcmRate);
            format->findInt32("bits-per-sample", &bits);
            mPcmFrameBytes = channels * ((bits + 7) / 8);
            if (mPcmFrameBytes <= 0 || mPcmRate <= 0) inputError(first.path() + ": the PCM format cannot be joined");
        }
        const ssize_t index = mMuxer->addTrack(format);
        if (index < 0) {
            inputError(mRequest.outPath + ": the writer refused track " + std::to_string(i) + " (" +
                       Input::mimeOf(format) + ")");
        }
        mMuxTracks.push_back(static_cast<size_t>(index));
    }
}

void Joiner::write(size_t track, const sp<ABuffer>& buffer, int64_t timeUs, uint32_t flags) {
    const status_t err = mMuxer->writeSampleData(0, buffer, mMuxTracks[track], timeUs, flags);
    if (err != OK) writeError(mRequest.outPath + ": write failed (" + describeWriteStatus(err) + ")");
}

void Joiner::copyInput(size_t k) {
    const JoinProfile& profile = mProfiles[k];
    const std::string& path = profile.path;
    Input in(path, mOut.format == "flac", mOut.format == "wav");
    // The inputs are read again: one that changed meanwhile is not joined blindly.
    const std::string changed = joinMismatch(mProfiles[0], readJoinProfile(in));
    if (!changed.empty()) inputError(changed);
    QNMediaExtractorWrapper& w = in.wrapper();
    if (mOut.mux == OUTPUT_FILE_FORMAT_MPEG_4) w.setKeepNalLengths(QNMediaMuxer::kMp4NalLengthSize);

    const JoinTrackProfile& ref = profile.tracks[mReference];
    if (k > 0) {
        // Chunks that kept the recording's times start where the previous
        // one ended; others start from their own time 0.
        const int64_t startUs = firstShownUs(w, mReference);
        const int64_t startTicks = ticksOf(startUs, mGrid);
        const bool continues = startUs > 0 && std::llabs(startUs - usOf(mEndTicks, mGrid)) <= kContinuesUs;
        mOffsetTicks = mOutEndTicks - (continues ? startTicks : 0);
    }
    const int64_t offsetUs = usOf(mOffsetTicks, mGrid);

    // Edit lists count in the movie's time scale (often milliseconds), so
    // a chunk's track may start a fraction of a millisecond off where the
    // same track of the previous chunk ended; it is moved to join it, so no
    // gap or overlap is left inside a stream that was continuous. The
    // reference track sets the offset, so this never adds up.
    std::vector<int64_t> trackOffsetUs(profile.tracks.size(), offsetUs);
    if (mTrackEndUs.empty()) {
        mTrackEndUs.assign(profile.tracks.size(), LLONG_MIN);
        mLatestUs.assign(profile.tracks.size(), LLONG_MIN);
        mPreviousUs.assign(profile.tracks.size(), LLONG_MIN);
        mShown.assign(profile.tracks.size(), ShownWindowMark());
    }
    for (size_t i = 0; i < profile.tracks.size(); ++i) {
        const int64_t startUs = firstShownUs(w, i) + offsetUs;
        if (mTrackEndUs[i] != LLONG_MIN && std::llabs(startUs - mTrackEndUs[i]) <= kContinuesUs) {
            trackOffsetUs[i] += mTrackEndUs[i] - startUs;
        }
    }
    std::vector<int64_t> untilUs(profile.tracks.size(), LLONG_MAX);
    for (size_t i = 0; i < profile.tracks.size(); ++i) {
        if (w.selectTrack(i) != OK) inputError(path + ": track " + std::to_string(i) + " cannot be read");
    }
    const StageProgress progress(mControl, "join", mTotalUs);
    ReadCoverage coverage;
    const uint64_t firstSample = mFlacJoiner != nullptr ? mFlacJoiner->samples() : 0;
    if (mFlacJoiner != nullptr && !mFlacJoiner->startInput(in.trackFormat(0))) inputError(path + ": no FLAC stream header");
    size_t track;
    // Reused from sample to sample.
    sp<MetaData> meta;
    while (w.getSampleTrackIndex(&track) == OK) {
        checkCancelled(mControl.cancel);
        int64_t timeUs = 0;
        w.getSampleTime(&timeUs);
        w.getSampleMeta(&meta);
        sp<ABuffer> buffer;
        const status_t err = w.readSampleData(&buffer);
        if (err != OK) {
            coverage.fail(timeUs, describeStatus(err));
            break;
        }
        coverage.saw(track, timeUs);
        uint32_t flags = 0;
        int32_t sync = 0;
        if (meta != nullptr && meta->findInt32(kKeyIsSyncFrame, &sync) && sync) flags |= 1;
        if (mOut.format == "wav") {
            coverage.reached(track, timeUs + pcmDurationUs(buffer->size(), mPcmFrameBytes, mPcmRate));
            write(track, buffer, mPcmFrames * 1000000 / mPcmRate, flags);
            mPcmFrames += static_cast<int64_t>(buffer->size()) / mPcmFrameBytes;
        } else if (mFlacJoiner != nullptr) {
            const int64_t at = static_cast<int64_t>(mFlacJoiner->samples()) * 1000000 / profile.tracks[0].sampleRate;
            const sp<ABuffer> frame = mFlacJoiner->renumber(buffer);
            if (frame == nullptr) {
                coverage.fail(timeUs, "unreadable FLAC frame");
                break;
            }
            coverage.reached(track, static_cast<int64_t>(mFlacJoiner->samples() - firstSample) * 1000000 /
                                        profile.tracks[0].sampleRate);
            write(track, frame, at, flags);
        } else {
            // Each piece of the input's own edit list is shown as it was,
            // moved to where the input lies in the output.
            const int32_t timescale = profile.tracks[track].timescale;
            const auto place = [&](int64_t us) { return moveOnGrid(us, trackOffsetUs[track], timescale); };
            int64_t t;
            const int64_t fromUs = place(meta != nullptr && meta->findInt64(kKeySegmentFromUs, &t) ? t : 0);
            untilUs[track] = LLONG_MAX;
            const bool bounded = meta != nullptr && meta->findInt64(kKeySegmentUntilUs, &t);
            if (bounded) {
                // An audio edit that ends within a tick of its last frame's
                // end means the frame's end: the next chunk's audio carries on there.
                untilUs[track] = place(t) + (profile.tracks[track].kind == "audio" ? kContinuesUs : 0);
            }
            mShown[track].put(buffer, fromUs, bounded, untilUs[track]);
            const int64_t at = place(timeUs);
            write(track, buffer, at, flags);
            if (at > mLatestUs[track]) {
                mPreviousUs[track] = mLatestUs[track];
                mLatestUs[track] = at;
            } else if (at > mPreviousUs[track]) {
                mPreviousUs[track] = at;
            }
        }
        if (offsetUs + timeUs > mDoneUs) {
            mDoneUs = offsetUs + timeUs;
            progress.update(mDoneUs);
        }
        if (w.advance() != OK) break;
    }
    for (size_t i = 0; i < profile.tracks.size(); ++i) {
        if (profile.tracks[i].durationUs > 0) coverage.expectReach(i, profile.tracks[i].durationUs);
        if (mLatestUs[i] == LLONG_MIN) continue;
        // The last sample lasts as long as the spacing before it, as the writer takes it.
        const int64_t lastUs = mPreviousUs[i] != LLONG_MIN ? mLatestUs[i] - mPreviousUs[i] : 0;
        mTrackEndUs[i] = std::min(mLatestUs[i] + lastUs, untilUs[i]);
        // On the track's own tick grid, as its samples are: the next input's
        // samples moved to join it stay on the grid too.
        const int32_t timescale = profile.tracks[i].timescale;
        if (timescale > 0) mTrackEndUs[i] = usOf(ticksOf(mTrackEndUs[i], timescale), timescale);
    }
    // The next input follows the reference track as its samples end: its
    // edit's length is rounded to the movie's time scale, which added up
    // over many chunks would drift.
    if (mLatestUs[mReference] != LLONG_MIN) {
        mOutEndTicks = ticksOf(mTrackEndUs[mReference], mGrid);
        mEndTicks = ticksOf(mTrackEndUs[mReference] - trackOffsetUs[mReference], mGrid);
    } else {
        mEndTicks = ticksOf(std::max<int64_t>(0, ref.durationUs), mGrid);
        mOutEndTicks = mOffsetTicks + mEndTicks;
    }
    // A short or broken input would leave a hole inside the output.
    if (coverage.damageUs() >= 0) inputError(coverage.describe(path));

}

void Joiner::writeFlacMd5(OutputFile& out) {
    uint8_t md5[16];
    mFlacJoiner->digest(md5);
    // STREAMINFO follows "fLaC" and its block header; its MD5 is its last 16 bytes.
    constexpr off_t kMd5Offset = 4 + 4 + 18;
    if (pwrite(out.fd(), md5, sizeof(md5), kMd5Offset) != static_cast<ssize_t>(sizeof(md5))) {
        writeError(mRequest.outPath + ": write failed (" + systemCause(errno) + ")");
    }
}

void Joiner::run(JoinResult& result) {
    if (mRequest.inPaths.size() < 2) usageError("join needs at least two inputs");
    mOut = outputFor(mRequest.outPath);
    checkOutputPath(mRequest.outPath, mRequest.inPaths, mRequest.force);
    profileInputs();
    mReference = joinReferenceTrack(mProfiles[0]);
    if (mProfiles[0].tracks[mReference].timescale > 0) mGrid = mProfiles[0].tracks[mReference].timescale;
    if (mOut.format == "flac") {
        mFlacJoiner.reset(new FlacJoiner(joinedFixedBlock(mFlac)));
    }

    OutputFile out(mRequest.outPath, mRequest.inPaths, {mRequest.force, mControl.cancel});
    mMuxer = new QNMediaMuxer(out.fd(), mOut.mux);
    if (mMuxer->getMuxerState() != QNMediaMuxer::INITIALIZED) writeError(mRequest.outPath + ": output format not supported");
    {
        Input first(mRequest.inPaths[0], mOut.format == "flac", mOut.format == "wav");
        addTracks(first);
        // The device's items of the first input; the stored waveform of all,
        // joined, when every input has one.
        copyDeviceItems(first, *mMuxer, mOut.mux, {});
    }
    if (mMuxer->start() != OK) writeError(mRequest.outPath + ": cannot start writing");
    StageProgress(mControl, "join", mTotalUs).update(0);
    std::vector<uint8_t> waveform;
    for (const JoinProfile& p : mProfiles) {
        if (p.waveform == nullptr) {
            waveform.clear();
            break;
        }
        waveform.insert(waveform.end(), p.waveform->data(), p.waveform->data() + p.waveform->size() / 2 * 2);
    }
    if (!waveform.empty()) {
        sp<ABuffer> values = ABuffer::CreateAsCopy(waveform.data(), waveform.size());
        mMuxer->writeWaveFormData(values, static_cast<int>(waveform.size() / 2));
    }
    if (mFlacJoiner != nullptr) {
        Input first(mRequest.inPaths[0], true);
        sp<AMessage> format = first.trackFormat(0)->dup();
        sp<QNMediaFlacFrameConverter> header = new QNMediaFlacFrameConverter(format);
        sp<ABuffer> csd;
        if (!header->getCSDBuffer(&csd, 0)) inputError(first.path() + ": no FLAC stream header");
        write(0, csd, 0, 2);
    }
    for (size_t k = 0; k < mProfiles.size(); ++k) copyInput(k);

    result.durationUs = usOf(mOutEndTicks, mGrid);
    if (mOut.format == "wav") result.durationUs = mPcmFrames * 1000000 / mPcmRate;
    if (mFlacJoiner != nullptr) {
        result.durationUs = static_cast<int64_t>(mFlacJoiner->samples()) * 1000000 / mProfiles[0].tracks[0].sampleRate;
    }
    const status_t err = mMuxer->stop();
    mMuxer.clear();
    if (err != OK) writeError(mRequest.outPath + ": write failed (" + describeWriteStatus(err) + ")");
    if (mFlacJoiner != nullptr) writeFlacMd5(out);
    out.commit();
    StageProgress(mControl, "join", 1).complete();
}

}  // namespace

JoinResult join(const JoinRequest& request, const JobControl& control) {
    return runJobFor<JoinResult>([&](JoinResult& result) { Joiner(request, control).run(result); });
}

}  // namespace mediaeditor::engine
