/*
 * Serves small reads from a cached 64 KiB window, refilling it from the requested offset when a
 * request does not fit inside it; larger reads go straight to the source.
 */
#include "extractor/WindowedReader.h"

#include <algorithm>
#include <cstring>

namespace android {

ssize_t WindowedReader::readAt(off64_t offset, void* data, size_t size) {
    if (size > kWindowBytes) return mSource->readAt(offset, data, size);
    const off64_t windowEnd = mWindowAt + off64_t(mWindow.size());
    if (offset < mWindowAt || offset + off64_t(size) > windowEnd) {
        mWindow.resize(kWindowBytes);
        const ssize_t n = mSource->readAt(offset, mWindow.data(), kWindowBytes);
        if (n < 0) {
            mWindow.clear();
            return n;
        }
        // A short read near the end shrinks the window, so got below is capped and fewer bytes
        // come back; past the end this gives 0.
        mWindow.resize(size_t(n));
        mWindowAt = offset;
    }
    const size_t got = std::min<size_t>(size, size_t(mWindowAt + off64_t(mWindow.size()) - offset));
    memcpy(data, mWindow.data() + (offset - mWindowAt), got);
    return ssize_t(got);
}

}  // namespace android
