#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Cli.h"
#include "Commands.h"
#include "Exports.h"
#include "HttpServer.h"
#include "Interrupt.h"
#include "Overviews.h"
#include "Project.h"
#include "Routes.h"

extern char** environ;

namespace qnedit {

const char* const kEditHelp =
    "usage: qnedit edit FILE... [--out DIR] [--port N]\n"
    "\n"
    "Opens the files in the visual editor: a page served on 127.0.0.1 showing\n"
    "the first file's waveform, pictures and sync samples, where ranges are\n"
    "marked, played and exported (cut, split, or mixed with one of the other\n"
    "files as background). Prints the page's address, which holds the access\n"
    "token, and opens it in the browser when there is a display (not with\n"
    "QNEDIT_NO_BROWSER set). Serves until Ctrl-C, which cancels running\n"
    "exports and leaves no partial files.\n"
    "  --out DIR   where exports are written (default: the first file's folder);\n"
    "              an existing file there is never replaced\n"
    "  --port N    the port to listen on (default: a free one)\n";

namespace {

// 16 bytes from /dev/urandom as 32 lowercase hex characters; a failed or short read stops with an
// input error.
std::string randomToken() {
    unsigned char bytes[16];
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && read(fd, bytes, sizeof(bytes)) == ssize_t(sizeof(bytes));
    if (fd >= 0) close(fd);
    if (!ok) inputError("cannot read /dev/urandom for the access token");
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Folder part of a path: a.mp4 gives ., /a.mp4 gives /, and x/y/a.mp4 gives x/y.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The browser is a convenience: it is started and forgotten, its output kept
// off the terminal the address is printed on.
void openBrowser(const std::string& url) {
    // Skipped without DISPLAY or WAYLAND_DISPLAY, and whenever QNEDIT_NO_BROWSER is set, whatever
    // its value.
    if ((getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) || getenv("QNEDIT_NO_BROWSER") != nullptr) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        // The detached thread reaps the child when it exits so it does not linger as a zombie; a
        // failed spawn is simply ignored.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int runEdit(const std::vector<std::string>& words) {
    Args args(words, {"--out", "--port"}, {});
    if (args.positional().empty()) usageError("usage: qnedit edit FILE... [--out DIR] [--port N]");
    // 0, the default, leaves the choice to bind, whose result is the port actually used.
    const long port = args.getIntIn("--port", 0, 0, 65535);
    const std::string outDir = args.get("--out", folderOf(args.positional()[0]));
    struct stat st;
    // The folder must exist before any input is opened.
    if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) usageError(outDir + ": not a folder");
    catchInterrupts();
    // Each server thread would keep an allocation arena of its own, holding
    // on to what its last picture decode freed: a few shared ones keep the
    // server small with hours of video open.
    mallopt(M_ARENA_MAX, 2);
    Project project(args.positional(), outDir);
    Exports exports(project);
    // The port stays 0 until bind returns; the check lambda holds access by reference, so requests
    // are judged against the bound port.
    Access access{randomToken(), 0};
    HttpServer server(kMaxBodyBytes, [&access](const HttpRequest& r, HttpResponse& w) { return access.allows(r, w); });
    access.port = server.bind("127.0.0.1", static_cast<int>(port));
    // A result of 0 or less from bind means no port could be listened on.
    if (access.port <= 0) inputError("cannot listen on 127.0.0.1:" + std::to_string(port));
    Overviews overviews(project.inputs());
    addRoutes(server, project, exports, overviews, access);

    const std::string url = "http://127.0.0.1:" + std::to_string(access.port) + "/?token=" + access.token;
    printf("%s\n", url.c_str());
    fflush(stdout);
    openBrowser(url);
    // The signal handler only sets the token; this thread turns it into a
    // stop, again until it takes (a signal may come before serving starts).
    std::atomic<bool> served{false};
    std::thread watcher([&] {
        while (!served) {
            if (interruptToken().cancelled()) server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool ok = server.run();
    served = true;
    watcher.join();
    // Exports are shut down only after the watcher is joined; the count of cancelled exports feeds
    // the message below.
    const int cancelled = exports.shutdown();
    overviews.stop();
    // A server that stopped by itself, with no interrupt, is an error; one stopped by Ctrl-C is
    // not.
    if (!ok && !interruptToken().cancelled()) inputError("the server stopped unexpectedly");
    try {
        // When an interrupt is pending, the code of the error it raises becomes the exit status,
        // and the cancelled exports are reported first.
        checkInterrupted();
    } catch (const ToolError& e) {
        if (cancelled > 0) fprintf(stderr, "qnedit edit: stopped; %d unfinished exports cancelled, nothing of them kept\n", cancelled);
        return e.code;
    }
    return kExitOk;
}

}  // namespace qnedit
