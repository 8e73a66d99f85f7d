/*
 * Turns a POST body describing an export into a queued job. It parses the JSON and checks the file
 * id, kind and output name. It then builds the engine request for cut, split or mix from the
 * body's fields and hands the job to Exports under a reserved name. Jobs are lambdas holding a
 * copy of their engine request, and on success they list the files written. A name already present
 * in the output folder is refused when the request comes and checked again when the job starts.
 */
#include "ExportRequest.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include "engine/Cut.h"
#include "engine/Mix.h"
#include "engine/Split.h"

#include "JsonValue.h"
#include "Routes.h"

namespace qnedit {

using namespace mediaeditor::engine;

namespace {

// The cap counts bytes, not characters.
constexpr size_t kMaxNameBytes = 200;

// Accepts numbers from 0 to 1e15 microseconds and rounds to the nearest, so 1.5 gives 2;
// non-numbers and negatives are refused.
bool timeValue(const JsonValue& v, int64_t* out) {
    if (!v.isNumber() || v.number() < 0 || v.number() > 1e15) return false;
    *out = std::llround(v.number());
    return true;
}

// Reads 1 to kMaxRanges pairs [startUs, endUs]; a range whose start equals its end passes. Ranges
// are appended as read, neither sorted nor merged.
bool ranges(const JsonValue& body, std::vector<TimeRange>* out, HttpResponse& response) {
    const JsonValue* list = body.get("ranges");
    if (list == nullptr || !list->isArray() || list->items().empty()) {
        fail(response, 400, "ranges must be a list of [startUs, endUs]");
        return false;
    }
    if (list->items().size() > kMaxRanges) {
        fail(response, 400, "at most " + std::to_string(kMaxRanges) + " ranges");
        return false;
    }
    for (const JsonValue& item : list->items()) {
        TimeRange r;
        if (!item.isArray() || item.items().size() != 2 || !timeValue(item.items()[0], &r.startUs) ||
            !timeValue(item.items()[1], &r.endUs) || r.endUs < r.startUs) {
            fail(response, 400, "a range is [startUs, endUs] with 0 <= startUs <= endUs");
            return false;
        }
        out->push_back(r);
    }
    return true;
}

bool splitPoints(const JsonValue& body, std::vector<int64_t>* out, HttpResponse& response) {
    // at wins when present; without it each range's start is a split point, so [[1000000,
    // 2000000]] splits at 1 s.
    if (const JsonValue* at = body.get("at")) {
        if (!at->isArray() || at->items().empty() || at->items().size() > kMaxRanges) {
            fail(response, 400, "at must be a list of 1 to " + std::to_string(kMaxRanges) + " times");
            return false;
        }
        for (const JsonValue& t : at->items()) {
            int64_t us = 0;
            if (!timeValue(t, &us)) {
                fail(response, 400, "a split point is a time in microseconds");
                return false;
            }
            out->push_back(us);
        }
        return true;
    }
    std::vector<TimeRange> points;
    if (!ranges(body, &points, response)) return false;
    for (const TimeRange& r : points) out->push_back(r.startUs);
    return true;
}

// Linear gain as the engine's whole decibels, within its -60..60.
int gainDb(double gain) {
    // 0.001 is -60 dB, the engine's floor, so anything up to it, zero included, is -60 without
    // calling log10.
    if (gain <= 0.001) return -60;
    // 0.5 gives -6.02, rounded to -6; 2 gives 6; 10000 gives 80, clamped to 60.
    const double db = 20 * std::log10(gain);
    return static_cast<int>(std::lround(std::max(-60.0, std::min(60.0, db))));
}

// Builds the mix job from body.mix; returns nullptr with the refusal already written to response.
ExportJob mixJob(Project& project, const JsonValue& body, const ProjectFile& main, const std::string& outPath, HttpResponse& response) {
    const JsonValue* mixValue = body.get("mix");
    const JsonValue* bg = mixValue != nullptr ? mixValue->get("background") : nullptr;
    if (bg == nullptr || !bg->isString()) {
        fail(response, 400, "mix.background must name a file id");
        return nullptr;
    }
    auto background = project.find(bg->string());
    if (background == nullptr) {
        fail(response, 404, "no file " + bg->string());
        return nullptr;
    }
    MixRequest mix;
    mix.mainPath = main.path;
    mix.bgmPath = background->path;
    mix.outPath = outPath;
    for (const char* key : {"mainGain", "backgroundGain", "offsetUs"}) {
        const JsonValue* v = mixValue->get(key);
        // key[0] != 'o' picks out the two gains, which may not be negative; offsetUs may be, and
        // all three are bounded at 1e12 in magnitude.
        if (v != nullptr && (!v->isNumber() || (key[0] != 'o' && v->number() < 0) || std::fabs(v->number()) > 1e12)) {
            fail(response, 400, std::string("mix.") + key + " must be a number" + (key[0] != 'o' ? " >= 0" : ""));
            return nullptr;
        }
    }
    if (const JsonValue* v = mixValue->get("mainGain")) mix.mainGain = gainDb(v->number());
    if (const JsonValue* v = mixValue->get("backgroundGain")) mix.bgmGain = gainDb(v->number());
    if (const JsonValue* v = mixValue->get("offsetUs")) {
        // The offset is kept in whole milliseconds: 1500 us rounds to 2 ms, and -1500 to -2.
        const double ms = std::round(v->number() / 1000);
        if (std::fabs(ms) > INT32_MAX) {
            fail(response, 400, "mix.offsetUs is out of range");
            return nullptr;
        }
        mix.offsetMs = static_cast<int>(ms);
    }
    // loop is true only for a JSON true; any other value turns it off.
    if (const JsonValue* v = mixValue->get("loop")) mix.loop = v->isBool() && v->boolean();
    // The lambda holds its own copy of mix; the output is listed only when the engine reports no
    // failure.
    return [mix](const JobControl& control, std::vector<std::string>* written) {
        const MixResult result = mediaeditor::engine::mix(mix, control);
        if (!result.error.failed()) written->push_back(mix.outPath);
        return result.error;
    };
}

// Anything lstat cannot rule out counts as existing: a dangling symlink, or a path whose lookup
// fails for any reason other than ENOENT.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

void postExport(Project& project, Exports& exports, const HttpRequest& request, HttpResponse& response) {
    JsonValue body;
    std::string error;
    // The first failure answers and returns, in this order: JSON, field types, source file, output
    // name, then the kind's own fields.
    if (!JsonValue::parse(request.body, &body, &error)) return fail(response, 400, error);
    if (!body.isObject()) return fail(response, 400, "the request must be a JSON object");
    const JsonValue* fileId = body.get("file");
    const JsonValue* kind = body.get("kind");
    const JsonValue* name = body.get("name");
    if (fileId == nullptr || !fileId->isString()) return fail(response, 400, "file must name a file id");
    if (kind == nullptr || !kind->isString()) return fail(response, 400, "kind must be cut, split or mix");
    if (name == nullptr || !name->isString()) return fail(response, 400, "name must be a file name");
    auto source = project.find(fileId->string());
    if (source == nullptr) return fail(response, 404, "no file " + fileId->string());
    if (!checkOutputName(name->string(), &error)) return fail(response, 400, error);
    // The name holds no slash and does not start with a dot, so outPath stays directly inside the
    // output folder.
    const std::string outPath = project.outDir() + "/" + name->string();

    ExportJob job;
    const std::string& k = kind->string();
    if (k == "cut") {
        CutRequest cut;
        cut.inPath = source->path;
        cut.outPath = outPath;
        const JsonValue* remove = body.get("remove");
        // remove is false unless it is a JSON true.
        cut.remove = remove != nullptr && remove->isBool() && remove->boolean();
        if (!ranges(body, &cut.ranges, response)) return;
        job = [cut](const JobControl& control, std::vector<std::string>* written) {
            const CutResult result = mediaeditor::engine::cut(cut, control);
            if (!result.error.failed()) written->push_back(cut.outPath);
            return result.error;
        };
    } else if (k == "mix") {
        job = mixJob(project, body, *source, outPath, response);
        if (job == nullptr) return;
    } else if (k == "split") {
        SplitRequest split;
        split.inPath = source->path;
        split.outDir = project.outDir();
        const size_t dot = name->string().rfind('.');
        // The base name drops the last extension: clip.mp4 gives clip and a.b.mp4 gives a.b; with
        // no dot the whole name is used.
        split.baseName = name->string().substr(0, dot);
        if (!splitPoints(body, &split.atUs, response)) return;
        job = [split](const JobControl& control, std::vector<std::string>* written) {
            const SplitResult result = mediaeditor::engine::split(split, control);
            if (!result.error.failed()) *written = result.parts;
            return result.error;
        };
    } else {
        return fail(response, 400, "kind must be cut, split or mix");
    }
    // Checked after the body is fully validated, so a bad body answers 400 even when the name is
    // taken.
    if (exists(outPath)) return fail(response, 409, name->string() + " exists in the output folder");
    if (!exports.reserve(name->string())) {
        return fail(response, 409, name->string() + " is being exported already, or too many exports are waiting");
    }
    // The engine replaces an existing output; here nothing is ever replaced,
    // so a name taken while the export waited fails it.
    ExportJob guarded = [job, outPath, n = name->string()](const JobControl& control, std::vector<std::string>* written) {
        // Reported as a usage error with the same message as the 409 answer.
        if (exists(outPath)) return Error{ErrorKind::kUsage, n + " exists in the output folder"};
        return job(control, written);
    };
    const std::string id = exports.add(source->id, name->string(), guarded);
    // 202 answers before the export runs; the body carries the id that exports.add returned.
    response.status = 202;
    response.body = "{\"id\":\"" + id + "\"}\n";
}

// Checks run in a fixed order and only the first problem is reported: .hidden fails as a leading
// dot. Control characters are bytes below 0x20 and 0x7F; bytes from 0x80 up, as in UTF-8 names,
// pass.
bool checkOutputName(const std::string& name, std::string* error) {
    const bool control = std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
    if (name.empty()) *error = "the output name is empty";
    else if (name.size() > kMaxNameBytes) *error = "the output name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    else if (name[0] == '.') *error = "the output name may not start with a dot";
    else if (name.find_first_of("/\\") != std::string::npos) *error = "the output name may not hold / or \\";
    else if (control) *error = "the output name may not hold control characters";
    else return true;
    return false;
}

}  // namespace qnedit
