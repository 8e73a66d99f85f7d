#ifndef ENGINE_MP3_TRIM_H
#define ENGINE_MP3_TRIM_H

#include "engine/Trim.h"

#include "Input.h"

namespace mediaeditor::engine {

// A trim of an MP3 file into an MP3 file: the frames copied as they are,
// the tags around them kept, the cut exact to the sample for players that
// honour the encoder delay and padding of the info frame written first.
void trimMp3(const TrimRequest& request, const JobControl& control, Input& in, TrimResult& result);

}  // namespace mediaeditor::engine

#endif
