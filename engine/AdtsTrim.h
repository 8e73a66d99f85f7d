#ifndef ENGINE_ADTS_TRIM_H
#define ENGINE_ADTS_TRIM_H

#include "engine/Trim.h"

#include "Input.h"

namespace mediaeditor::engine {

// A trim of an AAC track into ADTS (.aac): every frame that plays inside the
// range, copied behind a header of its own. ADTS states no delay, so the
// cut is exact to the frame.
void trimAdts(const TrimRequest& request, const JobControl& control, Input& in, TrimResult& result);

}  // namespace mediaeditor::engine

#endif
