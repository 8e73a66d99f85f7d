#ifndef QNEDIT_PROBE_JSON_H
#define QNEDIT_PROBE_JSON_H

#include <string>

#include "engine/Probe.h"

namespace qnedit {

// What `qnedit probe --json` prints for a probed file.
std::string probeJson(const std::string& path, const mediaeditor::engine::ProbeResult& result);

}  // namespace qnedit

#endif
