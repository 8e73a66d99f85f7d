/*
 * Writes pretty-printed JSON into a string, with one member or element per line indented two
 * spaces per open level. mFirst is a stack holding one flag per open object or array, true until
 * that container's first child is written. prefix reads this flag to write the separator, the
 * indentation and the key. The end methods read it to close an empty container right after its
 * opener. Each begin needs a matching end, and an array element passes a null key.
 */
#include "Json.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace mediaeditor::engine {

void Json::prefix(const char* key) {
    // At the top level (empty stack) nothing goes before a value. Otherwise a container's first
    // child gets only a newline and later ones ",\n", indented by two spaces per open level: one
    // level deep gives 2 spaces.
    if (!mFirst.empty()) {
        mOut += mFirst.back() ? "\n" : ",\n";
        mFirst.back() = false;
        mOut.append(mFirst.size() * 2, ' ');
    }
    if (key != nullptr) {
        mOut += quote(key);
        mOut += ": ";
    }
}

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8Length(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n;
    // Narrowing the second byte's range per lead byte rejects overlong forms (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4). Lead bytes C0, C1 and F5 and above fall to the
    // final else.
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any byte is read, so a sequence cut off at the end of the
    // string gives 0.
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return n;
}

}  // namespace

// Text from files (names, tags) may be in any encoding; a byte that is not
// UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string Json::quote(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = utf8Length(s, i);
            out += n == 0 ? std::string("\\ufffd") : s.substr(i, n);
            i += n == 0 ? 1 : n;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char b[8];
                    snprintf(b, sizeof(b), "\\u%04x", c);
                    out += b;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

Json& Json::beginObject(const char* key) {
    prefix(key);
    mOut += "{";
    mFirst.push_back(true);
    return *this;
}

Json& Json::endObject() {
    // An empty container closes on its opener's line as "{}". Otherwise the closer goes on a new
    // line at the parent's indentation.
    const bool empty = mFirst.back();
    mFirst.pop_back();
    if (!empty) {
        mOut += "\n";
        mOut.append(mFirst.size() * 2, ' ');
    }
    mOut += "}";
    // Only the outermost object ends with a newline; endArray adds none.
    if (mFirst.empty()) mOut += "\n";
    return *this;
}

Json& Json::beginArray(const char* key) {
    prefix(key);
    mOut += "[";
    mFirst.push_back(true);
    return *this;
}

Json& Json::endArray() {
    const bool empty = mFirst.back();
    mFirst.pop_back();
    if (!empty) {
        mOut += "\n";
        mOut.append(mFirst.size() * 2, ' ');
    }
    mOut += "]";
    return *this;
}

Json& Json::value(const char* key, const std::string& v) {
    prefix(key);
    mOut += quote(v);
    return *this;
}

Json& Json::value(const char* key, int64_t v) {
    prefix(key);
    char b[32];
    snprintf(b, sizeof(b), "%" PRId64, v);
    mOut += b;
    return *this;
}

Json& Json::value(const char* key, double v) {
    prefix(key);
    // JSON has no NaN or infinity, so these are written as null.
    if (!std::isfinite(v)) {
        mOut += "null";
        return *this;
    }
    char b[40];
    // Always six decimals: 0.5 gives 0.500000.
    snprintf(b, sizeof(b), "%.6f", v);
    mOut += b;
    return *this;
}

Json& Json::value(const char* key, bool v) {
    prefix(key);
    mOut += v ? "true" : "false";
    return *this;
}

Json& Json::raw(const char* key, const std::string& json) {
    prefix(key);
    size_t end = json.size();
    while (end > 0 && (json[end - 1] == '\n' || json[end - 1] == ' ')) --end;
    mOut.append(json, 0, end);
    return *this;
}

Json& Json::null(const char* key) {
    prefix(key);
    mOut += "null";
    return *this;
}

}  // namespace mediaeditor::engine
