// Any bytes as an Ogg Vorbis or Opus file, straight into its extractor:
// chains, granule positions and the bisection of seeks.
#include "TracksTarget.h"
#include "extractor/Sniffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzztargets::runTracks(data, size, android::CreateOggExtractor);
}
