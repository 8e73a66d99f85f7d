// Any bytes as a Matroska/WebM file, straight into its extractor.
#include "TracksTarget.h"
#include "extractor/Sniffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzztargets::runTracks(data, size, android::CreateMatroskaExtractor);
}
