#ifndef TESTS_EXTRACTORS_AUDIO_MEDIA_FACTS_H
#define TESTS_EXTRACTORS_AUDIO_MEDIA_FACTS_H

// The audio sample files, what tests/media/gen/audio.sh recorded about them
// with ffprobe, ffmpeg and flac, and reading a track to its end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <media/IMediaExtractor.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaErrors.h>

namespace audiotest {

using namespace android;
using Bytes = std::vector<uint8_t>;

// "name" is a file of audio/; "dir/name" one of another media directory.
inline std::string MediaPath(const std::string& name) {
    return std::string(ME_TEST_MEDIA_DIR) + (name.find('/') == std::string::npos ? "/audio/" : "/") + name;
}
inline Bytes ReadFile(const std::string& name) {
    std::ifstream in(MediaPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline sp<DataSource> OpenMedia(const std::string& name) { return new FileSource(MediaPath(name).c_str()); }
inline sp<DataSource> MemorySource(const Bytes& bytes) { return new BufferDataSource(bytes.data(), bytes.size()); }

// "<file> <key> <value>" lines of the facts.txt beside the file.
inline std::string Fact(const std::string& file, const std::string& key) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    std::ifstream in(MediaPath(dir + "facts.txt"));
    for (std::string f, k, v; in >> f >> k && std::getline(in >> std::ws, v);) {
        if (dir + f == file && k == key) return v;
    }
    return "";
}
inline int64_t FactInt(const std::string& file, const std::string& key) {
    return std::strtoll(Fact(file, key).c_str(), nullptr, 10);
}

// ffprobe's packets: "pts,duration,size" lines of <file>.packets.
struct Packet {
    int64_t pts;
    int64_t duration;
    size_t size;
};
inline std::vector<Packet> Packets(const std::string& file) {
    std::ifstream in(MediaPath(file + ".packets"));
    std::vector<Packet> out;
    for (std::string line; std::getline(in, line);) {
        long long pts, duration;
        size_t size;
        if (sscanf(line.c_str(), "%lld,%lld,%zu", &pts, &duration, &size) == 3) out.push_back({pts, duration, size});
    }
    return out;
}

inline uint64_t Fnv(const Bytes& bytes, uint64_t h = 0xcbf29ce484222325ull) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}
inline std::string Hex64(uint64_t v) {
    char b[17];
    snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(v));
    return b;
}

struct Sample {
    Bytes bytes;
    int64_t timeUs = -1, decodingUs = -1;  // decoding time: the presentation time where none is given
    int32_t sync = 0;
    int32_t valid = -1;  // -1: not given
    int64_t targetUs = -1;
};

// Reads until an error; at most `limit` samples. The first read may seek.
inline status_t ReadSamples(const sp<IMediaSource>& source, std::vector<Sample>* out, size_t limit = 1000000,
                            const MediaTrack::ReadOptions* first = nullptr) {
    status_t err = OK;
    for (size_t i = 0; i < limit; ++i) {
        MediaBufferBase* buffer = nullptr;
        if ((err = source->read(&buffer, i == 0 ? first : nullptr)) != OK) {
            return buffer != nullptr ? UNKNOWN_ERROR : err;  // a buffer with an error breaks the contract
        }
        Sample s;
        const uint8_t* p = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
        s.bytes.assign(p, p + buffer->range_length());
        buffer->meta_data().findInt64(kKeyTime, &s.timeUs);
        if (!buffer->meta_data().findInt64(kKeyDecodingTime, &s.decodingUs)) s.decodingUs = s.timeUs;
        buffer->meta_data().findInt32(kKeyIsSyncFrame, &s.sync);
        buffer->meta_data().findInt32(kKeyValidSamples, &s.valid);
        buffer->meta_data().findInt64(kKeyTargetTime, &s.targetUs);
        buffer->release();
        out->push_back(std::move(s));
    }
    return err;
}

// Track 0 of `extractor` read from the start (or from a seek); `end` gets
// the status that stopped it.
inline std::vector<Sample> ReadTrack(const sp<IMediaExtractor>& extractor, status_t* end = nullptr,
                                     const MediaTrack::ReadOptions* first = nullptr, size_t limit = 1000000) {
    std::vector<Sample> samples;
    sp<IMediaSource> track = extractor != nullptr ? extractor->getTrack(0) : nullptr;
    const status_t err = track == nullptr ? NO_INIT : track->start();
    const status_t last = err != OK ? err : ReadSamples(track, &samples, limit, first);
    if (end != nullptr) *end = last;
    return samples;
}

// A track's or file's keys; -1, "" or no bytes where the key is missing.
inline int32_t IntOf(const sp<MetaData>& meta, uint32_t key) {
    int32_t v = -1;
    return meta != nullptr && meta->findInt32(key, &v) ? v : -1;
}
inline int64_t Int64Of(const sp<MetaData>& meta, uint32_t key) {
    int64_t v = -1;
    return meta != nullptr && meta->findInt64(key, &v) ? v : -1;
}
inline std::string TextOf(const sp<MetaData>& meta, uint32_t key) {
    const char* text = nullptr;
    return meta != nullptr && meta->findCString(key, &text) ? text : "";
}
inline Bytes DataOf(const sp<MetaData>& meta, uint32_t key) {
    uint32_t type;
    const void* data;
    size_t size;
    if (meta == nullptr || !meta->findData(key, &type, &data, &size)) return {};
    return Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// Up to `limit` samples of track 0 from a seek.
inline std::vector<Sample> ReadAfterSeek(const sp<IMediaExtractor>& extractor, int64_t timeUs,
                                         MediaTrack::ReadOptions::SeekMode mode, size_t limit = 1) {
    MediaTrack::ReadOptions options;
    options.setSeekTo(timeUs, mode);
    return ReadTrack(extractor, nullptr, &options, limit);
}

inline Bytes Concat(const std::vector<Sample>& samples) {
    Bytes all;
    for (const Sample& s : samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

}  // namespace audiotest

#endif
