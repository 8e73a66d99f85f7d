#ifndef ENGINE_CUT_MP4_H
#define ENGINE_CUT_MP4_H

#include "engine/Cut.h"

namespace mediaeditor::engine {

// True when the cut writes MP4, M4A, 3GP or MOV.
bool isMp4Output(const CutRequest& request);

// The kept ranges copied without re-encoding, each shown exactly by its own
// edit in every track.
void cutMp4(const CutRequest& request, const JobControl& control, CutResult& result);

}  // namespace mediaeditor::engine

#endif
