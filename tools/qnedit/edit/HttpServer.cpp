// Debian 12 builds its 32-bit ARM libraries with a 32-bit time_t, and the
// HTTP library's classes hold time_t members: this file must see them as the
// library was built, or the two disagree on their layout. Nothing of time_t
// crosses HttpServer.h.
#undef _TIME_BITS

#include "HttpServer.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace qnedit {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

HttpRequest convert(const httplib::Request& in) {
    HttpRequest out;
    out.method = in.method;
    out.path = in.path;
    out.body = in.body;
    for (size_t i = 1; i < in.matches.size(); ++i) out.matches.push_back(in.matches[i]);
    for (const auto& p : in.params) out.params.emplace(p.first, p.second);
    for (const auto& h : in.headers) out.headers.emplace(lower(h.first), h.second);
    return out;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

struct HttpServer::Impl {
    httplib::Server server;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};

    void answer(const HttpResponse& from, httplib::Response& to, bool ranged) {
        for (const auto& h : from.headers) to.set_header(h.first, h.second);
        if (from.fileFd >= 0) {
            const int fd = from.fileFd;
            // Left unset, the library answers a Range request 206 itself.
            if (from.status != 200 || !ranged) to.status = from.status;
            to.set_content_provider(
                static_cast<size_t>(from.fileSize), from.contentType,
                [fd, this](size_t offset, size_t length, httplib::DataSink& sink) {
                    char buffer[65536];
                    while (length > 0 && !stopping) {
                        const ssize_t n = pread(fd, buffer, std::min(length, sizeof(buffer)), static_cast<off_t>(offset));
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0 || !sink.write(buffer, static_cast<size_t>(n))) return false;
                        offset += static_cast<size_t>(n);
                        length -= static_cast<size_t>(n);
                    }
                    return length == 0;
                },
                [fd](bool) { close(fd); });
            return;
        }
        to.status = from.status;
        if (from.stream) {
            auto stream = from.stream;
            to.set_chunked_content_provider(from.contentType, [stream, this](size_t, httplib::DataSink& sink) {
                stream([&](const void* data, size_t size) {
                    return !stopping && sink.write(static_cast<const char*>(data), size);
                });
                sink.done();
                return true;
            });
            return;
        }
        to.set_content(from.body, from.contentType);
    }
};

HttpServer::HttpServer(size_t maxBodyBytes, Gate gate) : mImpl(new Impl) {
    httplib::Server& s = mImpl->server;
    s.set_payload_max_length(maxBodyBytes);
    // The library's default also sets SO_REUSEPORT, which lets a second
    // server (any program of this user) listen on our port beside us and
    // take some of the page's requests; reusing a port in TIME_WAIT is enough.
    s.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Short, so that stopping does not wait long on an idle browser connection.
    s.set_keep_alive_timeout(1);
    s.set_pre_routing_handler([this, gate](const httplib::Request& req, httplib::Response& res) {
        HttpResponse response;
        if (gate(convert(req), response)) return httplib::Server::HandlerResponse::Unhandled;
        mImpl->answer(response, res, false);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* cause = res.status == 404 ? "no such resource" : res.status == 413 ? "the request body is too large"
                          : res.status == 416 ? "the range is outside the file" : "the request cannot be served";
        res.set_content(std::string("{\"error\":\"") + cause + "\"}\n", "application/json");
    });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(const std::string& method, const std::string& pattern, Handler handler) {
    auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res) {
        HttpResponse response;
        handler(convert(req), response);
        mImpl->answer(response, res, !req.ranges.empty());
    };
    httplib::Server& s = mImpl->server;
    if (method == "GET") s.Get(pattern, wrapped);
    else if (method == "POST") s.Post(pattern, wrapped);
    else if (method == "DELETE") s.Delete(pattern, wrapped);
}

int HttpServer::bind(const std::string& host, int port) {
    if (port == 0) return mImpl->server.bind_to_any_port(host);
    return mImpl->server.bind_to_port(host, port) ? port : -1;
}

bool HttpServer::run() { return mImpl->server.listen_after_bind(); }

void HttpServer::stop() {
    mImpl->stopping = true;
    // The library stops only a server already running, and only once.
    if (mImpl->server.is_running() && !mImpl->stopped.exchange(true)) mImpl->server.stop();
}

}  // namespace qnedit
