#ifndef ENGINE_OUTPUT_FILE_H
#define ENGINE_OUTPUT_FILE_H

#include <string>
#include <vector>

#include "engine/Job.h"

namespace mediaeditor::engine {

struct OutputOptions {
    bool force = false;             // replace a read-only or hard-linked OUT, or lose its owner or attributes
    CancelToken* cancel = nullptr;  // told the temporary's name while it has one
};

// An output written the way careful editors save: into a temporary file in
// the output's directory, which replaces OUT only when commit() is called
// (after an fsync). Where the file system allows, the temporary has no name
// at all until commit() (O_TMPFILE), so a crash or SIGKILL leaves nothing;
// elsewhere it is a hidden `.NAME.qnedit-XXXXXX` beside OUT. A failed or
// interrupted run removes only that temporary; OUT and everything else on
// disk stay as they were.
//
// Refused before anything is opened for writing: OUT that is the same file as
// one of `inputs` (same device and inode, links followed), and OUT that exists
// but is not a regular file; unless forced, also OUT that is read-only (for
// this user; for root, without any write bit) and OUT with other hard links
// (the new file would take only this name, the other names keeping the old
// content). A replaced OUT keeps its mode, owner, group and extended
// attributes; one whose owner or attributes cannot be given to the new file
// is refused unless forced, before anything is written. A symbolic link as
// OUT is followed: the file it points to is replaced and the link stays.
class OutputFile {
public:
    OutputFile(const std::string& path, const std::vector<std::string>& inputs, const OutputOptions& options);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return mFd; }
    // The name given by the user, for messages.
    const std::string& path() const { return mPath; }
    // Flushes the temporary to disk and gives it OUT's name; a failure (or a
    // cancel that arrived meanwhile) ends the job and removes it.
    void commit();

private:
    void createNamed();
    void noteTemporary(const char* path);
    void linkUnnamed(int fd);

    std::string mPath;
    CancelToken* mCancel;
    std::string mTarget;  // OUT with links resolved
    std::string mTemp;    // the temporary's name, empty while it has none
    int mFd = -1;
    bool mUnnamed = false;
    bool mTargetExisted = false;
    bool mCommitted = false;
};

// Refuses OUT (a usage error) when it names one of the inputs, exists and is
// not a regular file, or (unless forced) is read-only or hard-linked.
// OutputFile does this itself; jobs call it early so a mistake is
// reported before any long work.
void checkOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force);

// A hidden name for a temporary beside `target` that fits the file system's
// limit on names however long the target's: `.NAME.qnedit-` plus `suffix`,
// with NAME replaced by a hash of it when it is too long.
std::string hiddenTempPath(const std::string& target, const std::string& suffix);


}  // namespace mediaeditor::engine

#endif
