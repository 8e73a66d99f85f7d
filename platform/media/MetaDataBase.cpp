/*
 * Holds typed key-value entries in one vector kept sorted by key, so lookups, inserts and removals
 * find their place by binary search. The typed setters all go through setData, which inserts or
 * overwrites and stores small scalars inline and everything else in the entry's own heap buffer.
 * The finders go through find or findData and reject an entry whose type or size does not match.
 */
#include <media/stagefright/MetaDataBase.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include <log/log.h>

namespace android {

MetaDataBase::MetaDataBase() = default;
MetaDataBase::MetaDataBase(const MetaDataBase& from) = default;
MetaDataBase& MetaDataBase::operator=(const MetaDataBase& rhs) = default;
MetaDataBase::~MetaDataBase() = default;

void MetaDataBase::clear() { mItems.clear(); }

const MetaDataBase::typed_data* MetaDataBase::find(uint32_t key) const {
    // lower_bound gives the first entry whose key is not below the one sought; it is a match only
    // when the keys are equal.
    auto it = std::lower_bound(mItems.begin(), mItems.end(), key, [](const typed_data& item, uint32_t k) { return item.mKey < k; });
    return it != mItems.end() && it->mKey == key ? &*it : nullptr;
}

bool MetaDataBase::remove(uint32_t key) {
    // Erasing shifts later entries down, which keeps the vector sorted.
    auto it = std::lower_bound(mItems.begin(), mItems.end(), key, [](const typed_data& item, uint32_t k) { return item.mKey < k; });
    if (it == mItems.end() || it->mKey != key) return false;
    mItems.erase(it);
    return true;
}

bool MetaDataBase::setData(uint32_t key, uint32_t type, const void* data, size_t size) {
    // A sample's keys fit in the first block.
    if (mItems.empty()) mItems.reserve(8);
    // The insert position keeps order: with keys 2 and 9 stored, key 5 goes between them.
    auto it = std::lower_bound(mItems.begin(), mItems.end(), key, [](const typed_data& item, uint32_t k) { return item.mKey < k; });
    const bool overwrote = it != mItems.end() && it->mKey == key;
    if (!overwrote) {
        // Inserting can move other entries, so a pointer to an inline value from an earlier find
        // may no longer be valid after a set.
        it = mItems.emplace(it);
        it->mKey = key;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A null data pointer is stored as an empty value whatever size was passed.
    it->assign(type, bytes, bytes != nullptr ? size : 0);
    // true means an existing value under this key was replaced.
    return overwrote;
}

void MetaDataBase::typed_data::assign(uint32_t type, const uint8_t* bytes, size_t size) {
    mType = type;
    mSize = size;
    // Strings and data are handed out by pointer: they never live in the entry.
    const bool scalar = (type == TYPE_INT32 || type == TYPE_INT64 || type == TYPE_FLOAT || type == TYPE_POINTER ||
                         type == TYPE_RECT) && size <= kInline;
    // Only these fixed-size types go inline, and only when they fit in kInline; a larger one takes
    // the heap path.
    if (scalar) {
        if (size > 0) memcpy(mInline, bytes, size);
        // Swapping with an empty vector frees any buffer left from an earlier non-scalar value
        // under this key.
        std::vector<uint8_t>().swap(mHeap);
    } else {
        // Never empty, so data() tells the two apart; the extra byte is not part of the value.
        mHeap.assign(bytes, bytes + size);
        mHeap.push_back(0);
    }
}

bool MetaDataBase::findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const {
    const typed_data* item = find(key);
    if (item == nullptr) return false;
    *type = item->mType;
    *data = item->data();
    *size = item->mSize;
    return true;
}

bool MetaDataBase::hasData(uint32_t key) const { return find(key) != nullptr; }

bool MetaDataBase::setCString(uint32_t key, const char* value) {
    // The stored size includes the terminating null; a null pointer stores size 0.
    return setData(key, TYPE_C_STRING, value, value ? strlen(value) + 1 : 0);
}
bool MetaDataBase::setInt32(uint32_t key, int32_t value) { return setData(key, TYPE_INT32, &value, sizeof(value)); }
bool MetaDataBase::setInt64(uint32_t key, int64_t value) { return setData(key, TYPE_INT64, &value, sizeof(value)); }
bool MetaDataBase::setFloat(uint32_t key, float value) { return setData(key, TYPE_FLOAT, &value, sizeof(value)); }
bool MetaDataBase::setPointer(uint32_t key, void* value) { return setData(key, TYPE_POINTER, &value, sizeof(value)); }
bool MetaDataBase::setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t r[4] = {left, top, right, bottom};
    return setData(key, TYPE_RECT, r, sizeof(r));
}

namespace {
template <typename T>
bool findTyped(const MetaDataBase& m, uint32_t key, uint32_t wanted, T* out) {
    uint32_t type;
    const void* data;
    size_t size;
    // Type and exact byte size must both match, so an int32 entry is not returned by findInt64;
    // memcpy reads the value from the byte buffer without needing it aligned.
    if (!m.findData(key, &type, &data, &size) || type != wanted || size != sizeof(T)) return false;
    memcpy(out, data, sizeof(T));
    return true;
}
}  // namespace

bool MetaDataBase::findCString(uint32_t key, const char** value) const {
    const typed_data* item = find(key);
    if (item == nullptr || item->mType != TYPE_C_STRING) return false;
    // An empty string is stored without bytes.
    static const char kEmpty[] = "";
    *value = item->mSize == 0 ? kEmpty : reinterpret_cast<const char*>(item->data());
    // An entry stored with size 0, as from setCString(key, nullptr), reads back as an empty
    // string.
    return true;
}
bool MetaDataBase::findInt32(uint32_t key, int32_t* value) const { return findTyped(*this, key, TYPE_INT32, value); }
bool MetaDataBase::findInt64(uint32_t key, int64_t* value) const { return findTyped(*this, key, TYPE_INT64, value); }
bool MetaDataBase::findFloat(uint32_t key, float* value) const { return findTyped(*this, key, TYPE_FLOAT, value); }
bool MetaDataBase::findPointer(uint32_t key, void** value) const { return findTyped(*this, key, TYPE_POINTER, value); }
bool MetaDataBase::findRect(uint32_t key, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    int32_t r[4];
    uint32_t type;
    const void* data;
    size_t size;
    // Like findTyped: the entry must hold exactly four int32 values in left, top, right, bottom
    // order.
    if (!findData(key, &type, &data, &size) || type != TYPE_RECT || size != sizeof(r)) return false;
    memcpy(r, data, sizeof(r));
    *left = r[0];
    *top = r[1];
    *right = r[2];
    *bottom = r[3];
    return true;
}

std::vector<uint32_t> MetaDataBase::keys() const {
    std::vector<uint32_t> result;
    result.reserve(mItems.size());
    // Keys come out in ascending order, since the vector is kept sorted.
    for (const typed_data& item : mItems) result.push_back(item.mKey);
    return result;
}

String8 MetaDataBase::toString() const {
    String8 s;
    for (const typed_data& item : mItems) {
        const uint32_t k = item.mKey;
        // Each key prints as four characters, most significant byte first, so a key written as a
        // four-character literal shows as that literal.
        s.appendFormat("%c%c%c%c: type %08x, %zu bytes\n", (char)(k >> 24), (char)(k >> 16), (char)(k >> 8),
                       (char)k, item.mType, item.mSize);
    }
    return s;
}

void MetaDataBase::dumpToLog() const {
    __android_log_print(ANDROID_LOG_INFO, "MetaData", "%s", toString().string());
}

}  // namespace android
