#ifndef ENGINE_FILE_ATTRIBUTES_H
#define ENGINE_FILE_ATTRIBUTES_H

#include <string>
#include <sys/stat.h>

namespace mediaeditor::engine {

// Gives the new file open at `fd` what the file it replaces had: owner,
// group, extended attributes (ACLs among them) and mode, in that order since
// a change of owner clears the set-id bits. A part that cannot be kept ends
// the command naming it, unless `force`, when it is left as the new file has it.
void keepAttributes(int fd, const std::string& oldPath, const struct stat& old, bool force, const std::string& shownPath);

}  // namespace mediaeditor::engine

#endif
