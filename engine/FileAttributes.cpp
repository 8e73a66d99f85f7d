#include "FileAttributes.h"

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "JobError.h"
#include "OutputFile.h"

namespace mediaeditor::engine {

namespace {

// The list of names, or of one value: asked for its size first, then read; a
// size that changed in between is asked again.
template <typename Read>
bool readSized(Read read, std::vector<char>* out) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        out->resize(static_cast<size_t>(size));
        const ssize_t got = read(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

void refuseUnlessForced(bool force, const std::string& shownPath, const std::string& what, int error) {
    if (force) return;
    writeError(shownPath + ": cannot keep " + what + " of the file it replaces (" + systemCause(error) +
               "); --force replaces it without");
}

void copyExtendedAttributes(int fd, const std::string& oldPath, bool force, const std::string& shownPath) {
    std::vector<char> names;
    if (!readSized([&](char* b, size_t n) { return listxattr(oldPath.c_str(), b, n); }, &names)) {
        // A file system without them has none to lose.
        if (errno != ENOTSUP) refuseUnlessForced(force, shownPath, "the extended attributes", errno);
        return;
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name(&names[at]);
        at += name.size() + 1;
        std::vector<char> value;
        if (!readSized([&](char* b, size_t n) { return getxattr(oldPath.c_str(), name.c_str(), b, n); }, &value) ||
            fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            // Security labels are the system's to give; the new file has its own.
            if (name.compare(0, 9, "security.") == 0) continue;
            refuseUnlessForced(force, shownPath, "the extended attribute " + name, errno);
        }
    }
}

}  // namespace

void keepAttributes(int fd, const std::string& oldPath, const struct stat& old, bool force, const std::string& shownPath) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        const int error = errno;
        // The group alone may still be ours to give.
        if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 || old.st_uid != geteuid()) {
            refuseUnlessForced(force, shownPath, "the owner", error);
        }
    }
    copyExtendedAttributes(fd, oldPath, force, shownPath);
    // After the ACL: the mode's group bits are the ACL's mask, set last so
    // they are the old file's.
    if (fchmod(fd, old.st_mode & 07777) != 0) refuseUnlessForced(force, shownPath, "the permissions", errno);
}

}  // namespace mediaeditor::engine
