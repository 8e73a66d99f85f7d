// Serializes integers in either byte order and sends bytes to a file descriptor or a memory
// string. FdSink counts positions from the descriptor's offset at construction, stages small
// appends in a buffer, writes with pwrite at explicit offsets, and flushes before writeAt or
// readAt so that patches and read-backs see every appended byte. A buffered write error sticks and
// is returned by later buffered writes, flush, writeAt, readAt and sync; sync flushes and then
// fsyncs.
#define LOG_TAG "ByteSink"
#include <media/stagefright/ByteSink.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

status_t ByteSink::writeBE16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return write(b, 2);
}
status_t ByteSink::writeBE32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return write(b, 4);
}
// High word first, so 0x0102030405060708 goes out as 01 02 03 04 05 06 07 08; a failed first half
// skips the second.
status_t ByteSink::writeBE64(uint64_t v) {
    status_t err = writeBE32(uint32_t(v >> 32));
    return err != OK ? err : writeBE32(uint32_t(v));
}
status_t ByteSink::writeLE16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return write(b, 2);
}
status_t ByteSink::writeLE32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return write(b, 4);
}

// mBase is where the descriptor stood (0 if lseek fails or the descriptor is negative), so a
// header written first lands there rather than at offset 0.
FdSink::FdSink(int fd, size_t bufferBytes) : mFd(fd), mBase(0), mPosition(0), mCapacity(bufferBytes) {
    if (fd < 0) return;
    const off_t current = lseek(fd, 0, SEEK_CUR);
    mBase = current > 0 ? current : 0;
}

// Loops over partial writes and retries EINTR; a write of zero bytes returns -EIO instead of
// looping forever.
status_t FdSink::pwriteAll(int64_t fileOffset, const void* data, size_t size) {
    if (mFd < 0) return NO_INIT;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(mFd, p, size, fileOffset);
        if (n < 0) {
            const int cause = errno;
            if (cause == EINTR) continue;
            ALOGE("write failed: %s", strerror(cause));
            // The cause itself (ENOSPC, EDQUOT, EIO...) is what the caller
            // must be able to tell the user.
            return -cause;
        }
        if (n == 0) return -EIO;
        p += n;
        size -= static_cast<size_t>(n);
        fileOffset += n;
    }
    return OK;
}

namespace {
// Writeback is started in steps of this many bytes.
constexpr int64_t kWritebackStep = 8 << 20;
}  // namespace

void FdSink::startWriteback() {
#ifdef __linux__
    // Bytes already on the descriptor but not yet hinted: with mPosition 20 MiB, 1 MiB buffered
    // and 8 MiB hinted, 11 MiB is hinted as one range.
    const int64_t pending = mPosition - static_cast<int64_t>(mBuffer.size()) - mWrittenBack;
    if (!mWriteback || pending < kWritebackStep) return;
    // Only a hint: sync() still answers for the data, so a refusal (a pipe,
    // a file system without it) just ends the hints.
    if (sync_file_range(mFd, mBase + mWrittenBack, pending, SYNC_FILE_RANGE_WRITE) != 0) mWriteback = false;
    mWrittenBack += pending;
#endif
}

status_t FdSink::flush() {
    if (mError != OK || mBuffer.empty()) return mError;
    // The buffer holds the last bytes appended: with mPosition 5000 and 1000 buffered it goes to
    // mBase + 4000. It is cleared even on failure, and the error then sticks.
    const int64_t start = mPosition - static_cast<int64_t>(mBuffer.size());
    mError = pwriteAll(mBase + start, mBuffer.data(), mBuffer.size());
    mBuffer.clear();
    if (mError == OK) startWriteback();
    return mError;
}

status_t FdSink::write(const void* data, size_t size) {
    // Capacity 0 means unbuffered: each write goes straight out and its error is returned but not
    // kept.
    if (mCapacity == 0) {
        const status_t err = pwriteAll(mBase + mPosition, data, size);
        if (err == OK) mPosition += static_cast<int64_t>(size);
        return err;
    }
    if (mError != OK) return mError;
    if (mBuffer.size() + size > mCapacity) {
        if (const status_t err = flush()) return err;
    }
    if (size >= mCapacity) {
        // Large appends skip the copy into the buffer.
        mError = pwriteAll(mBase + mPosition, data, size);
        if (mError != OK) return mError;
        mPosition += static_cast<int64_t>(size);
        startWriteback();
        return OK;
    }
    if (mBuffer.capacity() < mCapacity) mBuffer.reserve(mCapacity);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mBuffer.insert(mBuffer.end(), p, p + size);
    mPosition += static_cast<int64_t>(size);
    return OK;
}

status_t FdSink::writeAt(int64_t offset, const void* data, size_t size) {
    // Only bytes already appended can be patched; flushing first keeps the buffer's later flush
    // from overwriting the patch.
    if (offset < 0 || offset + static_cast<int64_t>(size) > mPosition) return BAD_VALUE;
    if (const status_t err = flush()) return err;
    return pwriteAll(mBase + offset, data, size);
}

status_t FdSink::readAt(int64_t offset, void* data, size_t size) {
    if (mFd < 0) return NO_INIT;
    // Flushing lets pread see bytes still buffered; reaching the file's end gives ERROR_IO.
    if (offset < 0 || offset + static_cast<int64_t>(size) > mPosition) return BAD_VALUE;
    if (const status_t err = flush()) return err;
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pread(mFd, p, size, mBase + offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ERROR_IO;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return OK;
}

status_t FdSink::sync() {
    if (mFd < 0) return NO_INIT;
    if (const status_t err = flush()) return err;
    // Pipes and character devices cannot be synced; that is not a failure.
    // Anything else (EIO, ENOSPC, EDQUOT on file systems that allocate late)
    // means the data may not be on the device.
    if (fsync(mFd) == 0) return OK;
    const int cause = errno;
    if (cause == EINVAL || cause == EROFS) return OK;
    ALOGE("fsync failed: %s", strerror(cause));
    return -cause;
}

status_t MemorySink::write(const void* data, size_t size) {
    mBytes.append(static_cast<const char*>(data), size);
    return OK;
}

status_t MemorySink::writeAt(int64_t offset, const void* data, size_t size) {
    // MemorySink grows only by write(); writeAt and readAt must stay within the bytes already
    // appended.
    if (offset < 0 || static_cast<size_t>(offset) + size > mBytes.size()) return BAD_VALUE;
    memcpy(&mBytes[static_cast<size_t>(offset)], data, size);
    return OK;
}

status_t MemorySink::readAt(int64_t offset, void* data, size_t size) {
    if (offset < 0 || static_cast<size_t>(offset) + size > mBytes.size()) return BAD_VALUE;
    memcpy(data, &mBytes[static_cast<size_t>(offset)], size);
    return OK;
}

}  // namespace android
