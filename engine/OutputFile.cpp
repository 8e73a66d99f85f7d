/*
 * Replaces OUT only on commit. The constructor checks OUT, follows a symbolic link to its target,
 * and opens the temporary in the target's directory: unnamed through O_TMPFILE where the file
 * system allows it, otherwise as a hidden mkostemp file. The job writes through fd(). commit()
 * syncs the file and then gives it its name. An unnamed file is linked in directly for a new OUT;
 * for an existing OUT it is linked under a random hidden name and renamed over it. A named
 * temporary is renamed, and the directory is synced last. The cancel token always learns the
 * current temporary name, and the destructor removes that file when commit() was never reached.
 */
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "JobError.h"
#include "FileAttributes.h"

namespace mediaeditor::engine {

namespace {

const char kTempTag[] = ".qnedit-";

std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // No slash means the current directory; a slash at index 0, as in "/x", means the root rather
    // than an empty string.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// OUT with a symbolic link followed to the file it names. A dangling link is
// refused: writing "through" it would create a file somewhere the user did not
// name.
std::string resolveTarget(const std::string& path) {
    struct stat st;
    // Only a link is resolved; a missing path or a non-link comes back as given, so the caller's
    // stat reports any error.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        usageError(path + ": a symbolic link to nothing (" + systemCause(errno) + ")");
    }
    return resolved;
}

// Root may write any file, so for root "read-only" is the mode's word alone.
bool readOnly(const std::string& target, const struct stat& st) {
    if (geteuid() == 0) return (st.st_mode & 0222) == 0;
    // For other users only EACCES counts as read-only; any other failure of access is not treated
    // as read-only here.
    return access(target.c_str(), W_OK) != 0 && errno == EACCES;
}

std::string randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 gen{std::random_device{}()};
    std::string s(6, 'x');
    // sizeof counts the terminating NUL, so each of the six characters is drawn from the 62
    // letters and digits.
    for (char& c : s) c = kChars[gen() % (sizeof(kChars) - 1)];
    return s;
}

// Gives the unnamed file open at `fd` the name `name`; 0 or the errno.
int linkAs(int fd, const std::string& name) {
    char proc[64];
    snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
    // Naming an O_TMPFILE file through its /proc/self/fd entry works for an unprivileged process.
    if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    // Without /proc; this way needs a capability ordinary users lack.
    if (error == EEXIST || linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0) return error;
    return 0;
}

}  // namespace

std::string hiddenTempPath(const std::string& target, const std::string& suffix) {
    std::string base = baseOf(target);
    // The full name is "." + base + tag + suffix, checked against NAME_MAX; the -1 drops the NUL
    // that sizeof counts for the tag. A name that is too long has its base replaced by 16 hex
    // digits of a hash, so the result keeps a fixed length.
    if (1 + base.size() + sizeof(kTempTag) - 1 + suffix.size() > NAME_MAX) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ull;
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
        base = hex;
    }
    return dirOf(target) + "/." + base + kTempTag + suffix;
}

void checkOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force) {
    const std::string target = resolveTarget(path);
    struct stat out;
    if (stat(target.c_str(), &out) != 0) {
        // A missing OUT is accepted, since it will be created.
        if (errno == ENOENT) return;
        usageError(path + ": cannot be written (" + systemCause(errno) + ")");
    }
    if (!S_ISREG(out.st_mode)) usageError(path + ": exists and is not a regular file; choose another output");
    for (const std::string& input : inputs) {
        struct stat in;
        // An input that cannot be stat'ed is skipped. Comparing device and inode catches hard
        // links and paths that reach OUT through links.
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            usageError(path + ": is the same file as the input " + input + "; write to another file");
        }
    }
    if (force) return;
    if (readOnly(target, out)) usageError(path + ": is read-only; --force replaces it");
    // st_nlink includes this name, so the message reports st_nlink - 1 other names.
    if (out.st_nlink > 1) {
        usageError(path + ": has " + std::to_string(out.st_nlink - 1) +
                   " other hard link(s), which would keep the old content; --force replaces this name only");
    }
}

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs, const OutputOptions& options)
    : mPath(path), mCancel(options.cancel) {
    checkOutputPath(path, inputs, options.force);
    mTarget = resolveTarget(path);
    struct stat existing;
    // Whether OUT existed decides both how the mode and attributes are set here and whether
    // commit() links directly or renames.
    mTargetExisted = stat(mTarget.c_str(), &existing) == 0;
    mFd = open(dirOf(mTarget).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    mUnnamed = mFd >= 0;
    if (!mUnnamed) {
        // These errors mean O_TMPFILE is unavailable here, so a named temporary is used instead;
        // any other failure ends the job.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            writeError(path + ": cannot create (" + systemCause(errno) + ")");
        }
        createNamed();
    }
    if (mTargetExisted) {
        keepAttributes(mFd, mTarget, existing, options.force, path);
    } else {
        // Created private; a new output gets the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(mFd, 0666 & ~mask);
    }
}

void OutputFile::noteTemporary(const char* path) {
    if (mCancel != nullptr) mCancel->setTemporaryPath(path);
}

void OutputFile::createNamed() {
    const std::string pattern = hiddenTempPath(mTarget, "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp fills in the XXXXXX in place, which is why the pattern is copied into a writable,
    // NUL-terminated buffer.
    mFd = mkostemp(name.data(), O_CLOEXEC);
    if (mFd < 0) writeError(mPath + ": cannot create (" + systemCause(errno) + ")");
    mTemp = name.data();
    noteTemporary(mTemp.c_str());
}

OutputFile::~OutputFile() {
    // After commit the file belongs to OUT, and its descriptor has already been closed.
    if (mCommitted) return;
    if (mFd >= 0) close(mFd);
    // Only the temporary: this run created it, nothing else.
    if (!mTemp.empty()) unlink(mTemp.c_str());
    noteTemporary(nullptr);
}

// A new OUT is the unnamed file linked in; an existing one is replaced by
// rename, which needs a name for a moment.
void OutputFile::linkUnnamed(int fd) {
    if (!mTargetExisted) {
        const int error = linkAs(fd, mTarget);
        if (error == 0) return;
        if (error == EEXIST) writeError(mPath + ": appeared while being written; nothing replaced");
        writeError(mPath + ": cannot be replaced (" + systemCause(error) + ")");
    }
    // Up to 101 random names are tried, and only a collision (EEXIST) leads to another try.
    for (int attempt = 0;; ++attempt) {
        const std::string name = hiddenTempPath(mTarget, randomSuffix());
        const int error = linkAs(fd, name);
        if (error == 0) {
            mTemp = name;
            noteTemporary(mTemp.c_str());
            break;
        }
        if (error != EEXIST || attempt == 100) writeError(mPath + ": cannot be replaced (" + systemCause(error) + ")");
    }
    // rename replaces OUT in one step, so a reader sees either the old file or the new one.
    if (rename(mTemp.c_str(), mTarget.c_str()) != 0) writeError(mPath + ": cannot be replaced (" + systemCause(errno) + ")");
}

void OutputFile::commit() {
    checkCancelled(mCancel);
    // An EINVAL from fsync means the file cannot be synced, and it is not treated as a failure.
    if (fsync(mFd) != 0 && errno != EINVAL) writeError(mPath + ": write failed (" + systemCause(errno) + ")");
    // Checked again after a possibly long fsync, so a cancel stops the job before OUT is touched.
    checkCancelled(mCancel);
    if (mUnnamed) linkUnnamed(mFd);
    const int fd = mFd;
    // mFd is cleared before close so that the destructor can never close the descriptor a second
    // time.
    mFd = -1;
    // A close error fails the commit only for a named temporary, before its rename; an unnamed
    // file has already been linked by this point.
    if (close(fd) != 0 && !mUnnamed) writeError(mPath + ": write failed (" + systemCause(errno) + ")");
    if (!mUnnamed && rename(mTemp.c_str(), mTarget.c_str()) != 0) {
        writeError(mPath + ": cannot be replaced (" + systemCause(errno) + ")");
    }
    // From here on the destructor leaves the files alone; the directory sync below is best effort,
    // and a failure is not reported.
    mCommitted = true;
    noteTemporary(nullptr);
    // The new name survives a crash only once the directory is on disk.
    const int dir = open(dirOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace mediaeditor::engine
