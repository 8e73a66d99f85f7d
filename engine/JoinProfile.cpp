/*
 * Builds a profile per input of what must match for inputs to be joined without re-encoding, and
 * compares two profiles into a one-line reason they cannot be joined. readJoinProfile copies the
 * container type, any stored waveform and per-track fields from the Input's formats, and configOf
 * reduces each track's codec setup to one byte vector that is compared whole. joinMismatch takes
 * the first input's profile as the model and returns the first difference it finds.
 * joinReferenceTrack picks the track the inputs are laid end to end by.
 */
#include "JoinProfile.h"

#include <media/stagefright/MediaDefs.h>

using namespace android;

namespace mediaeditor::engine {

namespace {

// FLAC's STREAMINFO (after "fLaC" and its block header) without the fields
// that describe one file's length and content: block and frame sizes,
// total samples and MD5 differ between chunks of one stream.
std::vector<uint8_t> flacStreamFields(const sp<ABuffer>& csd) {
    // A missing or too short header gives an empty vector, so two such inputs still compare equal
    // here.
    if (csd == nullptr || csd->size() < 8 + 18) return {};
    const uint8_t* info = csd->data() + 8;
    // Sample rate (20 bits), channels (3), bits per sample (5): bytes 10..12
    // and the high nibble of 13.
    return {info[10], info[11], info[12], static_cast<uint8_t>(info[13] & 0xF0)};
}

std::vector<uint8_t> configOf(const sp<AMessage>& format, const std::string& mime) {
    sp<ABuffer> csd;
    if (mime == MEDIA_MIMETYPE_AUDIO_FLAC) {
        // FLAC compares only the stream fields, never csd-1, csd-2 or a sample entry; no csd-0
        // gives an empty vector.
        return format->findBuffer("csd-0", &csd) ? flacStreamFields(csd) : std::vector<uint8_t>();
    }
    std::vector<uint8_t> out;
    // The present buffers are concatenated in key order, and missing ones are skipped.
    for (const char* key : {"csd-0", "csd-1", "csd-2"}) {
        if (!format->findBuffer(key, &csd) || csd == nullptr) continue;
        out.insert(out.end(), csd->data(), csd->data() + csd->size());
        out.push_back(0);  // keeps "ab"+"c" apart from "a"+"bc"
    }
    // A codec carried as stored is described by its whole sample entry;
    // others' entries also hold per-file values (bit rates).
    if (out.empty() && format->findBuffer("sample-entry", &csd) && csd != nullptr) {
        // Only when no csd buffer was found at all, so the sample entry never mixes with csd
        // bytes.
        out.assign(csd->data(), csd->data() + csd->size());
    }
    return out;
}

std::string baseName(const std::string& path) {
    // "a/b/c.mp4" gives "c.mp4"; a path without a slash is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string audioLayout(const JoinTrackProfile& t) {
    // For example "44100 Hz, 2 channels, 16-bit"; bits of 0 are left out, and float PCM adds "
    // float".
    std::string s = std::to_string(t.sampleRate) + " Hz, " + std::to_string(t.channels) + " channel" +
                    (t.channels == 1 ? "" : "s");
    if (t.bits > 0) s += ", " + std::to_string(t.bits) + "-bit";
    if (t.pcmEncoding == kAudioEncodingPcmFloat) s += " float";
    return s;
}

}  // namespace

JoinProfile readJoinProfile(const Input& in) {
    JoinProfile p;
    p.path = in.path();
    p.container = Input::mimeOf(in.fileFormat());
    // The waveform stays null when the file has none.
    in.fileFormat()->findBuffer("AM-waveform1", &p.waveform);
    // A key the format lacks leaves the field at its default (0, or -1 for the duration), and the
    // defaults are compared like real values.
    for (size_t i = 0; i < in.trackCount(); ++i) {
        const sp<AMessage>& f = in.trackFormat(i);
        JoinTrackProfile t;
        t.mime = Input::mimeOf(f);
        // This is the text before the first '/', or the whole MIME type when it has no slash.
        t.kind = t.mime.substr(0, t.mime.find('/'));
        f->findInt32("width", &t.width);
        f->findInt32("height", &t.height);
        f->findInt32("sample-rate", &t.sampleRate);
        f->findInt32("channel-count", &t.channels);
        f->findInt32("bits-per-sample", &t.bits);
        f->findInt32("pcm-encoding", &t.pcmEncoding);
        f->findInt32("time-scale", &t.timescale);
        f->findInt64("durationUs", &t.durationUs);
        t.config = configOf(f, t.mime);
        p.tracks.push_back(std::move(t));
    }
    return p;
}

std::string joinMismatch(const JoinProfile& first, const JoinProfile& other) {
    const std::string a = baseName(first.path), b = baseName(other.path);
    // For example "b.mp4: the track count is 1, a.mp4's is 2; cannot join".
    const auto line = [&](const std::string& what, const std::string& theirs, const std::string& ours) {
        return b + ": " + what + " is " + theirs + ", " + a + "'s is " + ours + "; cannot join";
    };
    if (other.tracks.size() != first.tracks.size()) {
        return line("the track count", std::to_string(other.tracks.size()), std::to_string(first.tracks.size()));
    }
    for (size_t i = 0; i < first.tracks.size(); ++i) {
        const JoinTrackProfile& x = first.tracks[i];
        const JoinTrackProfile& y = other.tracks[i];
        size_t sameKind = 0;
        // Counted over the first input's tracks, so with two audio tracks the second is named
        // "audio track 1".
        for (const JoinTrackProfile& t : first.tracks) sameKind += t.kind == x.kind;
        // "video", or "audio track 2" where there are several of a kind.
        const std::string name = x.kind + (sameKind > 1 ? " track " + std::to_string(i) : "");
        // The kind is checked before the codec, so a swapped track order is reported as such.
        if (y.kind != x.kind) return line("track " + std::to_string(i), y.kind, x.kind);
        if (y.mime != x.mime) return line(name + "'s codec", y.mime, x.mime);
        // Audio tracks have no width or height and compare as 0x0, so only video tracks can differ
        // here.
        if (y.width != x.width || y.height != x.height) {
            return line(name, std::to_string(y.width) + "x" + std::to_string(y.height),
                        std::to_string(x.width) + "x" + std::to_string(x.height));
        }
        if (y.sampleRate != x.sampleRate || y.channels != x.channels || y.bits != x.bits ||
            y.pcmEncoding != x.pcmEncoding) {
            return line(name, audioLayout(y), audioLayout(x));
        }
        // The bytes are compared exactly, and the message does not show them.
        if (y.config != x.config) {
            const bool parameterSets = x.mime == MEDIA_MIMETYPE_VIDEO_AVC || x.mime == MEDIA_MIMETYPE_VIDEO_HEVC;
            return b + ": " + name + " has other " + (parameterSets ? "parameter sets" : "codec configuration") +
                   " than " + a + "'s; cannot join";
        }
    }
    return "";
}

size_t joinReferenceTrack(const JoinProfile& profile) {
    // The first video track wins; without any, track 0 is used.
    for (size_t i = 0; i < profile.tracks.size(); ++i) {
        if (profile.tracks[i].kind == "video") return i;
    }
    return 0;
}

}  // namespace mediaeditor::engine
