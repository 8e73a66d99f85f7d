#ifndef ENGINE_COPY_TRIM_OUTPUT_H
#define ENGINE_COPY_TRIM_OUTPUT_H

#include <string>

#include <media/stagefright/ByteSink.h>

#include "OutputFile.h"
#include "engine/Trim.h"

namespace mediaeditor::engine {

// Ends a trim that a platform copier wrote straight into `sink`: a failure
// becomes the job's error (the input's, named by `why`; without a why, the
// write's), damage passed over with --salvage the warning; else the output
// is kept.
void finishCopyTrim(android::status_t err, const std::string& why, const TrimRequest& request,
                    android::FdSink& sink, OutputFile& out, TrimResult& result);

}  // namespace mediaeditor::engine

#endif
