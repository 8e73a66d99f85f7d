#ifndef MEDIAEDITOR_ENGINE_JOB_H
#define MEDIAEDITOR_ENGINE_JOB_H

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

namespace mediaeditor {
namespace engine {

// What kind of failure ended a job; a front end chooses its status from it.
enum class ErrorKind {
    kNone,
    kBadInput,     // an input that cannot be read, or is damaged
    kWriteFailed,  // the output could not be created, written or put in place
    kUsage,        // the request itself cannot be carried out (bad range, refused output)
    kCancelled,    // the cancel token was set
};

// A job's failure: its kind and one line naming the file and the cause.
struct Error {
    ErrorKind kind = ErrorKind::kNone;
    std::string cause;
    bool failed() const { return kind != ErrorKind::kNone; }
};

// Set from any thread, or from a signal handler (lock-free stores only), to
// stop a job; the job then removes what it wrote and returns kCancelled.
class CancelToken {
public:
    void cancel() noexcept { mCancelled.store(true); }
    bool cancelled() const noexcept { return mCancelled.load(); }

    // The unfinished output's name while it has one, else null: for a
    // canceller that cannot wait for the job (a second signal) and removes
    // it itself before it exits. Set by the job only.
    const char* temporaryPath() const noexcept { return mHaveTemporary.load() ? mTemporary : nullptr; }
    void setTemporaryPath(const char* path) noexcept {
        mHaveTemporary.store(false);
        if (path == nullptr || strlen(path) >= sizeof(mTemporary)) return;
        strcpy(mTemporary, path);
        mHaveTemporary.store(true);
    }

private:
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mHaveTemporary{false};
    // Fixed storage: a signal handler may read it but not allocate.
    char mTemporary[4096] = {};
};

// Called on the job's thread with the fraction done (0 to 1) and the stage.
using ProgressCallback = std::function<void(double fraction, const char* stage)>;

// How a caller follows and stops a job; both parts are optional.
struct JobControl {
    ProgressCallback progress;
    CancelToken* cancel = nullptr;
};

}  // namespace engine
}  // namespace mediaeditor

#endif
