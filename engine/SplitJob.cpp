/*
 * Splits one input into numbered parts, either at given times or at a fixed part length. Each part
 * is made by the trim job for MP4-family files or by the cut job for WAV, FLAC and AMR. runSplit
 * checks the request and every target name before any reading, writes each part to a hidden
 * temporary beside its target, and only once all parts exist puts them in place through Parts.
 * Parts' destructor removes leftover temporaries and, unless placing finished, any targets already
 * placed.
 */
#include "engine/Split.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Cut.h"
#include "engine/Trim.h"

#include "Input.h"
#include "JobError.h"
#include "OutputFile.h"

namespace mediaeditor::engine {

namespace {

// Where the parts start, after 0: the points asked for, checked.
std::vector<int64_t> splitPoints(const SplitRequest& request, int64_t durationUs) {
    // A request giving both split points and a part length is refused.
    if (request.everyUs > 0 && !request.atUs.empty()) usageError("give split points or a part length, not both");
    std::vector<int64_t> points;
    if (request.everyUs > 0) {
        // With a part length, points fall at each multiple below the duration: 60 s parts of a 150
        // s input give points at 60 s and 120 s, making three parts. An unknown duration of -1
        // stops only at the count limit below.
        for (int64_t at = request.everyUs; durationUs < 0 || at < durationUs; at += request.everyUs) {
            points.push_back(at);
            if (points.size() > 100000) usageError("parts of " + formatSeconds(request.everyUs) + " are too many");
        }
        return points;
    }
    if (request.atUs.empty()) usageError("no split points given");
    for (size_t i = 0; i < request.atUs.size(); ++i) {
        const int64_t at = request.atUs[i];
        const std::string name = "split point " + formatSeconds(at);
        // Given points must be positive, strictly increasing and before a known end.
        if (at <= 0) usageError(name + " is at the start; the first part would be empty");
        if (i > 0 && at <= request.atUs[i - 1]) usageError(name + " does not come after " + formatSeconds(request.atUs[i - 1]));
        if (durationUs >= 0 && at >= durationUs) usageError(name + " lies at or past the end (" + formatSeconds(durationUs) + ")");
    }
    // n points yield n + 1 parts.
    return request.atUs;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The parts written so far, under their temporary and final names; what
// was not put in place when the job ends is removed, and so is what was.
class Parts {
public:
    // Removes the temporaries still listed, and removes placed targets unless place() completed.
    ~Parts() {
        for (const std::string& t : mTemps) {
            if (!t.empty()) unlink(t.c_str());
        }
        if (!mDone) {
            for (const std::string& p : mPlaced) unlink(p.c_str());
        }
    }
    // A name beside `target` that nothing has, ending in `ext`: the cut
    // chooses the format from it.
    std::string temporaryFor(const std::string& target, const std::string& ext) {
        for (int attempt = 0;; ++attempt) {
            const std::string name =
                hiddenTempPath(target, "split" + std::to_string(getpid()) + "-" + std::to_string(mCounter++) + "." + ext);
            struct stat st;
            // A name counts as free only when lstat reports that it does not exist. The counter
            // changes on each try, and naming gives up after 100 tries.
            if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
            if (attempt == 100) writeError(target + ": no name for a temporary beside it");
        }
    }
    void written(const std::string& temp) { mTemps.push_back(temp); }

    // All or nothing, as far as the file system allows: a part that appeared
    // meanwhile stops the job without replacing it.
    void place(const std::vector<std::string>& targets, bool force) {
        // mTemps must hold one temporary per target in the same order, as written() is called part
        // by part.
        for (size_t i = 0; i < targets.size(); ++i) {
            const std::string& temp = mTemps[i];
            if (force) {
                // With force, rename replaces an existing target.
                if (rename(temp.c_str(), targets[i].c_str()) != 0) writeError(targets[i] + ": cannot be put in place (" + systemCause(errno) + ")");
            } else {
                // Without force, link fails with EEXIST on an existing target, so nothing is
                // overwritten; the temporary is unlinked once its link exists.
                if (link(temp.c_str(), targets[i].c_str()) != 0) {
                    if (errno == EEXIST) writeError(targets[i] + ": appeared while the parts were written; nothing replaced");
                    writeError(targets[i] + ": cannot be put in place (" + systemCause(errno) + ")");
                }
                mPlaced.push_back(targets[i]);
                unlink(temp.c_str());
            }
            // Clearing the entry keeps the destructor from unlinking a name that has already been
            // handled.
            mTemps[i].clear();
        }
        mTemps.clear();
        mDone = true;
    }

private:
    std::vector<std::string> mTemps;
    std::vector<std::string> mPlaced;
    unsigned mCounter = 0;
    bool mDone = false;
};

// A part's error names the part, not its temporary.
Error renamed(Error error, const std::string& temp, const std::string& target) {
    // Every occurrence of the temporary's path in the message is replaced by the target's path.
    for (size_t at; (at = error.cause.find(temp)) != std::string::npos;) error.cause.replace(at, temp.size(), target);
    return error;
}

void runSplit(const SplitRequest& request, const JobControl& control, SplitResult& result) {
    const std::string& inPath = request.inPath;
    // "/media/clip.mp4" gives the name "clip" and the ext "mp4". A given baseName replaces the
    // name but keeps the input's extension, and a leading dot, as in ".clip", is not taken as an
    // extension.
    std::string ext, name = request.baseName.empty() ? baseName(inPath) : request.baseName;
    const size_t dot = baseName(inPath).rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = baseName(inPath).substr(dot + 1);
        if (request.baseName.empty()) name = name.substr(0, dot);
    }
    const std::string format = lowerExtension(inPath);
    const bool mp4 = format == "mp4" || format == "m4a" || format == "3gp" || format == "mov";
    const bool cuttable = format == "wav" || format == "flac" || format == "amr" || format == "awb";
    if (!mp4 && !cuttable) usageError(inPath + ": only MP4, M4A, 3GP, MOV, WAV, FLAC and AMR files can be split");
    if (name.empty() || name.find('/') != std::string::npos) usageError("'" + name + "' cannot name the parts");
    struct stat dir;
    if (stat(request.outDir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) usageError(request.outDir + ": not a directory");

    int64_t durationUs = -1;
    {
        // The input is opened only for its duration and is closed before the parts read it again.
        Input in(inPath);
        durationUs = in.durationUs();
    }
    const std::vector<int64_t> points = splitPoints(request, durationUs);
    std::vector<std::string> targets;
    const std::string folder = request.outDir.empty() || request.outDir.back() == '/' ? request.outDir : request.outDir + "/";
    for (size_t i = 0; i <= points.size(); ++i) {
        char number[16];
        // Parts are numbered from 1 with at least three digits: clip-001.mp4, clip-002.mp4.
        snprintf(number, sizeof(number), "-%03zu", i + 1);
        targets.push_back(folder + name + number + (ext.empty() ? "" : "." + ext));
        struct stat st;
        // Every target is checked before anything is written, so an existing one stops the job
        // before any part is made.
        if (!request.force && lstat(targets.back().c_str(), &st) == 0) {
            usageError(targets.back() + ": exists; --force replaces it");
        }
        checkOutputPath(targets.back(), {inPath}, request.force);
    }

    Parts parts;
    for (size_t i = 0; i < targets.size(); ++i) {
        checkCancelled(control.cancel);
        // The temporary carries the input's extension, or its lowercased format when it has none,
        // because the part's writer picks the format from it.
        const std::string temp = parts.temporaryFor(targets[i], ext.empty() ? format : ext);
        const int64_t startUs = i == 0 ? 0 : points[i - 1];
        // The last part has no end point: trim is given -1 for it, and cut is given the duration
        // instead.
        const int64_t endUs = i < points.size() ? points[i] : -1;
        JobControl partControl{nullptr, control.cancel};
        if (control.progress) {
            // Each part gets an equal share of progress: with 4 parts, the second at half done
            // reports (1 + 0.5) × 0.25 = 0.375.
            const double share = 1.0 / static_cast<double>(targets.size());
            partControl.progress = [&control, i, share](double f, const char* stage) {
                control.progress((static_cast<double>(i) + f) * share, stage);
            };
        }
        Error error;
        if (mp4) {
            TrimRequest trimRequest;
            trimRequest.inPath = inPath;
            trimRequest.outPath = temp;
            trimRequest.startUs = startUs;
            trimRequest.endUs = endUs;
            error = trim(trimRequest, partControl).error;
        } else {
            CutRequest cutRequest;
            cutRequest.inPath = inPath;
            cutRequest.outPath = temp;
            cutRequest.ranges = {{startUs, endUs >= 0 ? endUs : durationUs}};
            error = cut(cutRequest, partControl).error;
        }
        // The part's error is rethrown with the target's name in place of the temporary's.
        if (error.failed()) throw Failure(error.kind, renamed(error, temp, targets[i]).cause);
        parts.written(temp);
    }
    // This is the last cancellation point before the parts are put in place.
    checkCancelled(control.cancel);
    parts.place(targets, request.force);
    // Syncing the directory makes the new names durable, not only the files' data.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    result.parts = targets;
}

}  // namespace

SplitResult split(const SplitRequest& request, const JobControl& control) {
    return runJobFor<SplitResult>([&](SplitResult& result) { runSplit(request, control, result); });
}

}  // namespace mediaeditor::engine
