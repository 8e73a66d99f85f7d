/*
 * Writes a numbered strip of PNGs so that it appears in DIR only as a whole. The constructor
 * creates DIR if needed, refuses existing names (unless forced) and creates a hidden directory
 * inside DIR. write() puts each picture into the hidden directory, commit() renames them all into
 * DIR, and release(), run by the destructor, removes what this run created. Calls must go
 * construct, write each index, then commit. mWritten records how many names to delete, and commit
 * clears mMadeDir so that a finished DIR is kept.
 */
#include "FrameStrip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "JobError.h"
#include "OutputFile.h"

namespace mediaeditor::engine {

FrameStrip::FrameStrip(const std::string& dir, long count, bool force, const CancelToken* cancel)
    : mDir(dir), mCount(count), mForce(force), mCancel(cancel) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        // The mode 0777 is reduced by the process umask.
        if (mkdir(dir.c_str(), 0777) != 0) inputError(dir + ": cannot make the directory (" + systemCause(errno) + ")");
        mMadeDir = true;
    } else if (!S_ISDIR(st.st_mode)) {
        usageError("with --count, -o names a directory");
    }
    // A constructor that throws never runs its destructor, so whatever open() created is removed
    // here before the exception is rethrown.
    try {
        open();
    } catch (...) {
        release();
        throw;
    }
}

void FrameStrip::open() {
    struct stat st;
    const std::string& dir = mDir;
    // All later steps work through this descriptor with *at calls, relative to the same directory.
    mDirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mDirFd < 0) inputError(dir + ": cannot open the directory (" + systemCause(errno) + ")");
    for (long i = 0; i < mCount; ++i) {
        // The existence test does not follow links, and missing names are skipped. A directory or
        // device under a frame name is refused even with force.
        if (fstatat(mDirFd, name(i).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) usageError(path(i) + ": exists and is not a picture");
        if (!mForce) usageError(path(i) + ": exists; --force replaces the pictures of an earlier strip");
    }
    // mkdtemp creates a uniquely named, dot-hidden directory inside DIR.
    std::string pattern = (dir.back() == '/' ? dir : dir + "/") + ".qnedit-strip-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    if (mkdtemp(temp.data()) == nullptr) inputError(dir + ": cannot write into the directory (" + systemCause(errno) + ")");
    // The suffix ".qnedit-strip-XXXXXX" is 20 characters long, so this keeps only the hidden
    // directory's name, relative to DIR.
    mTempDir = std::string(temp.data()).substr(pattern.size() - 20);
    // O_NOFOLLOW refuses the new name if something has put a link in its place.
    mTempFd = openat(mDirFd, mTempDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (mTempFd < 0) inputError(dir + ": cannot write into the directory (" + systemCause(errno) + ")");
}

FrameStrip::~FrameStrip() { release(); }

void FrameStrip::release() {
    // Only what this run made: its pictures, its hidden directory, DIR if new.
    if (mTempFd >= 0) {
        // Every name from 0 to mWritten-1 is deleted. After a commit those names have left the
        // hidden directory, so these calls find nothing there.
        for (long i = 0; i < mWritten; ++i) unlinkat(mTempFd, name(i).c_str(), 0);
        close(mTempFd);
    }
    // Removing the hidden directory succeeds only once it is empty.
    if (!mTempDir.empty()) unlinkat(mDirFd, mTempDir.c_str(), AT_REMOVEDIR);
    if (mDirFd >= 0) close(mDirFd);
    if (mMadeDir) rmdir(mDir.c_str());
    // The reset makes a second call do nothing.
    mTempFd = mDirFd = -1;
    mTempDir.clear();
    mMadeDir = false;
}

std::string FrameStrip::name(long index) const {
    // Numbered as wide as the count needs.
    const int digits = std::max<int>(3, int(std::to_string(mCount).size()));
    std::string number = std::to_string(index + 1);
    if (int(number.size()) < digits) number.insert(0, size_t(digits) - number.size(), '0');
    return "frame-" + number + ".png";
}

std::string FrameStrip::path(long index) const { return mDir + (mDir.back() == '/' ? "" : "/") + name(index); }

void FrameStrip::write(long index, const RgbImage& image) {
    // O_EXCL creates each name fresh inside the hidden directory, and O_NOFOLLOW refuses a link
    // under that name.
    const int fd = openat(mTempFd, name(index).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) writeError(path(index) + ": cannot create (" + systemCause(errno) + ")");
    // mWritten is raised before writing, so a partly written file is still removed on failure.
    mWritten = std::max(mWritten, index + 1);
    std::string error;
    const bool written = writePng(fd, image, &error);
    // Data is synced before the rename makes the file visible. EINVAL, from a descriptor that
    // cannot be synced, is not counted as a failure.
    const int syncError = fsync(fd) != 0 ? errno : 0;
    close(fd);
    if (!written) writeError(path(index) + ": " + error);
    if (syncError != 0 && syncError != EINVAL) writeError(path(index) + ": write failed (" + systemCause(syncError) + ")");
}

void FrameStrip::commit() {
    // A cancel before the first rename leaves DIR untouched.
    checkCancelled(mCancel);
    for (long i = 0; i < mCount; ++i) {
        const std::string n = name(i);
        // rename replaces a name, never the file a link names; without
        // --force it refuses one that appeared since the check.
        if (renameat2(mTempFd, n.c_str(), mDirFd, n.c_str(), mForce ? 0 : RENAME_NOREPLACE) == 0) continue;
        int error = errno;
        // A file system without the flag: the check above has to do.
        struct stat st;
        // The plain rename is used only when the flag is unsupported and the name is still absent.
        if (error == EINVAL && fstatat(mDirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (renameat(mTempFd, n.c_str(), mDirFd, n.c_str()) == 0) continue;
            error = errno;
        }
        // Take back what was moved in, so that no part of the strip stays.
        for (long j = 0; j < i; ++j) renameat(mDirFd, name(j).c_str(), mTempFd, name(j).c_str());
        writeError(path(i) + ": cannot be moved into place (" + systemCause(error) + ")");
    }
    mMadeDir = false;
    // Syncing the directory makes the renames durable.
    fsync(mDirFd);
}

}  // namespace mediaeditor::engine
