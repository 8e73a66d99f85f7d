/*
 * Holds the shared helpers for cancellation checks and for the text of error messages.
 */
#include "JobError.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace mediaeditor::engine {

void checkCancelled(const CancelToken* token) {
    // A null token means the job cannot be cancelled.
    if (token != nullptr && token->cancelled()) throw Failure(ErrorKind::kCancelled, "cancelled, nothing written");
}

std::string systemCause(int error) {
    std::string text = strerror(error);
    // Only the first letter is lowered, and only when the second is not a capital, so a leading
    // acronym is kept.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string formatSeconds(int64_t us) {
    char text[32];
    // For example, 1500000 µs is written as "1.500 s".
    snprintf(text, sizeof(text), "%.3f s", us / 1e6);
    return text;
}

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory, so "a.d/clip" gives an empty extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace mediaeditor::engine
