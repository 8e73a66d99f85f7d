#ifndef TESTS_WRITER_TEST_SUPPORT_H
#define TESTS_WRITER_TEST_SUPPORT_H

// Shared by the writer tests: scratch files, samples pushed through
// MediaAdapters the way the muxer does, ffprobe's view of a file, and the
// packets of small real H.264/HEVC/AAC files made with ffmpeg as source
// material.

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <media/stagefright/MediaAdapter.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaWriter.h>
#include <media/stagefright/MetaData.h>

#include "TestSupport.h"
#include "extractors/AudioMediaFacts.h"

namespace writertest {

using namespace android;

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

// Adds a source of `format` to `writer` and starts the writer; the source to push into.
inline sp<MediaAdapter> startWith(const sp<MediaWriter>& writer, const sp<MetaData>& format) {
    sp<MediaAdapter> source = new MediaAdapter(format);
    EXPECT_EQ(OK, writer->addSource(source));
    EXPECT_EQ(OK, writer->start());
    return source;
}

inline sp<MetaData> pcmFormat(int channels, int rate, int encoding = -1) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
    meta->setInt32(kKeyChannelCount, channels);
    meta->setInt32(kKeySampleRate, rate);
    if (encoding >= 0) meta->setInt32(kKeyPcmEncoding, encoding);
    return meta;
}

// Pushes one sample the way the muxer does (the adapter takes the reference).
inline status_t push(const sp<MediaAdapter>& source, const uint8_t* data, size_t size, int64_t timeUs = 0,
                     bool codecConfig = false, int64_t decodingTimeUs = INT64_MIN, bool sync = false) {
    auto* buffer = new MediaBuffer(size);
    if (size > 0) memcpy(buffer->data(), data, size);
    buffer->meta_data().setInt64(kKeyTime, timeUs);
    if (decodingTimeUs != INT64_MIN) buffer->meta_data().setInt64(kKeyDecodingTime, decodingTimeUs);
    if (sync) buffer->meta_data().setInt32(kKeyIsSyncFrame, 1);
    if (codecConfig) buffer->meta_data().setInt32(kKeyIsCodecConfig, 1);
    buffer->add_ref();
    return source->pushBuffer(buffer);
}

inline status_t push(const sp<MediaAdapter>& source, const Bytes& bytes, int64_t timeUs = 0) {
    return push(source, bytes.data(), bytes.size(), timeUs);
}

inline void pushInPieces(const sp<MediaAdapter>& source, const Bytes& bytes, size_t piece) {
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

// `n` bytes at `p` as a little-endian number.
inline uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    while (n-- > 0) v = (v << 8) | p[n];
    return v;
}

struct Pushed {
    size_t track;
    Bytes bytes;
    int64_t ptsUs, dtsUs;
    bool sync, config;
};

// A packet as ffprobe reports it.
struct Packet {
    int stream;
    int64_t ptsUs, dtsUs;
    size_t size;
    int64_t pos;
    bool key;
};

// `ffprobe -of flat` output as key -> value (quotes removed).
using Flat = std::map<std::string, std::string>;

// Fresh for every writer: a writer may add to the format it is given.
inline sp<MetaData> format(const char* mime, int32_t widthOrRate = 8000, int32_t heightOrChannels = 1) {
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    const bool video = strncmp(mime, "video/", 6) == 0;
    m->setInt32(video ? kKeyWidth : kKeySampleRate, widthOrRate);
    m->setInt32(video ? kKeyHeight : kKeyChannelCount, heightOrChannels);
    return m;
}

// AMR-NB 12.2 kbit/s frames, 20 ms apart: a header byte and 31 bytes of payload.
inline std::vector<Pushed> amrFrames(int count) {
    std::vector<Pushed> out;
    for (int i = 0; i < count; ++i) {
        Bytes frame(32, uint8_t(i * 7));
        frame[0] = (7 << 3) | 0x04;
        out.push_back({0, frame, i * 20000, i * 20000, true, false});
    }
    return out;
}

inline void push(const sp<MediaAdapter>& adapter, const Pushed& s) {
    push(adapter, s.bytes.data(), s.bytes.size(), s.ptsUs, s.config, s.dtsUs, s.sync);
}

// Adds one MediaAdapter per format, starts the writer, pushes the samples in
// order (as the muxer does), stops the adapters, then the writer; what stop() said.
inline status_t writeThroughAdapters(const sp<MediaWriter>& writer, const std::vector<sp<MetaData>>& formats,
                                     const std::vector<Pushed>& samples, MetaData* startParams = nullptr,
                                     const std::function<void()>& afterStart = nullptr) {
    std::vector<sp<MediaAdapter>> adapters;
    for (const auto& f : formats) {
        adapters.push_back(new MediaAdapter(f));
        EXPECT_EQ(OK, writer->addSource(adapters.back()));
    }
    EXPECT_EQ(OK, writer->start(startParams));
    if (afterStart) afterStart();
    for (const Pushed& s : samples) push(adapters[s.track], s);
    for (auto& a : adapters) a->stop();
    return writer->stop();
}

inline bool probe(const std::string& path, const std::string& entries, Flat* out) {
    std::string text;
    if (runCommand("ffprobe -v error " + entries + " -of flat '" + path + "'", &text) != 0) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        (*out)[line.substr(0, eq)] = value;
    }
    return true;
}

inline int64_t parseSecondsToUs(const std::string& text) { return std::llround(std::stod(text) * 1e6); }

inline std::vector<Packet> packets(const std::string& path) {
    Flat f;
    std::vector<Packet> out;
    if (!probe(path, "-show_entries packet=stream_index,pts_time,dts_time,size,pos,flags", &f)) return out;
    for (size_t i = 0;; ++i) {
        const std::string k = "packets.packet." + std::to_string(i) + ".";
        if (!f.count(k + "size")) break;
        out.push_back({std::stoi(f[k + "stream_index"]), parseSecondsToUs(f[k + "pts_time"]),
                       parseSecondsToUs(f[k + "dts_time"]), std::stoul(f[k + "size"]), std::stoll(f[k + "pos"]),
                       f[k + "flags"].find('K') != std::string::npos});
    }
    return out;
}

// The codec config ffprobe reports for a stream.
inline Bytes extradata(const std::string& path, int stream) {
    Bytes out;
    std::istringstream in(probeEntries(path, "stream=extradata", "-show_data -select_streams " + std::to_string(stream)));
    // Hex dump lines: "00000000: 0164 000b ...  text", the bytes in columns 10 to 49.
    for (std::string line; std::getline(in, line);) {
        for (size_t i = 10; line.size() >= 50 && line[8] == ':' && i + 1 < 50; i += isxdigit(line[i]) ? 2 : 1) {
            if (isxdigit(line[i])) out.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

inline void appendUnit(Bytes* out, const uint8_t* p, size_t n) {
    out->insert(out->end(), {0, 0, 0, 1});
    out->insert(out->end(), p, p + n);
}

// The parameter sets of an avcC or hvcC record as one Annex-B buffer.
inline Bytes recordToAnnexB(const Bytes& r, bool hevc) {
    Bytes out;
    auto unit = [&](size_t& pos) {
        const size_t n = (size_t(r.at(pos)) << 8) | r.at(pos + 1);
        appendUnit(&out, &r.at(pos + 2), n);
        pos += 2 + n;
    };
    size_t pos = hevc ? 23 : 6;
    if (hevc) {
        for (int a = 0, arrays = r.at(22); a < arrays; ++a) {
            const int count = (r.at(pos + 1) << 8) | r.at(pos + 2);
            pos += 3;
            for (int i = 0; i < count; ++i) unit(pos);
        }
    } else {
        for (int i = 0, n = r.at(5) & 0x1F; i < n; ++i) unit(pos);
        for (int i = 0, n = r.at(pos++); i < n; ++i) unit(pos);
    }
    return out;
}

// The packets of a file as samples of tracks 0.. (its streams in order),
// optionally in Annex-B form and led by each stream's config sample.
inline std::vector<Pushed> samplesOf(const std::string& path, bool annexB, bool configBuffers) {
    Flat streams;
    probe(path, "-show_entries stream=codec_type,codec_name", &streams);
    std::vector<Pushed> out;
    std::vector<bool> video;
    for (int s = 0; streams.count("streams.stream." + std::to_string(s) + ".codec_type"); ++s) {
        const std::string key = "streams.stream." + std::to_string(s);
        video.push_back(streams[key + ".codec_type"] == "video");
        if (!configBuffers) continue;
        Bytes config = extradata(path, s);
        if (video.back() && annexB) config = recordToAnnexB(config, streams[key + ".codec_name"] == "hevc");
        out.push_back({size_t(s), config, 0, 0, false, true});
    }
    const Bytes file = readFile(path);
    for (const Packet& p : packets(path)) {
        Bytes bytes;
        const uint8_t* at = &file.at(size_t(p.pos));
        if (!annexB || !video.at(size_t(p.stream))) bytes.assign(at, at + p.size);
        for (size_t i = 0; annexB && video[size_t(p.stream)] && i + 4 <= p.size;) {
            const size_t n = (size_t(at[i]) << 24) | (at[i + 1] << 16) | (at[i + 2] << 8) | at[i + 3];
            appendUnit(&bytes, at + i + 4, n);
            i += 4 + n;
        }
        out.push_back({size_t(p.stream), bytes, p.ptsUs, p.dtsUs, p.key, false});
    }
    return out;
}

// The children of the first box at `path` (e.g. "moov/udta"; "" for the top).
inline std::map<std::string, Bytes> childBoxes(const Bytes& file, const std::string& path) {
    std::map<std::string, Bytes> out;
    size_t begin = 0, end = file.size();
    for (std::string rest = path + "/";;) {
        // One level: every box in [begin, end), keyed by type.
        std::map<std::string, std::pair<size_t, size_t>> level;
        for (size_t pos = begin; pos + 8 <= end;) {
            const size_t size = (size_t(file[pos]) << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
            if (size < 8 || pos + size > end) break;
            level.emplace(std::string(&file[pos + 4], &file[pos + 8]), std::make_pair(pos + 8, pos + size));
            pos += size;
        }
        const std::string want = rest.substr(0, rest.find('/'));
        rest.erase(0, want.size() + 1);
        if (want.empty()) {
            for (const auto& [type, span] : level) out[type] = Bytes(file.begin() + long(span.first), file.begin() + long(span.second));
            return out;
        }
        if (!level.count(want)) return out;
        std::tie(begin, end) = level[want];
    }
}

}  // namespace writertest

#endif
