#ifndef ENGINE_JOB_ERROR_H
#define ENGINE_JOB_ERROR_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/Job.h"

namespace mediaeditor {
namespace engine {

// Ends a job early; the job's entry point turns it into its Error.
struct Failure : std::runtime_error {
    Failure(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    ErrorKind kind;
};

[[noreturn]] inline void usageError(const std::string& message) { throw Failure(ErrorKind::kUsage, message); }
[[noreturn]] inline void inputError(const std::string& message) { throw Failure(ErrorKind::kBadInput, message); }
[[noreturn]] inline void writeError(const std::string& message) { throw Failure(ErrorKind::kWriteFailed, message); }

// Ends the job when `token` (may be null) has been set.
void checkCancelled(const CancelToken* token);

// Runs `body`, turning anything it throws into an Error, so that no
// exception leaves the library.
template <class Body>
Error runJob(Body&& body) {
    try {
        body();
        return {};
    } catch (const Failure& f) {
        return {f.kind, f.what()};
    } catch (const std::exception& e) {
        return {ErrorKind::kBadInput, e.what()};
    } catch (...) {
        return {ErrorKind::kBadInput, "unexpected failure"};
    }
}

// Tells the caller how far one stage has come, as `done` of `total` units
// (microseconds, bytes), clamped to 0..1.
class StageProgress {
public:
    StageProgress(const JobControl& control, const char* stage, int64_t total)
        : mCallback(control.progress), mStage(stage), mTotal(total > 0 ? total : 1) {}
    void update(int64_t done) const {
        if (!mCallback) return;
        const double fraction = static_cast<double>(done) / static_cast<double>(mTotal);
        mCallback(fraction < 0 ? 0 : fraction > 1 ? 1 : fraction, mStage);
    }
    void complete() const { update(mTotal); }

private:
    const ProgressCallback& mCallback;
    const char* mStage;
    int64_t mTotal;
};

// A job's entry point: `body` fills a Result; when it fails, the Result
// holds only the error, never part of what was done.
template <class Result, class Body>
Result runJobFor(Body&& body) {
    Result result;
    const Error error = runJob([&] { body(result); });
    if (error.failed()) result = Result();
    result.error = error;
    return result;
}

// strerror, lower case, for the "(cause)" of an error line.
std::string systemCause(int error);
// Microseconds as "3.360 s".
std::string formatSeconds(int64_t us);
// "OUT.MP4" -> "mp4"; empty without an extension.
std::string lowerExtension(const std::string& path);

}  // namespace engine
}  // namespace mediaeditor

#endif
