#ifndef QNEDIT_EDIT_HTTP_SERVER_H
#define QNEDIT_EDIT_HTTP_SERVER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qnedit {

// The one place that knows the HTTP library: requests and responses in the
// editor's own terms.
struct HttpRequest {
    std::string method, path, body;
    std::vector<std::string> matches;  // the route pattern's groups
    std::map<std::string, std::string> params;   // the query
    std::multimap<std::string, std::string> headers;  // names lower case
    std::string header(const std::string& name) const;
    std::string param(const std::string& name) const;
    bool hasParam(const std::string& name) const { return params.count(name) > 0; }
};

// A writer for a body made while it is sent; false once the client is gone
// or the server is stopping.
using BodyWriter = std::function<bool(const void* data, size_t size)>;

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A file's bytes instead of body, Range requests answered 206; the
    // server closes the descriptor.
    int fileFd = -1;
    int64_t fileSize = 0;
    // A body of unknown length instead, sent chunked as `stream` writes it.
    std::function<void(const BodyWriter& write)> stream;
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Runs before routing and before a body is read; false: `response` is
    // the answer and the route is not run.
    using Gate = std::function<bool(const HttpRequest&, HttpResponse&)>;

    HttpServer(size_t maxBodyBytes, Gate gate);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `pattern` is a regular expression matching the whole path.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    // The port listened on (a free one for port 0), or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); false when it could not.
    bool run();
    // From any thread, not from a signal handler; before run() has started
    // it does nothing, so call it until run() returns.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace qnedit

#endif
