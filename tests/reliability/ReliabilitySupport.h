#ifndef TESTS_RELIABILITY_SUPPORT_H
#define TESTS_RELIABILITY_SUPPORT_H

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <log/log.h>

#include "TestSupport.h"

// Which sanitizer the tests were built with: gcc says so with __SANITIZE_*__,
// clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TESTS_WITH_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TESTS_WITH_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(TESTS_WITH_ASAN)
#define TESTS_WITH_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(TESTS_WITH_TSAN)
#define TESTS_WITH_TSAN 1
#endif
#endif

namespace reliability {

// Drops every log line while alive: thousands of refusals say nothing here.
class QuietLogs {
public:
    QuietLogs() : mPrevious(android::setLogSink([](int, const char*, const char*) {})) {}
    ~QuietLogs() { android::setLogSink(mPrevious); }

private:
    android::LogSink mPrevious;
};

// Sanitized builds run several times slower; limits scale with them.
#if defined(TESTS_WITH_TSAN) || defined(TESTS_WITH_ASAN)
constexpr std::chrono::seconds kThreadTestLimit{240};
#else
constexpr std::chrono::seconds kThreadTestLimit{60};
#endif

// Runs the scenario on its own thread. One that has not finished within the
// limit is a deadlock or a lost wake-up: its threads cannot be joined, so the
// process ends with a message rather than hanging the whole suite.
template <typename Body>
void runWithin(std::chrono::seconds limit, const char* what, Body body) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(limit) != std::future_status::ready) {
        fprintf(stderr, "%s did not finish within %llds\n", what, static_cast<long long>(limit.count()));
        fflush(stderr);
        std::abort();
    }
    done.get();
}

// Names in a directory (no dot files), sorted; empty when it does not exist.
inline std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct SampleFile {
    std::string name;
    std::string path;
    Bytes bytes;
    bool flac;
};

// Every media file under tests/media of a container the extractors know
// (fragmented MP4: one file per layout), and one of each other producer's
// variant: RF64, pipe-written and G.711 WAVE, tagged FLAC, chained Ogg
// Vorbis and Opus.
inline std::vector<SampleFile> sampleFiles() {
    const std::string media = std::string(ME_TEST_MEDIA_DIR) + "/";
    std::vector<std::string> paths = {"foreign/rf64.wav", "foreign/pipe.wav", "foreign/alaw.wav",
                                      "foreign/id3.flac", "foreign/chain_same.ogg", "foreign/chain_rate.ogg",
                                      "opus/chain.opus", "opus/surround51.opus",
                                      "matroska/live_vp8_opus.webm", "matroska/mkvmerge_avc_aac.mkv",
                                      "aiff/crafted.aiff", "aiff/ff_f64.aifc", "aiff/ff_f64_ext.wav",
                                      "adts/crc.aac", "adts/stereo.aac", "mp3trim/lame_mpeg25_8k.mp3"};
    for (const char* dir : {"audio/", "mp4/"}) {
        for (const std::string& name : listDir(media + dir)) {
            const std::string ext = name.substr(name.rfind('.') + 1);
            if (std::string(" wav flac ogg amr awb mp4 mov m4a 3gp ").find(" " + ext + " ") != std::string::npos &&
                name != "frag_dash.mp4" && name != "frag_hevc.mp4") {
                paths.push_back(dir + name);
            }
        }
    }
    std::vector<SampleFile> files;
    for (const std::string& p : paths) {
        files.push_back({p.substr(p.find('/') + 1), media + p, readFile(media + p), p.find(".flac") != std::string::npos});
    }
    return files;
}

inline std::string regressionsDir() { return std::string(ME_TEST_MEDIA_DIR) + "/../fuzz-regressions"; }

}  // namespace reliability

#endif
