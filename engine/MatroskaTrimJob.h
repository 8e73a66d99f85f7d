#ifndef ENGINE_MATROSKA_TRIM_JOB_H
#define ENGINE_MATROSKA_TRIM_JOB_H

#include "engine/Trim.h"

namespace mediaeditor::engine {

// Whether a trim to `format` writes Matroska or WebM.
bool isMatroskaTrim(const std::string& format);
// Matroska/WebM to Matroska/WebM, block by block without decoding.
void runMatroskaTrim(const TrimRequest& request, const JobControl& control, TrimResult& result);

}  // namespace mediaeditor::engine

#endif
