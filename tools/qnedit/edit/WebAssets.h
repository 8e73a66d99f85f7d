#ifndef QNEDIT_EDIT_WEB_ASSETS_H
#define QNEDIT_EDIT_WEB_ASSETS_H

#include <cstddef>
#include <string>

namespace qnedit {

// The page's files, built into the binary from tools/qnedit/web/.
struct WebAsset {
    const char* name;
    const unsigned char* data;
    size_t size;
};

// Null for a name that is not one of them.
const WebAsset* findWebAsset(const std::string& name);

}  // namespace qnedit

#endif
