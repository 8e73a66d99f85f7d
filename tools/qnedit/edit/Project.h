#ifndef QNEDIT_EDIT_PROJECT_H
#define QNEDIT_EDIT_PROJECT_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnedit {

// A file the page may name, always by its id, never by its path.
struct ProjectFile {
    std::string id, path, name;
    std::string role;       // main, extra, output
    std::string probeJson;  // as `qnedit probe --json` prints it
    bool hasVideo = false, hasAudio = false;
    int64_t durationUs = -1;
};

// The files of one editing session: those named on the command line (the
// first is edited, the others are there to be mixed in) and the outputs
// made since. Safe to use from the server's threads.
class Project {
public:
    // Probes each file; one that cannot be read at all ends the command.
    Project(const std::vector<std::string>& paths, const std::string& outDir);

    const std::string& outDir() const { return mOutDir; }
    // Null for an id never given out.
    std::shared_ptr<const ProjectFile> find(const std::string& id) const;
    // Probes a finished output and gives it an id.
    std::shared_ptr<const ProjectFile> addOutput(const std::string& path);
    // The files named on the command line, the first first.
    std::vector<std::shared_ptr<const ProjectFile>> inputs() const;
    // {"files":[...],"outDir":"..."}
    std::string json() const;
    // The video's sync-sample times, found once; false with the cause.
    bool syncTimes(const ProjectFile& file, std::vector<int64_t>* times, std::string* error);

private:
    std::shared_ptr<ProjectFile> describe(const std::string& path, const std::string& role, std::string* error);

    const std::string mOutDir;
    mutable std::mutex mLock;
    std::vector<std::shared_ptr<ProjectFile>> mFiles;
    std::map<std::string, std::vector<int64_t>> mSyncs;
    int mNextId = 1;
};

// The JSON {"error":"cause"} every refusal carries.
std::string errorJson(const std::string& cause);

}  // namespace qnedit

#endif
