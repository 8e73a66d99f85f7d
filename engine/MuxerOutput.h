#ifndef ENGINE_MUXER_OUTPUT_H
#define ENGINE_MUXER_OUTPUT_H

#include "OutputFile.h"
#include "QNMediaMuxer.h"

namespace mediaeditor::engine {

// Stops the muxer, releases it (the writer lets go of the descriptor) and
// keeps the output, or removes it and reports why it could not be completed.
void finishOutput(android::sp<android::qnmediaeditor::QNMediaMuxer>& muxer, OutputFile& out);

}  // namespace mediaeditor::engine

#endif
