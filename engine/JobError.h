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

// strerror, lower case, for the "(cause)" of an error line.
std::string systemCause(int error);
// Microseconds as "3.360 s".
std::string formatSeconds(int64_t us);
// "OUT.MP4" -> "mp4"; empty without an extension.
std::string lowerExtension(const std::string& path);

}  // namespace engine
}  // namespace mediaeditor

#endif
