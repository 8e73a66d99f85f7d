#ifndef QNEDIT_EDIT_ACCESS_H
#define QNEDIT_EDIT_ACCESS_H

#include <string>

#include "HttpServer.h"

namespace qnedit {

// Who may talk to the server: the page the printed address opened, holding
// the token, reaching us by our own name (not a rebound DNS name) and not
// sent by another site.
struct Access {
    std::string token;
    int port = 0;
    // False with the refusal in `response`.
    bool allows(const HttpRequest& request, HttpResponse& response) const;
};

}  // namespace qnedit

#endif
