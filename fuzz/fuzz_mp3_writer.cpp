/*
 * Fuzz entry point: silences logs, then runs fuzzMp3Writer on each input.
 */
#include "Mp3WriterTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietLogs();
    fuzztargets::fuzzMp3Writer(data, size);
    return 0;
}
