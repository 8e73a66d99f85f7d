/*
 * Maps the editor's HTTP paths to handlers: the page and its built-in assets, the project listing,
 * and per-file media, audio preview, waveform, frame and sync-time endpoints, plus export jobs.
 * File routes capture an id such as "f3", which Api::file resolves through Project. Query values
 * go through timeParam and intParam; on bad input these write a 400 refusal into the response and
 * return false, so a handler just returns. Every refusal carries the JSON body that errorJson
 * makes.
 */
#include "Routes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Preview.h"
#include "engine/Waveform.h"

#include "ExportRequest.h"
#include "JobError.h"
#include "WebAssets.h"

namespace qnedit {

using namespace mediaeditor::engine;

void fail(HttpResponse& response, int status, const std::string& cause) {
    response.status = status;
    response.contentType = "application/json";
    response.body = errorJson(cause);
}

void failWithError(HttpResponse& response, const Error& error) {
    // The error kind picks the status: kUsage gives 400, kBadInput gives 422, and any other kind
    // gives 500.
    const int status = error.kind == ErrorKind::kUsage ? 400 : error.kind == ErrorKind::kBadInput ? 422 : 500;
    fail(response, status, error.cause);
}

namespace {

// Upper bounds the query checks enforce for waveform pixels and frame height.
constexpr long kMaxPixels = 100000;
constexpr int kMaxPictureHeight = 4320;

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
    // The name's extension, as lowerExtension gives it, is matched against the table; an unknown
    // one falls back to a generic byte stream.
    const std::string ext = lowerExtension(name);
    for (const auto& t : kTypes) {
        if (ext == t.first) return t.second;
    }
    return "application/octet-stream";
}

// A whole number of microseconds from the query, or `fallback` when absent.
bool timeParam(const HttpRequest& request, const char* name, int64_t fallback, int64_t* out, HttpResponse& response) {
    *out = fallback;
    // An absent parameter keeps the fallback. A present one must be digits only: "", "12x", "-5"
    // and values past long long's range are all refused, while start=1500000 means 1.5 s.
    if (!request.hasParam(name)) return true;
    const std::string text = request.param(name);
    char* end = nullptr;
    // errno is cleared first, so a value left over from an earlier call is not taken for an
    // overflow.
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
    // The range is inclusive, so with lo 1 the value pixels=0 is refused. A fallback outside [lo,
    // hi] can therefore stand for "not given".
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
        // matches.at(0) is the id group the route's pattern captured.
        auto f = mProject.find(request.matches.at(0));
        if (f == nullptr) fail(response, 404, "no file " + request.matches.at(0));
        // The pointer-to-member names the flag to test (hasAudio or hasVideo); a file without that
        // track is a 404 carrying the `lacking` text.
        if (f != nullptr && needs != nullptr && !((*f).*needs)) {
            fail(response, 404, f->name + ": " + lacking);
            return nullptr;
        }
        return f;
    }

    void media(const HttpRequest& request, HttpResponse& response) {
        auto f = file(request, response);
        if (f == nullptr) return;
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses
        // anything that is not a regular file.
        const int fd = open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // errno is saved before close, which may change it.
            const int error = errno;
            if (fd >= 0) close(fd);
            return fail(response, 410, f->name + ": cannot be read (" + (fd < 0 ? systemCause(error) : "not a regular file") + ")");
        }
        // The open descriptor is handed to the response instead of being closed here, and its size
        // is taken from the same fstat.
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
            // With start=5000000 on a 4 s file, or end equal to start, the span is empty. A
            // duration of -1 (unknown) skips the past-the-end test.
            return fail(response, 400, f->name + ": the span is empty or past the end");
        }
        response.contentType = "audio/wav";
        // The lambda holds its own copy of the request, so it outlives this handler.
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
        // The range check lets 9 to 15 through; only 8 and 16 are accepted.
        if (bits != 8 && bits != 16) return fail(response, 400, "bits takes 8 or 16");
        w.bits = static_cast<int>(bits);
        WaveformDataResult result;
        bool partial = false;
        // The overview is tried first; when it cannot answer, the whole span is decoded from the
        // file.
        if (!mOverviews.answer(*f, w, &result, &partial)) result = waveformData(w);
        if (result.error.failed()) return failWithError(response, result.error);
        // Still being made: the page asks again for the rest.
        if (partial) response.headers.emplace_back("X-Waveform-Partial", "1");
        // "dat" sends the binary form; the default "json" sends text.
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
        // X-Shown-Us gives the time of the picture actually shown, which may differ from the time
        // asked for.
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
        // The JSON is built by hand from plain integers: times 0 and 2000000 give
        // {"times":[0,2000000]}, and no times gives {"times":[]}.
        for (size_t i = 0; i < times.size(); ++i) body += (i ? "," : "") + std::to_string(times[i]);
        response.body = body + "]}\n";
    }

    void exportState(const HttpRequest& request, HttpResponse& response) {
        if (!mExports.state(request.matches.at(0), &response.body)) fail(response, 404, "no export " + request.matches.at(0));
    }

    void cancelExport(const HttpRequest& request, HttpResponse& response) {
        if (!mExports.cancel(request.matches.at(0))) return fail(response, 404, "no export " + request.matches.at(0));
        // After a cancel the body is the export's state, as a GET would show it.
        mExports.state(request.matches.at(0), &response.body);
    }

    void addExport(const HttpRequest& request, HttpResponse& response) { postExport(mProject, mExports, request, response); }

private:
    Project& mProject;
    Exports& mExports;
    Overviews& mOverviews;
};

}  // namespace

void addRoutes(HttpServer& server, Project& project, Exports& exports, Overviews& overviews, const Access& access) {
    // The Api is shared so that each bound handler keeps it alive for as long as the server holds
    // that route.
    auto api = std::make_shared<Api>(project, exports, overviews);
    // The one capture group is the file id that Api::file reads as matches.at(0).
    const std::string id = "/api/files/(f[0-9]{1,9})/";
    server.route("GET", "/", [access](const HttpRequest& request, HttpResponse& response) {
        const WebAsset* page = findWebAsset("index.html");
        // The page is served whether or not the token matches; only a match sets the cookies.
        if (request.param("token") == access.token) {
            // Cookies do not tell ports apart: another session's page on this
            // host replaces qntoken, so one named for our port is set too.
            for (const std::string name : {std::string("qntoken"), "qntoken_" + std::to_string(access.port)}) {
                response.headers.emplace_back("Set-Cookie", name + "=" + access.token + "; Path=/; HttpOnly; SameSite=Strict");
            }
        }
        response.contentType = mediaType("index.html");
        response.body.assign(reinterpret_cast<const char*>(page->data), page->size);
        response.headers.emplace_back("Cache-Control", "no-store");
    });
    // One path segment holding a single dot and a lowercase extension, such as "app.js"; no '/'
    // can match.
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
    // Turns an Api member into a route handler that calls it on the shared Api.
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
