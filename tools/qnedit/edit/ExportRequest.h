#ifndef QNEDIT_EDIT_EXPORT_REQUEST_H
#define QNEDIT_EDIT_EXPORT_REQUEST_H

#include <string>

#include "Exports.h"
#include "HttpServer.h"
#include "Project.h"

namespace qnedit {

constexpr size_t kMaxRanges = 1000;

// POST /api/exports: the page's request checked and queued as an engine job.
void postExport(Project& project, Exports& exports, const HttpRequest& request, HttpResponse& response);

// An output name the page may give: a plain file name, not hidden. The
// cause in *error otherwise.
bool checkOutputName(const std::string& name, std::string* error);

}  // namespace qnedit

#endif
