#ifndef QNEDIT_EDIT_ROUTES_H
#define QNEDIT_EDIT_ROUTES_H

#include <string>

#include "engine/Job.h"

#include "Access.h"
#include "Exports.h"
#include "HttpServer.h"
#include "Overviews.h"
#include "Project.h"

namespace qnedit {

constexpr size_t kMaxBodyBytes = 64 * 1024;

// The editor's API over the project's files and exports.
void addRoutes(HttpServer& server, Project& project, Exports& exports, Overviews& overviews, const Access& access);

// A refusal: `status` and {"error":"cause"}.
void fail(HttpResponse& response, int status, const std::string& cause);
// A job's error, with the status its kind calls for.
void failWithError(HttpResponse& response, const mediaeditor::engine::Error& error);

}  // namespace qnedit

#endif
