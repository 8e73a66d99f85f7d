/*
 * Reports what an input holds (container, size, duration, bitrate, device items and a description
 * of each track) and fails the probe when the input shows damage. runProbe opens the input and
 * builds one ProbeTrack per track from its format and index metadata. It then either trusts the
 * index's sample counts and truncation marks or, when asked to verify or when any count is
 * missing, reads every sample once to count them. Either way, damage lands in one ReadCoverage,
 * which is consulted only after the result has been filled, so a damaged input still comes back
 * described. probe wraps the work so that a thrown failure becomes result.error.
 */
#include <map>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/ABuffer.h>

#include "engine/Probe.h"

#include "Input.h"
#include "JobError.h"
#include "ReadCoverage.h"
#include "QNMediaEditorDefs.h"
#include "QNMediaEditorUtils.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Known MIME types map to short codec names. Otherwise a type carrying "/x-fourcc-" yields what
// follows that 10-character marker, so "video/x-fourcc-abcd" gives "abcd", and any other type is
// returned unchanged.
std::string codecName(const std::string& mime) {
    static const std::map<std::string, std::string> kNames = {
        {"video/avc", "h264"},    {"video/hevc", "hevc"},       {"audio/mp4a-latm", "aac"},
        {"audio/raw", "pcm"},     {"audio/flac", "flac"},       {"audio/3gpp", "amr_nb"},
        {"audio/amr-wb", "amr_wb"}, {"audio/vorbis", "vorbis"}, {"video/mp4v-es", "mpeg4"},
        {"audio/mpeg", "mp3"},    {"audio/opus", "opus"},       {"video/3gpp", "h263"},
        {"video/x-vnd.on2.vp9", "vp9"},
    };
    auto it = kNames.find(mime);
    if (it != kNames.end()) return it->second;
    // A codec named by its sample entry goes by that entry's code.
    const size_t fourcc = mime.find("/x-fourcc-");
    return fourcc == std::string::npos ? mime : mime.substr(fourcc + 10);
}

// The picture size after cropping, from the parameter sets in the codec data.
void readCroppedSize(const sp<AMessage>& format, const std::string& mime, ProbeTrack* t) {
    sp<ABuffer> csd;
    // Without non-empty codec data, the display size stays the coded size that describeTrack set.
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr || csd->size() == 0) return;
    int w = 0, h = 0, cw = 0, ch = 0;
    if (mime == MEDIA_MIMETYPE_VIDEO_AVC) {
        QNMediaEditorUtils utils;
        // NAL type 7 is the AVC sequence parameter set; fewer than 4 bytes is too short to parse.
        sp<ABuffer> sps = utils.FindNAL(csd->data(), csd->size(), 7);
        if (sps == nullptr || sps->size() < 4) return;
        utils.FindAVCDimensions(sps, &w, &h, &cw, &ch);
    } else if (mime == MEDIA_MIMETYPE_VIDEO_HEVC) {
        if (QNMediaEditorUtils::FindHEVCDimensions(csd, &w, &h, &cw, &ch) != OK) return;
    } else {
        return;
    }
    // The crop is applied only when both cropped sides are positive, so a parse that left them at
    // 0 keeps the coded size.
    if (cw > 0 && ch > 0) {
        t->displayWidth = cw;
        t->displayHeight = ch;
    }
}

// Index metadata, when present, supplies the sample counts and the truncation time. Keys it lacks
// leave ProbeTrack's own defaults, which indexed() later reads as counts not taken from the index.
ProbeTrack describeTrack(const sp<AMessage>& f, const sp<MetaData>& index) {
    ProbeTrack t;
    if (index != nullptr) {
        index->findInt64(kKeySampleCount, &t.samples);
        index->findInt64(kKeySyncSampleCount, &t.syncSamples);
        index->findInt64(kKeyTruncatedAtUs, &t.truncatedAtUs);
    }
    t.mime = Input::mimeOf(f);
    t.codec = codecName(t.mime);
    f->findInt64("durationUs", &t.durationUs);
    f->findInt32("bitrate", &t.bitrate);
    f->findInt32("width", &t.width);
    f->findInt32("height", &t.height);
    f->findInt32("rotation-degrees", &t.rotation);
    f->findInt32("sample-rate", &t.sampleRate);
    f->findInt32("channel-count", &t.channels);
    f->findInt32("bits-per-sample", &t.bits);
    // Encoder padding is read only for MP3, and only when a delay was found.
    if (t.mime == "audio/mpeg" && f->findInt32("encoder-delay", &t.encoderDelay)) f->findInt32("encoder-padding", &t.encoderPadding);
    f->findInt32("AM-bookmarksize", &t.bookmarkSize);
    // The display size starts as the coded size and is replaced by the crop, if there is one.
    t.displayWidth = t.width;
    t.displayHeight = t.height;
    readCroppedSize(f, t.mime, &t);
    return t;
}

// One pass over every sample of every track; what it shows of damage (a
// track whose samples stop early) goes into `coverage`.
void countSamples(Input& in, const JobControl& control, std::vector<ProbeTrack>* tracks, ReadCoverage* coverage) {
    QNMediaExtractorWrapper& w = in.wrapper();
    // Counts restart from zero because index values may already be in them.
    for (size_t i = 0; i < tracks->size(); ++i) {
        ProbeTrack& t = (*tracks)[i];
        t.samples = t.syncSamples = 0;
        // Every MP3 frame lasts as long: a jump is frames lost to damage.
        if (t.mime == MEDIA_MIMETYPE_AUDIO_MPEG) coverage->expectEvenSpacing(i);
    }
    // Selecting every track makes the wrapper interleave samples from all of them in one pass.
    for (size_t i = 0; i < in.trackCount(); ++i) w.selectTrack(i);
    const int64_t duration = in.durationUs();
    StageProgress progress(control, "probe", duration);
    size_t index;
    while (w.getSampleTrackIndex(&index) == OK) {
        sp<MetaData> meta;
        // A sample from a track beyond the described ones, or one without metadata, is not counted
        // but is still advanced over.
        if (index < tracks->size() && w.getSampleMeta(&meta) == OK && meta != nullptr) {
            ProbeTrack& t = (*tracks)[index];
            ++t.samples;
            int32_t sync = 0;
            if (meta->findInt32(kKeyIsSyncFrame, &sync) && sync) ++t.syncSamples;
            int64_t time;
            if (meta->findInt64(kKeyTime, &time)) {
                // Only samples with a time feed coverage and progress.
                coverage->saw(index, time);
                progress.update(time);
            }
        }
        // Cancellation is checked once per sample.
        checkCancelled(control.cancel);
        // A failed advance ends the pass as if the data ran out; the reach check below then shows
        // any shortfall.
        if (w.advance() != OK) break;
    }
    for (size_t i = 0; i < in.trackCount(); ++i) {
        int64_t trackUs = -1;
        // A track's positive container duration is the end its samples must reach. For example, a
        // 10 s track whose last sample sits at 4 s is reported damaged near 4 s.
        if (in.trackFormat(i)->findInt64("durationUs", &trackUs) && trackUs > 0) coverage->expectReach(i, trackUs);
    }
}

// True when every track's counts came from the index.
bool indexed(const std::vector<ProbeTrack>& tracks) {
    for (const ProbeTrack& t : tracks) {
        // A negative count is one the index did not supply, and a single such track forces a full
        // count.
        if (t.samples < 0 || t.syncSamples < 0) return false;
    }
    return true;
}

// What the index shows of damage: the data of a track stopping short.
void indexDamage(const std::vector<ProbeTrack>& tracks, ReadCoverage* coverage) {
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ProbeTrack& t = tracks[i];
        // A negative truncation time means the index found the track's data complete.
        if (t.truncatedAtUs < 0) continue;
        std::string cause = "the file ends inside track " + std::to_string(i);
        if (t.durationUs > 0) cause += ", " + formatSeconds(t.durationUs) + " expected";
        // ReadCoverage keeps only the earliest failure across tracks.
        coverage->fail(t.truncatedAtUs, cause);
    }
}

ProbeDeviceItems describeItems(const Input& in) {
    ProbeDeviceItems d;
    const sp<AMessage>& f = in.fileFormat();
    AString s;
    if (f->findString("recording-type", &s)) d.recordingType = s.c_str();
    if (f->findString("qn-usermessage", &s)) d.userMessage = s.c_str();
    if (f->findString("qn-vrmeta", &s)) d.vrMeta = s.c_str();
    sp<ABuffer> b;
    // Waveform buffers are counted in two-byte values, so a 400-byte buffer reports 200.
    if (f->findBuffer("AM-waveform1", &b) && b != nullptr) d.waveformValues = int64_t(b->size() / 2);
    if (f->findBuffer("AM-waveform2", &b) && b != nullptr) d.waveform2Values = int64_t(b->size() / 2);
    if (f->findBuffer("uuid-data", &b) && b != nullptr) d.uuidBytes = int64_t(b->size());
    const char* location;
    // The location comes from the platform's own file metadata, which may be absent.
    if (in.platformFileMeta() != nullptr && in.platformFileMeta()->findCString(kKeyLocation, &location)) {
        d.location = location;
    }
    return d;
}

void runProbe(const ProbeRequest& request, const JobControl& control, ProbeResult& result) {
    // The samples as the file stores them, not as the library re-packs them.
    Input in(request.inPath, false, true);
    std::vector<ProbeTrack> tracks;
    for (size_t i = 0; i < in.trackCount(); ++i) {
        // Track order matches the input's, so tracks[i] describes source track i throughout.
        tracks.push_back(describeTrack(in.trackFormat(i), in.wrapper().getTrackMeta(i, 0)));
    }
    ReadCoverage coverage;
    // Reading every sample is the slow path and runs on request or when any track lacks indexed
    // counts. Otherwise the index's truncation marks alone decide damage.
    if (request.verify || !indexed(tracks)) {
        countSamples(in, control, &tracks, &coverage);
    } else {
        indexDamage(tracks, &coverage);
    }
    // -1 marks a bitrate the wrapper could not give.
    if (!in.wrapper().getTotalBitrate(&result.bitrate)) result.bitrate = -1;
    result.device = describeItems(in);
    result.container = Input::mimeOf(in.fileFormat());
    result.sizeBytes = in.fileSize();
    result.durationUs = in.durationUs();
    result.tracks = std::move(tracks);
    // This is set before the damage check, so a probe failed for damage still reports described as
    // true.
    result.described = true;
    // What could be read is described; the damage still fails the probe.
    const std::string damage = coverage.describe(in.path());
    if (!damage.empty()) inputError(damage);
}

}  // namespace

// runJob runs the probe and returns its error, if any, so the caller gets both the result filled
// so far and the failure.
ProbeResult probe(const ProbeRequest& request, const JobControl& control) {
    ProbeResult result;
    result.error = runJob([&] { runProbe(request, control, result); });
    return result;
}

}  // namespace mediaeditor::engine
