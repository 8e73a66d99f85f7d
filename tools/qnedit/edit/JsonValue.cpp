/*
 * Recursive-descent JSON parser that fills JsonValue's private fields through friendship. parse
 * resets the output and calls document, which reads one value and then allows only whitespace
 * after it. Each rule advances mPos through mText, which refers to the caller's string, so that
 * string must outlive the parser. fail keeps only the first error, with its byte offset, and
 * document uses a generic message when no error was recorded. Nesting is capped by kMaxDepth.
 */
#include "JsonValue.h"

#include <cmath>
#include <cstdlib>

namespace qnedit {

namespace {
// The top value is at depth 0 and each array or object adds one, so a value nested inside more
// than 32 containers fails.
constexpr int kMaxDepth = 32;
}

class JsonParser {
public:
    explicit JsonParser(const std::string& text) : mText(text) {}

    bool document(JsonValue* out, std::string* error) {
        if (!value(out, 0)) {
            *error = mError.empty() ? "not valid JSON" : mError;
            return false;
        }
        skipSpace();
        if (mPos != mText.size()) {
            *error = "not valid JSON: text after the value";
            return false;
        }
        return true;
    }

private:
    // Only the first failure is kept, because outer rules that return false after an inner failure
    // would otherwise replace it. The offset is mPos at the time of failure, which can be past the
    // bad byte, for example after hex4 has read it.
    bool fail(const std::string& what) {
        if (mError.empty()) mError = "not valid JSON: " + what + " at byte " + std::to_string(mPos);
        return false;
    }

    // Only the four whitespace characters JSON allows.
    void skipSpace() {
        while (mPos < mText.size() && (mText[mPos] == ' ' || mText[mPos] == '\t' || mText[mPos] == '\n' || mText[mPos] == '\r')) ++mPos;
    }

    // compare clamps its count at the end of the text, so a truncated word such as "tru" fails
    // without reading past the end.
    bool literal(const char* word) {
        const std::string w(word);
        if (mText.compare(mPos, w.size(), w) != 0) return fail("an unknown word");
        mPos += w.size();
        return true;
    }

    // The case is chosen from the first byte. null sets nothing and relies on `out` being a
    // freshly default JsonValue; false relies on mBool already being false.
    bool value(JsonValue* out, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        skipSpace();
        if (mPos >= mText.size()) return fail("the end");
        const char c = mText[mPos];
        switch (c) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out->mType = JsonValue::Type::kString; return string(&out->mString);
            case 't': out->mType = JsonValue::Type::kBool; out->mBool = true; return literal("true");
            case 'f': out->mType = JsonValue::Type::kBool; return literal("false");
            case 'n': return literal("null");
            default: return number(out);
        }
    }

    // Takes the longest run of sign, digit, dot and exponent characters and requires strtod to
    // consume all of it. For example "1e3" gives 1000, "1.2.3" fails, and "1e999" overflows to
    // infinity and fails as a bad number.
    bool number(JsonValue* out) {
        const size_t start = mPos;
        while (mPos < mText.size() && std::string("+-0123456789.eE").find(mText[mPos]) != std::string::npos) ++mPos;
        if (mPos == start) return fail("an unexpected character");
        const std::string text = mText.substr(start, mPos - start);
        char* end = nullptr;
        const double v = strtod(text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v)) return fail("a bad number");
        out->mType = JsonValue::Type::kNumber;
        out->mNumber = v;
        return true;
    }

    // Encodes by code point range, for example U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, giving
    // 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
    static void appendUtf8(std::string* out, uint32_t cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Reads exactly four hex digits of either case and advances mPos past each one; "00e9" gives
    // 0xE9.
    bool hex4(uint32_t* cp) {
        if (mPos + 4 > mText.size()) return fail("a short escape");
        *cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = mText[mPos++];
            *cp <<= 4;
            if (h >= '0' && h <= '9') *cp |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') *cp |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') *cp |= uint32_t(h - 'A' + 10);
            else return fail("a bad escape");
        }
        return true;
    }

    // Called at the opening quote; it appends the decoded bytes to `out`. Bytes from 0x20 up are
    // copied unchanged, so UTF-8 in the text passes through as it is.
    bool string(std::string* out) {
        ++mPos;  // the quote
        while (mPos < mText.size()) {
            const char c = mText[mPos++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // A backslash as the last byte falls through to the unterminated-string failure.
            if (mPos >= mText.size()) break;
            const char e = mText[mPos++];
            switch (e) {
                case '"': case '\\': case '/': out->push_back(e); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && mText.compare(mPos, 2, "\\u") == 0) {
                        mPos += 2;
                        uint32_t low = 0;
                        if (!hex4(&low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        return fail("a lone surrogate");
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return fail("a bad escape");
            }
        }
        return fail("an unterminated string");
    }

    bool array(JsonValue* out, int depth) {
        out->mType = JsonValue::Type::kArray;
        ++mPos;
        skipSpace();
        // "[]" is accepted. A trailing comma, as in "[1,]", fails because the value after the
        // comma meets ']' and number rejects it.
        if (mPos < mText.size() && mText[mPos] == ']') return ++mPos, true;
        while (true) {
            out->mItems.emplace_back();
            if (!value(&out->mItems.back(), depth + 1)) return false;
            skipSpace();
            if (mPos < mText.size() && mText[mPos] == ',') { ++mPos; continue; }
            if (mPos < mText.size() && mText[mPos] == ']') return ++mPos, true;
            return fail("a missing , or ]");
        }
    }

    bool object(JsonValue* out, int depth) {
        out->mType = JsonValue::Type::kObject;
        ++mPos;
        skipSpace();
        // "{}" is accepted; after a comma the next key is required, so a trailing comma fails as a
        // missing key.
        if (mPos < mText.size() && mText[mPos] == '}') return ++mPos, true;
        while (true) {
            skipSpace();
            if (mPos >= mText.size() || mText[mPos] != '"') return fail("a missing key");
            std::string key;
            if (!string(&key)) return false;
            skipSpace();
            if (mPos >= mText.size() || mText[mPos] != ':') return fail("a missing :");
            ++mPos;
            JsonValue member;
            if (!value(&member, depth + 1)) return false;
            // With duplicate keys, the last value wins.
            out->mMembers[key] = std::move(member);
            skipSpace();
            if (mPos < mText.size() && mText[mPos] == ',') { ++mPos; continue; }
            if (mPos < mText.size() && mText[mPos] == '}') return ++mPos, true;
            return fail("a missing , or }");
        }
    }

    const std::string& mText;
    size_t mPos = 0;
    std::string mError;
};

// Resetting first means a reused `out` keeps nothing from an earlier parse; after a failure it may
// hold part of the value.
bool JsonValue::parse(const std::string& text, JsonValue* out, std::string* error) {
    *out = JsonValue();
    return JsonParser(text).document(out, error);
}

// For any type other than an object, mMembers is empty, so the result is null.
const JsonValue* JsonValue::get(const std::string& key) const {
    auto it = mMembers.find(key);
    return it == mMembers.end() ? nullptr : &it->second;
}

}  // namespace qnedit
