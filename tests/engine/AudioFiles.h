#ifndef TESTS_ENGINE_AUDIO_FILES_H
#define TESTS_ENGINE_AUDIO_FILES_H

// FLAC and AMR files as the reference tools see them, for comparing an
// edit's output with its source.

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

struct FlacFacts {
    int rate = 0, channels = 0, bits = 0;
    int64_t samples = 0;
    int frameBytes = 0;
};

inline FlacFacts flacFacts(const std::string& path) {
    std::string out;
    runCommand("metaflac --show-sample-rate --show-channels --show-bps --show-total-samples '" + path + "'", &out);
    FlacFacts f;
    sscanf(out.c_str(), "%d %d %d %lld", &f.rate, &f.channels, &f.bits, reinterpret_cast<long long*>(&f.samples));
    f.frameBytes = f.channels * f.bits / 8;
    return f;
}

// Decoded by the flac tool: signed little-endian, interleaved.
inline Bytes flacPcm(const std::string& path) {
    std::string out;
    runCommand("flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "' 2>/dev/null", &out);
    return Bytes(out.begin(), out.end());
}

// Decoded by ffmpeg, in the same layout.
inline Bytes ffmpegPcm(const std::string& path, int bits) {
    std::string out;
    runCommand("ffmpeg -nostdin -v error -i '" + path + "' -f " + (bits == 24 ? "s24le" : "s16le") + " -", &out);
    return Bytes(out.begin(), out.end());
}

// The first time that falls in sample `sample`, as the cut counts.
inline int64_t usOfSample(int64_t sample, int rate) { return (sample * 1000000 + rate - 1) / rate; }

// Where the frames start: after "fLaC" and the metadata blocks.
inline size_t flacFirstFrame(const Bytes& file) {
    size_t at = 4;
    while (at + 4 <= file.size()) {
        const bool last = file[at] & 0x80;
        at += 4 + (size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3]);
        if (last) break;
    }
    return at;
}

// The frames of an AMR-NB or AMR-WB file (RFC 4867 storage format), each
// with its header byte.
inline std::vector<Bytes> amrFrames(const Bytes& file) {
    static const int kNb[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    static const int kWb[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
    const bool wb = file.size() >= 9 && memcmp(file.data(), "#!AMR-WB\n", 9) == 0;
    std::vector<Bytes> frames;
    for (size_t at = wb ? 9 : 6; at < file.size();) {
        const size_t size = 1 + (wb ? kWb : kNb)[(file[at] >> 3) & 0x0F];
        if (at + size > file.size()) break;
        frames.emplace_back(file.begin() + at, file.begin() + at + size);
        at += size;
    }
    return frames;
}

#endif
