#include "Routes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Cut.h"
#include "engine/Mix.h"
#include "engine/Preview.h"
#include "engine/Split.h"
#include "engine/Waveform.h"

#include "Json.h"
#include "JobError.h"
#include "JsonValue.h"
#include "WebAssets.h"

namespace qnedit {

using namespace mediaeditor::engine;

namespace {

constexpr long kMaxPixels = 100000;
constexpr int kMaxPictureHeight = 4320;
constexpr size_t kMaxNameBytes = 200;

void fail(HttpResponse& response, int status, const std::string& cause) {
    response.status = status;
    response.contentType = "application/json";
    response.body = errorJson(cause);
}

void failWithError(HttpResponse& response, const Error& error) {
    const int status = error.kind == ErrorKind::kUsage ? 400 : error.kind == ErrorKind::kBadInput ? 422 : 500;
    fail(response, status, error.cause);
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie(const HttpRequest& request, const std::string& name) {
    for (auto it = request.headers.lower_bound("cookie"); it != request.headers.end() && it->first == "cookie"; ++it) {
        const std::string& line = it->second;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t end = line.find(';', pos);
            if (end == std::string::npos) end = line.size();
            size_t start = pos;
            while (start < end && line[start] == ' ') ++start;
            const size_t eq = line.find('=', start);
            if (eq < end && line.compare(start, eq - start, name) == 0) return line.substr(eq + 1, end - eq - 1);
            pos = end + 1;
        }
    }
    return "";
}

const char* mediaType(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"mov", "video/quicktime"}, {"m4a", "audio/mp4"},
        {"3gp", "video/3gpp"}, {"wav", "audio/wav"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"}, {"opus", "audio/ogg"}, {"mp3", "audio/mpeg"}, {"amr", "audio/amr"},
        {"awb", "audio/amr-wb"}, {"aac", "audio/aac"}, {"webm", "video/webm"}, {"mkv", "video/x-matroska"},
        {"mka", "audio/x-matroska"}, {"aif", "audio/aiff"}, {"aiff", "audio/aiff"}, {"aifc", "audio/aiff"},
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
        {"json", "application/json"}};
    const std::string ext = lowerExtension(name);
    for (const auto& t : kTypes) {
        if (ext == t.first) return t.second;
    }
    return "application/octet-stream";
}

// A whole number of microseconds from the query, or `fallback` when absent.
bool timeParam(const HttpRequest& request, const char* name, int64_t fallback, int64_t* out, HttpResponse& response) {
    *out = fallback;
    if (!request.hasParam(name)) return true;
    const std::string text = request.param(name);
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 0) {
        fail(response, 400, std::string(name) + " must be a time in microseconds, not '" + text + "'");
        return false;
    }
    *out = v;
    return true;
}

bool intParam(const HttpRequest& request, const char* name, long fallback, long lo, long hi, long* out,
              HttpResponse& response) {
    *out = fallback;
    if (!request.hasParam(name)) return true;
    const std::string text = request.param(name);
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) {
        fail(response, 400, std::string(name) + " takes " + std::to_string(lo) + " to " + std::to_string(hi));
        return false;
    }
    *out = v;
    return true;
}

class Api {
public:
    Api(Project& project, Exports& exports, Overviews& overviews)
        : mProject(project), mExports(exports), mOverviews(overviews) {}

    // The file the path names, which has a track of the kind `needs` says.
    std::shared_ptr<const ProjectFile> file(const HttpRequest& request, HttpResponse& response,
                                            bool ProjectFile::*needs = nullptr, const char* lacking = "") {
        auto f = mProject.find(request.matches.at(0));
        if (f == nullptr) fail(response, 404, "no file " + request.matches.at(0));
        if (f != nullptr && needs != nullptr && !((*f).*needs)) {
            fail(response, 404, f->name + ": " + lacking);
            return nullptr;
        }
        return f;
    }

    void media(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response);
        if (f == nullptr) return;
        const int fd = open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = errno;
            if (fd >= 0) close(fd);
            return fail(response, 410, f->name + ": cannot be read (" + (fd < 0 ? systemCause(error) : "not a regular file") + ")");
        }
        response.fileFd = fd;
        response.fileSize = st.st_size;
        response.contentType = mediaType(f->name);
        response.headers.emplace_back("Accept-Ranges", "bytes");
    }

    void previewWav(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response, &ProjectFile::hasAudio, "no audio");
        if (f == nullptr) return;
        AudioPreviewRequest preview;
        preview.inPath = f->path;
        if (!timeParam(request, "start", 0, &preview.startUs, response) ||
            !timeParam(request, "end", -1, &preview.endUs, response)) {
            return;
        }
        // Refused here: once the stream has begun, its status is sent.
        if ((f->durationUs > 0 && preview.startUs >= f->durationUs) || (preview.endUs >= 0 && preview.endUs <= preview.startUs)) {
            return fail(response, 400, f->name + ": the span is empty or past the end");
        }
        response.contentType = "audio/wav";
        response.stream = [preview](const BodyWriter& write) { audioPreview(preview, write); };
    }

    void waveform(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response, &ProjectFile::hasAudio, "no audio");
        if (f == nullptr) return;
        WaveformDataRequest w;
        w.inPath = f->path;
        long bits = 16;
        const std::string format = request.hasParam("format") ? request.param("format") : "json";
        if (format != "json" && format != "dat") return fail(response, 400, "format takes json or dat");
        if (!timeParam(request, "start", 0, &w.startUs, response) || !timeParam(request, "end", -1, &w.endUs, response) ||
            !intParam(request, "pixels", 0, 1, kMaxPixels, &w.pixels, response) ||
            !intParam(request, "bits", 16, 8, 16, &bits, response)) {
            return;
        }
        if (w.pixels == 0) return fail(response, 400, "pixels is required");
        if (bits != 8 && bits != 16) return fail(response, 400, "bits takes 8 or 16");
        w.bits = static_cast<int>(bits);
        WaveformDataResult result;
        bool partial = false;
        if (!mOverviews.answer(*f, w, &result, &partial)) result = waveformData(w);
        if (result.error.failed()) return failWithError(response, result.error);
        // Still being made: the page asks again for the rest.
        if (partial) response.headers.emplace_back("X-Waveform-Partial", "1");
        if (format == "dat") {
            response.contentType = "application/octet-stream";
            response.body = waveformDataBinary(result);
        } else {
            response.body = waveformDataJson(result);
        }
    }

    void frame(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response, &ProjectFile::hasVideo, "no video");
        if (f == nullptr) return;
        PictureRequest p;
        p.inPath = f->path;
        long height = 0;
        if (!timeParam(request, "t", 0, &p.atUs, response) ||
            !intParam(request, "height", 0, 0, kMaxPictureHeight, &height, response)) {
            return;
        }
        p.height = static_cast<int>(height);
        PictureResult result = picture(p);
        if (result.error.failed()) return failWithError(response, result.error);
        response.contentType = "image/png";
        response.body.assign(result.png.begin(), result.png.end());
        response.headers.emplace_back("X-Shown-Us", std::to_string(result.shownUs));
        response.headers.emplace_back("Cache-Control", "private, max-age=3600");
    }

    void syncs(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response);
        if (f == nullptr) return;
        std::vector<int64_t> times;
        std::string error;
        if (!mProject.syncTimes(*f, &times, &error)) return fail(response, 422, error);
        std::string body = "{\"times\":[";
        for (size_t i = 0; i < times.size(); ++i) body += (i ? "," : "") + std::to_string(times[i]);
        response.body = body + "]}\n";
    }

    void exportState(const HttpRequest& request, HttpResponse& response) {
        if (!mExports.state(request.matches.at(0), &response.body)) fail(response, 404, "no export " + request.matches.at(0));
    }

    void cancelExport(const HttpRequest& request, HttpResponse& response) {
        if (!mExports.cancel(request.matches.at(0))) return fail(response, 404, "no export " + request.matches.at(0));
        mExports.state(request.matches.at(0), &response.body);
    }

    void addExport(const HttpRequest& request, HttpResponse& response);

private:
    bool ranges(const JsonValue& body, std::vector<TimeRange>* out, HttpResponse& response);
    bool splitPoints(const JsonValue& body, std::vector<int64_t>* out, HttpResponse& response);
    ExportJob mixJob(const JsonValue& body, const ProjectFile& main, const std::string& outPath, HttpResponse& response);

    Project& mProject;
    Exports& mExports;
    Overviews& mOverviews;
};

bool timeValue(const JsonValue& v, int64_t* out) {
    if (!v.isNumber() || v.number() < 0 || v.number() > 1e15) return false;
    *out = std::llround(v.number());
    return true;
}

bool Api::ranges(const JsonValue& body, std::vector<TimeRange>* out, HttpResponse& response) {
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

bool Api::splitPoints(const JsonValue& body, std::vector<int64_t>* out, HttpResponse& response) {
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
    if (gain <= 0.001) return -60;
    const double db = 20 * std::log10(gain);
    return static_cast<int>(std::lround(std::max(-60.0, std::min(60.0, db))));
}

ExportJob Api::mixJob(const JsonValue& body, const ProjectFile& main, const std::string& outPath, HttpResponse& response) {
    const JsonValue* mixValue = body.get("mix");
    const JsonValue* bg = mixValue != nullptr ? mixValue->get("background") : nullptr;
    if (bg == nullptr || !bg->isString()) {
        fail(response, 400, "mix.background must name a file id");
        return nullptr;
    }
    auto background = mProject.find(bg->string());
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
        if (v != nullptr && (!v->isNumber() || (key[0] != 'o' && v->number() < 0) || std::fabs(v->number()) > 1e12)) {
            fail(response, 400, std::string("mix.") + key + " must be a number" + (key[0] != 'o' ? " >= 0" : ""));
            return nullptr;
        }
    }
    if (const JsonValue* v = mixValue->get("mainGain")) mix.mainGain = gainDb(v->number());
    if (const JsonValue* v = mixValue->get("backgroundGain")) mix.bgmGain = gainDb(v->number());
    if (const JsonValue* v = mixValue->get("offsetUs")) {
        const double ms = std::round(v->number() / 1000);
        if (std::fabs(ms) > INT32_MAX) {
            fail(response, 400, "mix.offsetUs is out of range");
            return nullptr;
        }
        mix.offsetMs = static_cast<int>(ms);
    }
    if (const JsonValue* v = mixValue->get("loop")) mix.loop = v->isBool() && v->boolean();
    return [mix](const JobControl& control, std::vector<std::string>* written) {
        const MixResult result = mediaeditor::engine::mix(mix, control);
        if (!result.error.failed()) written->push_back(mix.outPath);
        return result.error;
    };
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void Api::addExport(const HttpRequest& request, HttpResponse& response) {
    JsonValue body;
    std::string error;
    if (!JsonValue::parse(request.body, &body, &error)) return fail(response, 400, error);
    if (!body.isObject()) return fail(response, 400, "the request must be a JSON object");
    const JsonValue* fileId = body.get("file");
    const JsonValue* kind = body.get("kind");
    const JsonValue* name = body.get("name");
    if (fileId == nullptr || !fileId->isString()) return fail(response, 400, "file must name a file id");
    if (kind == nullptr || !kind->isString()) return fail(response, 400, "kind must be cut, split or mix");
    if (name == nullptr || !name->isString()) return fail(response, 400, "name must be a file name");
    auto source = mProject.find(fileId->string());
    if (source == nullptr) return fail(response, 404, "no file " + fileId->string());
    if (!checkOutputName(name->string(), &error)) return fail(response, 400, error);
    const std::string outPath = mProject.outDir() + "/" + name->string();

    ExportJob job;
    const std::string& k = kind->string();
    if (k == "cut") {
        CutRequest cut;
        cut.inPath = source->path;
        cut.outPath = outPath;
        const JsonValue* remove = body.get("remove");
        cut.remove = remove != nullptr && remove->isBool() && remove->boolean();
        if (!ranges(body, &cut.ranges, response)) return;
        job = [cut](const JobControl& control, std::vector<std::string>* written) {
            const CutResult result = mediaeditor::engine::cut(cut, control);
            if (!result.error.failed()) written->push_back(cut.outPath);
            return result.error;
        };
    } else if (k == "mix") {
        job = mixJob(body, *source, outPath, response);
        if (job == nullptr) return;
    } else if (k == "split") {
        SplitRequest split;
        split.inPath = source->path;
        split.outDir = mProject.outDir();
        const size_t dot = name->string().rfind('.');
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
    if (exists(outPath)) return fail(response, 409, name->string() + " exists in the output folder");
    if (!mExports.reserve(name->string())) return fail(response, 409, name->string() + " is being exported already");
    // The engine replaces an existing output; here nothing is ever replaced,
    // so a name taken while the export waited fails it.
    ExportJob guarded = [job, outPath, n = name->string()](const JobControl& control, std::vector<std::string>* written) {
        if (exists(outPath)) return Error{ErrorKind::kUsage, n + " exists in the output folder"};
        return job(control, written);
    };
    const std::string id = mExports.add(source->id, name->string(), guarded);
    response.status = 202;
    response.body = "{\"id\":\"" + id + "\"}\n";
}

}  // namespace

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

bool Access::allows(const HttpRequest& request, HttpResponse& response) const {
    const std::string p = std::to_string(port);
    const std::string host = request.header("host");
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
        fail(response, 403, "this server answers only to 127.0.0.1:" + p);
        return false;
    }
    const auto origin = request.headers.find("origin");
    if (origin != request.headers.end() && origin->second != "http://127.0.0.1:" + p &&
        origin->second != "http://localhost:" + p) {
        fail(response, 403, "requests from other sites are refused");
        return false;
    }
    if (!sameSecret(request.param("token"), token) && !sameSecret(cookie(request, "qntoken"), token)) {
        fail(response, 403, "open the address qnedit printed: it holds the token");
        return false;
    }
    return true;
}

void addRoutes(HttpServer& server, Project& project, Exports& exports, Overviews& overviews, const Access& access) {
    auto api = std::make_shared<Api>(project, exports, overviews);
    const std::string id = "/api/files/(f[0-9]{1,9})/";
    server.route("GET", "/", [access](const HttpRequest& request, HttpResponse& response) {
        const WebAsset* page = findWebAsset("index.html");
        if (request.param("token") == access.token) {
            response.headers.emplace_back("Set-Cookie", "qntoken=" + access.token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        response.contentType = mediaType("index.html");
        response.body.assign(reinterpret_cast<const char*>(page->data), page->size);
        response.headers.emplace_back("Cache-Control", "no-store");
    });
    server.route("GET", "/([A-Za-z0-9_-]{1,64}\\.[a-z]{1,8})", [](const HttpRequest& request, HttpResponse& response) {
        const WebAsset* asset = findWebAsset(request.matches.at(0));
        if (asset == nullptr) return fail(response, 404, "no such page file");
        response.contentType = mediaType(asset->name);
        response.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
        response.headers.emplace_back("Cache-Control", "no-store");
    });
    server.route("GET", "/api/project", [&project](const HttpRequest&, HttpResponse& response) {
        response.body = project.json();
    });
    using Method = void (Api::*)(const HttpRequest&, HttpResponse&);
    auto bind = [api](Method method) {
        return [api, method](const HttpRequest& request, HttpResponse& response) { ((*api).*method)(request, response); };
    };
    server.route("GET", id + "media", bind(&Api::media));
    server.route("GET", id + "preview\\.wav", bind(&Api::previewWav));
    server.route("GET", id + "waveform", bind(&Api::waveform));
    server.route("GET", id + "frame", bind(&Api::frame));
    server.route("GET", id + "syncs", bind(&Api::syncs));
    server.route("POST", "/api/exports", bind(&Api::addExport));
    server.route("GET", "/api/exports/(e[0-9]{1,9})", bind(&Api::exportState));
    server.route("DELETE", "/api/exports/(e[0-9]{1,9})", bind(&Api::cancelExport));
}

}  // namespace qnedit
