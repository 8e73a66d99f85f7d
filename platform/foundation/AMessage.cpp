/*
 * Implements a message of named, typed entries. Each Item in mItems holds a name, a type tag, a
 * union for scalars and rects, a string, and a reference-counted object for objects, buffers and
 * nested messages. Setters go through allocateItem, which reuses an entry with the same name
 * whatever its old type, so names stay unique. Getters go through findItem, which succeeds only
 * when the stored type matches the one asked for. Lookups scan linearly in insertion order; dup
 * copies entries and duplicates nested messages, and debugString prints one entry per line.
 */
#include <media/stagefright/foundation/AMessage.h>

#include <cinttypes>
#include <cstring>

#include <media/stagefright/foundation/ABuffer.h>

namespace android {

AMessage::AMessage() : mWhat(0) {}
AMessage::AMessage(uint32_t what) : mWhat(what) {}
AMessage::~AMessage() {}

// Stops at the first entry with the name. Because names are unique, an entry of another type means
// failure rather than a reason to keep looking, so asking for an Int64 stored as Int32 returns
// null.
const AMessage::Item* AMessage::findItem(const char* name, Type type) const {
    for (const Item& item : mItems) {
        if (item.mName == name) return item.mType == type ? &item : nullptr;
    }
    return nullptr;
}

AMessage::Item* AMessage::findItem(const char* name, Type type) {
    // The non-const overload reuses the const search and strips const from the result, which is
    // sound because this object is non-const.
    return const_cast<Item*>(static_cast<const AMessage*>(this)->findItem(name, type));
}

// Overwriting a name clears the old string and object and zeroes the union, so no value from a
// different type shows through the new one. The returned pointer points into mItems, so it stays
// valid only until the next entry is added or removed.
AMessage::Item* AMessage::allocateItem(const char* name, Type type) {
    for (Item& item : mItems) {
        if (item.mName == name) {
            item.mString.clear();
            item.mObject.clear();
            item.mType = type;
            memset(&item.u, 0, sizeof(item.u));
            return &item;
        }
    }
    // Most messages hold a few items (a buffer's marks): one allocation for them.
    if (mItems.empty()) mItems.reserve(4);
    mItems.emplace_back();
    Item& item = mItems.back();
    item.mName = name;
    item.mType = type;
    memset(&item.u, 0, sizeof(item.u));
    return &item;
}

// Each scalar type gets a setter that writes its union field and a finder that leaves *value
// unchanged when the name is absent or holds another type.
#define BASIC_TYPE(NAME, FIELD, TYPENAME)                                  \
    void AMessage::set##NAME(const char* name, TYPENAME value) {           \
        allocateItem(name, kType##NAME)->u.FIELD = value;                  \
    }                                                                      \
    bool AMessage::find##NAME(const char* name, TYPENAME* value) const {   \
        const Item* item = findItem(name, kType##NAME);                    \
        if (item == nullptr) return false;                                 \
        *value = item->u.FIELD;                                            \
        return true;                                                       \
    }

BASIC_TYPE(Int32, int32Value, int32_t)
BASIC_TYPE(Int64, int64Value, int64_t)
BASIC_TYPE(Size, sizeValue, size_t)
BASIC_TYPE(Float, floatValue, float)
BASIC_TYPE(Double, doubleValue, double)
BASIC_TYPE(Pointer, ptrValue, void*)

#undef BASIC_TYPE

void AMessage::setString(const char* name, const char* s, ssize_t len) {
    Item* item = allocateItem(name, kTypeString);
    // A null string still leaves an entry of string type, which findString returns as an empty
    // string.
    if (s == nullptr) return;
    // A negative len means s is NUL-terminated; an explicit length keeps any embedded NUL bytes.
    item->mString.assign(s, len < 0 ? strlen(s) : static_cast<size_t>(len));
}

void AMessage::setString(const char* name, const AString& s) { setString(name, s.c_str(), s.size()); }

void AMessage::setObject(const char* name, const sp<RefBase>& obj) {
    allocateItem(name, kTypeObject)->mObject = obj;
}

void AMessage::setBuffer(const char* name, const sp<ABuffer>& buffer) {
    // Buffers and messages are stored as plain RefBase pointers; only the type tag lets findBuffer
    // and findMessage cast them back.
    allocateItem(name, kTypeBuffer)->mObject = sp<RefBase>(buffer.get());
}

void AMessage::setMessage(const char* name, const sp<AMessage>& obj) {
    allocateItem(name, kTypeMessage)->mObject = sp<RefBase>(obj.get());
}

void AMessage::setRect(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Item* item = allocateItem(name, kTypeRect);
    item->u.rectValue = Rect{left, top, right, bottom};
}

bool AMessage::contains(const char* name) const {
    for (const Item& item : mItems) {
        if (item.mName == name) return true;
    }
    return false;
}

bool AMessage::findString(const char* name, AString* value) const {
    const Item* item = findItem(name, kTypeString);
    if (item == nullptr) return false;
    value->setTo(item->mString.data(), item->mString.size());
    return true;
}

// Matches only entries set with setObject, so a buffer or message under the same name is not
// returned here.
bool AMessage::findObject(const char* name, sp<RefBase>* obj) const {
    const Item* item = findItem(name, kTypeObject);
    if (item == nullptr) return false;
    *obj = item->mObject;
    return true;
}

bool AMessage::findBuffer(const char* name, sp<ABuffer>* buffer) const {
    const Item* item = findItem(name, kTypeBuffer);
    if (item == nullptr) return false;
    *buffer = static_cast<ABuffer*>(item->mObject.get());
    return true;
}

bool AMessage::findMessage(const char* name, sp<AMessage>* obj) const {
    const Item* item = findItem(name, kTypeMessage);
    if (item == nullptr) return false;
    *obj = static_cast<AMessage*>(item->mObject.get());
    return true;
}

bool AMessage::findRect(const char* name, int32_t* left, int32_t* top, int32_t* right,
                        int32_t* bottom) const {
    const Item* item = findItem(name, kTypeRect);
    if (item == nullptr) return false;
    *left = item->u.rectValue.mLeft;
    *top = item->u.rectValue.mTop;
    *right = item->u.rectValue.mRight;
    *bottom = item->u.rectValue.mBottom;
    return true;
}

// Unlike the typed finders, accepts any of the three integer types and widens it to int64_t; any
// other type under the name fails.
bool AMessage::findAsInt64(const char* name, int64_t* value) const {
    for (const Item& item : mItems) {
        if (item.mName != name) continue;
        switch (item.mType) {
            case kTypeInt32: *value = item.u.int32Value; return true;
            case kTypeInt64: *value = item.u.int64Value; return true;
            case kTypeSize: *value = static_cast<int64_t>(item.u.sizeValue); return true;
            default: return false;
        }
    }
    return false;
}

// Erasing shifts later entries down, so an index taken from getEntryNameAt before the call no
// longer refers to the same entry.
bool AMessage::removeEntryAt(size_t index) {
    if (index >= mItems.size()) return false;
    mItems.erase(mItems.begin() + index);
    return true;
}

bool AMessage::removeEntry(const char* name) {
    for (size_t i = 0; i < mItems.size(); ++i) {
        if (mItems[i].mName == name) return removeEntryAt(i);
    }
    return false;
}

void AMessage::clear() { mItems.clear(); }

// Copying mItems copies each entry, and nested messages are then replaced by their own duplicates,
// recursively. Changing the copy's submessages therefore leaves the original's alone, while
// objects and buffers stay the same instances.
sp<AMessage> AMessage::dup() const {
    sp<AMessage> msg = new AMessage(mWhat);
    msg->mItems = mItems;
    for (Item& item : msg->mItems) {
        if (item.mType == kTypeMessage && item.mObject != nullptr) {
            item.mObject = sp<RefBase>(static_cast<AMessage*>(item.mObject.get())->dup().get());
        }
    }
    return msg;
}

// type may be null when only the name is wanted; an index past the end returns null.
const char* AMessage::getEntryNameAt(size_t index, Type* type) const {
    if (index >= mItems.size()) return nullptr;
    if (type) *type = mItems[index].mType;
    return mItems[index].mName.c_str();
}

// Entries are indented indent + 2 spaces and the closing brace indent spaces. Each line is cut to
// 255 characters and each string to 200. Nested messages and objects show only their type and
// name.
AString AMessage::debugString(int32_t indent) const {
    AString s("AMessage(what = ");
    s.append(static_cast<unsigned>(mWhat));
    s.append(") = {\n");
    for (const Item& item : mItems) {
        s.append(std::string(indent + 2, ' ').c_str());
        char line[256];
        switch (item.mType) {
            case kTypeInt32: snprintf(line, sizeof(line), "int32_t %s = %d", item.mName.c_str(), item.u.int32Value); break;
            case kTypeInt64: snprintf(line, sizeof(line), "int64_t %s = %" PRId64, item.mName.c_str(), item.u.int64Value); break;
            case kTypeSize: snprintf(line, sizeof(line), "size_t %s = %zu", item.mName.c_str(), item.u.sizeValue); break;
            case kTypeFloat: snprintf(line, sizeof(line), "float %s = %f", item.mName.c_str(), item.u.floatValue); break;
            case kTypeDouble: snprintf(line, sizeof(line), "double %s = %f", item.mName.c_str(), item.u.doubleValue); break;
            case kTypePointer: snprintf(line, sizeof(line), "void *%s = %p", item.mName.c_str(), item.u.ptrValue); break;
            case kTypeString: snprintf(line, sizeof(line), "string %s = \"%.200s\"", item.mName.c_str(), item.mString.c_str()); break;
            case kTypeRect:
                snprintf(line, sizeof(line), "Rect %s(%d, %d, %d, %d)", item.mName.c_str(), item.u.rectValue.mLeft,
                         item.u.rectValue.mTop, item.u.rectValue.mRight, item.u.rectValue.mBottom);
                break;
            case kTypeBuffer: {
                const ABuffer* b = static_cast<const ABuffer*>(item.mObject.get());
                // A null buffer prints as 0 bytes.
                snprintf(line, sizeof(line), "ABuffer %s = %zu bytes", item.mName.c_str(), b ? b->size() : 0);
                break;
            }
            default: snprintf(line, sizeof(line), "%s %s", item.mType == kTypeMessage ? "AMessage" : "RefBase", item.mName.c_str()); break;
        }
        s.append(line);
        s.append("\n");
    }
    s.append(std::string(indent, ' ').c_str());
    s.append("}");
    return s;
}

}  // namespace android
