/*
 * Runs export jobs on one worker thread per source file, in the order they were added, and reports
 * each one's progress and outcome as JSON. A caller reserves an output name and then adds the job.
 * The name is freed again by release, by cancelling a queued export, by add after shutdown, or
 * when run finishes. A file's worker is started by the first add for that file; it waits on mWake,
 * takes exports from the file's queue and runs each one without holding mLock. All shared state is
 * read and written under mLock, and shutdown joins every worker.
 */
#include "Exports.h"

#include "Json.h"

using mediaeditor::engine::Error;
using mediaeditor::engine::ErrorKind;
using mediaeditor::engine::Json;
using mediaeditor::engine::JobControl;

namespace qnedit {

namespace {

// Exports asked for and not ended: each holds its request and a name.
constexpr size_t kMaxPending = 100;

// Indexes by the State enum's declaration order, so `s` must be a State cast to int and this array
// must list the states in the same order.
const char* stateName(int s) {
    static const char* const kNames[] = {"queued", "running", "done", "failed", "cancelled"};
    return kNames[s];
}

}  // namespace

bool Exports::reserve(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    // The limit counts every held name, both queued and running exports: with 100 names held, a
    // new unique name is still refused. insert's `second` is false for a duplicate.
    return mNames.size() < kMaxPending && mNames.insert(name).second;
}

void Exports::release(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mNames.erase(name);
}

std::string Exports::add(const std::string& fileId, const std::string& name, ExportJob job) {
    std::lock_guard<std::mutex> lock(mLock);
    auto e = std::make_shared<Export>();
    // Ids run "e1", "e2", and so on, and none repeats while this object lives.
    e->id = "e" + std::to_string(mNextId++);
    e->fileId = fileId;
    e->name = name;
    e->job = std::move(job);
    // Every export stays in mExports after it ends, so state and cancel can still find it.
    mExports[e->id] = e;
    // After shutdown the export is recorded as cancelled, and no worker is started because nothing
    // would join it.
    if (mClosed) {
        e->state = State::kCancelled;
        mNames.erase(name);
        return e->id;
    }
    mQueues[fileId].push_back(e);
    // A file gets one worker, which stays in mWorkers until shutdown takes and joins it.
    if (mWorkers.count(fileId) == 0) mWorkers[fileId] = std::thread([this, fileId] { work(fileId); });
    mWake.notify_all();
    return e->id;
}

void Exports::work(const std::string& fileId) {
    std::unique_lock<std::mutex> lock(mLock);
    while (true) {
        std::deque<std::shared_ptr<Export>>& queue = mQueues[fileId];
        // Returns on mClosed even with work queued, because shutdown has already marked queued
        // exports cancelled.
        mWake.wait(lock, [&] { return mClosed || !queue.empty(); });
        if (mClosed) return;
        std::shared_ptr<Export> e = queue.front();
        queue.pop_front();
        // cancel marks a queued export without removing it from the queue, so it is dropped here.
        if (e->state != State::kQueued) continue;
        e->state = State::kRunning;
        // The lock must be released because the progress callback in run locks mLock, and
        // std::mutex is not recursive; releasing it also lets state and cancel run during a job.
        lock.unlock();
        run(*e);
        lock.lock();
    }
}

void Exports::run(Export& e) {
    JobControl control;
    control.cancel = &e.cancel;
    // `e` is captured by reference; it stays alive because both mExports and the worker's local
    // shared_ptr hold it.
    control.progress = [this, &e](double fraction, const char* stage) {
        std::lock_guard<std::mutex> lock(mLock);
        e.fraction = fraction;
        e.stage = stage != nullptr ? stage : "";
    };
    std::vector<std::string> written;
    const Error error = e.job(control, &written);
    std::vector<std::shared_ptr<const ProjectFile>> outputs;
    if (!error.failed()) {
        for (const std::string& path : written) {
            // Written paths are registered only on success; a null result from addOutput leaves
            // that path out of the outputs.
            if (auto file = mProject.addOutput(path)) outputs.push_back(file);
        }
    }
    std::lock_guard<std::mutex> lock(mLock);
    e.outputs = outputs;
    e.error = error.cause;
    // No failure gives kDone, a kCancelled error gives kCancelled, and any other error gives
    // kFailed.
    e.state = !error.failed() ? State::kDone : error.kind == ErrorKind::kCancelled ? State::kCancelled : State::kFailed;
    if (e.state == State::kDone) e.fraction = 1;
    // For an export that ran, the name is freed only here, so another export can reserve the same
    // name only after this one has ended.
    mNames.erase(e.name);
}

bool Exports::state(const std::string& id, std::string* json) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mExports.find(id);
    if (it == mExports.end()) return false;
    const Export& e = *it->second;
    Json j;
    j.beginObject();
    j.value("id", e.id).value("file", e.fileId).value("name", e.name);
    j.value("state", stateName(static_cast<int>(e.state)));
    j.value("fraction", e.fraction);
    j.value("stage", e.stage);
    if (!e.error.empty()) j.value("error", e.error);
    j.beginArray("outputs");
    for (const auto& out : e.outputs) {
        j.beginObject();
        j.value("id", out->id).value("name", out->name);
        // Inserted as raw text, so probeJson must already be valid JSON.
        j.raw("probe", out->probeJson);
        j.endObject();
    }
    j.endArray();
    j.endObject();
    *json = j.str();
    return true;
}

bool Exports::cancel(const std::string& id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mExports.find(id);
    if (it == mExports.end()) return false;
    Export& e = *it->second;
    // Only the state changes here; work skips the export when it reaches the front of the queue.
    if (e.state == State::kQueued) {
        e.state = State::kCancelled;
        mNames.erase(e.name);
    }
    // Signals the job through its token. The final state is set by run once the job returns; an
    // export that has already ended is left as it is.
    if (e.state == State::kRunning) e.cancel.cancel();
    return true;
}

int Exports::shutdown() {
    std::map<std::string, std::thread> workers;
    int cancelled = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mClosed = true;
        for (auto& entry : mExports) {
            Export& e = *entry.second;
            if (e.state == State::kQueued || e.state == State::kRunning) ++cancelled;
            if (e.state == State::kQueued) e.state = State::kCancelled;
            if (e.state == State::kRunning) e.cancel.cancel();
        }
        // The workers are taken out so that they can be joined after the lock is dropped.
        workers.swap(mWorkers);
        mWake.notify_all();
    }
    // The join happens outside mLock, because each worker needs that lock both to wake and see
    // mClosed and for run to record a running job's end.
    for (auto& w : workers) w.second.join();
    return cancelled;
}

}  // namespace qnedit
