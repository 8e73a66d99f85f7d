#ifndef QNEDIT_EDIT_EXPORTS_H
#define QNEDIT_EDIT_EXPORTS_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Job.h"

#include "Project.h"

namespace qnedit {

// An engine job to run for an export: the paths it wrote, or its error.
using ExportJob = std::function<mediaeditor::engine::Error(const mediaeditor::engine::JobControl& control,
                                                           std::vector<std::string>* written)>;

// The exports asked for, run one at a time per source file in the order
// asked, the rest waiting; each can be followed and cancelled. Output names
// are held from the request on, so two exports cannot be given one name.
class Exports {
public:
    explicit Exports(Project& project) : mProject(project) {}
    ~Exports() { shutdown(); }

    // False when `name` is taken by an earlier export that has not ended, or
    // too many are waiting already.
    bool reserve(const std::string& name);
    void release(const std::string& name);
    // Queues a job reading `fileId`, holding the reserved `name`; its id.
    std::string add(const std::string& fileId, const std::string& name, ExportJob job);
    // The state as JSON; false for an unknown id.
    bool state(const std::string& id, std::string* json) const;
    // False for an unknown id; an export that ended stays as it was.
    bool cancel(const std::string& id);
    // Cancels everything and waits for the running jobs to remove what they
    // wrote; how many were cancelled.
    int shutdown();

private:
    enum class State { kQueued, kRunning, kDone, kFailed, kCancelled };
    struct Export {
        std::string id, fileId, name;
        ExportJob job;
        State state = State::kQueued;
        double fraction = 0;
        std::string stage, error;
        std::vector<std::shared_ptr<const ProjectFile>> outputs;
        mediaeditor::engine::CancelToken cancel;
    };

    void work(const std::string& fileId);
    void run(Export& e);

    Project& mProject;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::map<std::string, std::shared_ptr<Export>> mExports;
    std::map<std::string, std::deque<std::shared_ptr<Export>>> mQueues;  // per source file
    std::map<std::string, std::thread> mWorkers;                          // per source file
    std::set<std::string> mNames;
    int mNextId = 1;
    bool mClosed = false;
};

}  // namespace qnedit

#endif
