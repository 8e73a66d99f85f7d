#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

// Small helpers every test folder needs: bytes in and out of files and
// buffers, 16-bit PCM packing, and running the command-line checkers.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <media/stagefright/foundation/ABuffer.h>

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline android::sp<android::ABuffer> bufferOf(const Bytes& bytes) {
    return android::ABuffer::CreateAsCopy(bytes.data(), bytes.size());
}

inline Bytes bytesOf(const android::sp<android::ABuffer>& b) {
    if (b == nullptr) return {};
    return Bytes(b->data(), b->data() + b->size());
}

inline Bytes le16(const std::vector<int>& samples) {
    Bytes out;
    out.reserve(samples.size() * 2);
    for (int v : samples) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

inline std::vector<int> fromLe16(const Bytes& b) {
    std::vector<int> out;
    out.reserve(b.size() / 2);
    for (size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(int16_t(b[i] | (b[i + 1] << 8)));
    return out;
}

// Runs a shell command; its exit status, and what it printed on stdout.
inline int runCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        if (output != nullptr) output->append(chunk, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveTool(const char* name) {
    return runCommand(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// ffprobe's "key=value" lines for `entries` (an -show_entries list);
// `options` go before it, e.g. "-count_packets".
inline std::string probeEntries(const std::string& path, const std::string& entries,
                                const std::string& options = "") {
    std::string out;
    runCommand("ffprobe -v error " + options + " -show_entries " + entries + " -of default=nw=1 '" + path +
                   "' 2>/dev/null",
               &out);
    return out;
}

#endif
