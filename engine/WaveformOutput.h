#ifndef ENGINE_WAVEFORM_OUTPUT_H
#define ENGINE_WAVEFORM_OUTPUT_H

#include "engine/Waveform.h"

namespace mediaeditor::engine {

// The waveform into request.outPath, by its extension: .json, .bin (16-bit
// big-endian values, as stored in files) or .png (a picture of it).
void saveWaveform(const WaveformRequest& request, const WaveformResult& result, const JobControl& control);

}  // namespace mediaeditor::engine

#endif
