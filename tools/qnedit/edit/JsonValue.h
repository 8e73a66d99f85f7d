#ifndef QNEDIT_EDIT_JSON_VALUE_H
#define QNEDIT_EDIT_JSON_VALUE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qnedit {

// A parsed JSON document, for the small request bodies the editor's page
// sends. Parsing is bounded in depth; numbers are doubles.
class JsonValue {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

    // False, with the cause in *error, for anything but one whole valid value.
    static bool parse(const std::string& text, JsonValue* out, std::string* error);

    Type type() const { return mType; }
    bool isNumber() const { return mType == Type::kNumber; }
    bool isString() const { return mType == Type::kString; }
    bool isArray() const { return mType == Type::kArray; }
    bool isObject() const { return mType == Type::kObject; }
    bool isBool() const { return mType == Type::kBool; }
    double number() const { return mNumber; }
    bool boolean() const { return mBool; }
    const std::string& string() const { return mString; }
    const std::vector<JsonValue>& items() const { return mItems; }
    // A member, or null when absent (or this is not an object).
    const JsonValue* get(const std::string& key) const;

private:
    friend class JsonParser;
    Type mType = Type::kNull;
    bool mBool = false;
    double mNumber = 0;
    std::string mString;
    std::vector<JsonValue> mItems;
    std::map<std::string, JsonValue> mMembers;
};

}  // namespace qnedit

#endif
