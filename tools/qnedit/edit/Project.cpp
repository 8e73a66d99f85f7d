/*
 * Keeps one editing session's files. Each path is probed once and turned into a ProjectFile with
 * an id "f1", "f2", ... in the order the probes finish. All files sit in one list behind a mutex,
 * which also guards the cache of sync-sample times. The constructor adds the command-line paths,
 * the first as "main". addOutput later appends files with role "output", and inputs() leaves those
 * out.
 */
#include "Project.h"

#include "engine/Preview.h"
#include "engine/Probe.h"

#include "Cli.h"
#include "Json.h"
#include "ProbeJson.h"

namespace qnedit {

namespace {

// The part after the last '/', or the whole path when there is none: "clips/a.mp4" gives "a.mp4".
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string errorJson(const std::string& cause) {
    Json j;
    j.beginObject().value("error", cause).endObject();
    return j.str();
}

Project::Project(const std::vector<std::string>& paths, const std::string& outDir) : mOutDir(outDir) {
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        // The role follows position: index 0 is "main" and every later path is "extra". A failed
        // probe passes its cause to inputError.
        if (describe(paths[i], i == 0 ? "main" : "extra", &error) == nullptr) inputError(error);
    }
}

std::shared_ptr<ProjectFile> Project::describe(const std::string& path, const std::string& role, std::string* error) {
    const ProbeResult probed = probe({path, false});
    // A damaged file is still shown as far as it was read: the page can cut
    // the good part.
    if (!probed.described) {
        *error = probed.error.cause;
        return nullptr;
    }
    auto file = std::make_shared<ProjectFile>();
    file->path = path;
    file->name = baseName(path);
    file->role = role;
    file->probeJson = probeJson(path, probed);
    file->durationUs = probed.durationUs;
    // The track kind is read from the MIME prefix, so a file with both audio and video tracks sets
    // both flags.
    for (const ProbeTrack& t : probed.tracks) {
        if (t.mime.compare(0, 6, "video/") == 0) file->hasVideo = true;
        if (t.mime.compare(0, 6, "audio/") == 0) file->hasAudio = true;
    }
    // The probe runs without the lock; only the id counter and the list need it, so ids stay
    // unique when outputs are added from several threads.
    std::lock_guard<std::mutex> lock(mLock);
    file->id = "f" + std::to_string(mNextId++);
    mFiles.push_back(file);
    return file;
}

std::shared_ptr<const ProjectFile> Project::find(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& f : mFiles) {
        if (f->id == id) return f;
    }
    return nullptr;
}

std::shared_ptr<const ProjectFile> Project::addOutput(const std::string& path) {
    std::string error;
    // The probe's cause is dropped here; the caller sees only null.
    return describe(path, "output", &error);
}

std::vector<std::shared_ptr<const ProjectFile>> Project::inputs() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::shared_ptr<const ProjectFile>> files;
    for (const auto& f : mFiles) {
        if (f->role != "output") files.push_back(f);
    }
    return files;
}

std::string Project::json() const {
    std::lock_guard<std::mutex> lock(mLock);
    Json j;
    j.beginObject();
    j.beginArray("files");
    for (const auto& f : mFiles) {
        j.beginObject();
        j.value("id", f->id).value("name", f->name).value("role", f->role);
        j.raw("probe", f->probeJson);
        j.endObject();
    }
    j.endArray();
    j.value("outDir", mOutDir);
    j.endObject();
    return j.str();
}

bool Project::syncTimes(const ProjectFile& file, std::vector<int64_t>* times, std::string* error) {
    {
        // A cached list is returned without decoding again.
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mSyncs.find(file.id);
        if (it != mSyncs.end()) {
            *times = it->second;
            return true;
        }
    }
    // A file without video gets an empty list at once; this result is not cached.
    if (!file.hasVideo) {
        times->clear();
        return true;
    }
    // The search runs outside the lock, so two threads may run it for the same file; the later
    // store overwrites the earlier.
    const SyncTimesResult result = mediaeditor::engine::syncTimes(file.path);
    if (result.error.failed()) {
        *error = result.error.cause;
        return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mSyncs[file.id] = result.timesUs;
    *times = result.timesUs;
    return true;
}

}  // namespace qnedit
