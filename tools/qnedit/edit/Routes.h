#ifndef QNEDIT_EDIT_ROUTES_H
#define QNEDIT_EDIT_ROUTES_H

#include <string>

#include "Exports.h"
#include "HttpServer.h"
#include "Overviews.h"
#include "Project.h"

namespace qnedit {

constexpr size_t kMaxBodyBytes = 64 * 1024;
constexpr size_t kMaxRanges = 1000;

// Who may talk to the server: the page the printed address opened, holding
// the token, reaching us by our own name (not a rebound DNS name) and not
// sent by another site.
struct Access {
    std::string token;
    int port = 0;
    // Null when the request may go on; else `response` holds the refusal.
    bool allows(const HttpRequest& request, HttpResponse& response) const;
};

// The editor's API over the project's files and exports.
void addRoutes(HttpServer& server, Project& project, Exports& exports, Overviews& overviews, const Access& access);

// An output name the page may give: a plain file name, not hidden. The
// cause in *error otherwise.
bool checkOutputName(const std::string& name, std::string* error);

}  // namespace qnedit

#endif
