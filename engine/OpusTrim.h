#ifndef ENGINE_OPUS_TRIM_H
#define ENGINE_OPUS_TRIM_H

#include "engine/Trim.h"

namespace mediaeditor::engine {

// Whether a trim to `format` is an Ogg Opus copy, done page by page.
bool isOpusTrim(const std::string& format);
// Ogg Opus to Ogg Opus, exact to the sample, without decoding.
void runOpusTrim(const TrimRequest& request, const JobControl& control, TrimResult& result);

}  // namespace mediaeditor::engine

#endif
