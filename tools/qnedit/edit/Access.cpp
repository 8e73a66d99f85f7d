#include "Access.h"

#include "Routes.h"

namespace qnedit {

namespace {

// Every byte pair is compared whatever the first mismatch, with differences folded into diff.
// Strings of different sizes never match, and neither do empty ones, so a missing cookie, returned
// as empty, never passes.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie(const HttpRequest& request, const std::string& name) {
    // Walks every cookie header. Within one, each name=value pair ends at ';' and loses its
    // leading spaces. For "a=1; qntoken=abc" and the name qntoken the result is abc, and the whole
    // name must match, so qntoken_8080=x does not.
    for (auto it = request.headers.lower_bound("cookie"); it != request.headers.end() && it->first == "cookie"; ++it) {
        const std::string& line = it->second;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t end = line.find(';', pos);
            if (end == std::string::npos) end = line.size();
            size_t start = pos;
            while (start < end && line[start] == ' ') ++start;
            const size_t eq = line.find('=', start);
            if (eq < end && line.compare(start, eq - start, name) == 0) return line.substr(eq + 1, end - eq - 1);
            pos = end + 1;
        }
    }
    return "";
}

}  // namespace

bool Access::allows(const HttpRequest& request, HttpResponse& response) const {
    const std::string p = std::to_string(port);
    const std::string host = request.header("host");
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
        fail(response, 403, "this server answers only to 127.0.0.1:" + p);
        return false;
    }
    const auto origin = request.headers.find("origin");
    if (origin != request.headers.end() && origin->second != "http://127.0.0.1:" + p &&
        origin->second != "http://localhost:" + p) {
        fail(response, 403, "requests from other sites are refused");
        return false;
    }
    if (!sameSecret(request.param("token"), token) && !sameSecret(cookie(request, "qntoken"), token) &&
        !sameSecret(cookie(request, "qntoken_" + p), token)) {
        fail(response, 403, "open the address qnedit printed: it holds the token");
        return false;
    }
    return true;
}

}  // namespace qnedit
