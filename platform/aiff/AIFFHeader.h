#ifndef PLATFORM_AIFF_AIFF_HEADER_H_
#define PLATFORM_AIFF_AIFF_HEADER_H_

#include <cstdint>

#include <media/stagefright/DataSource.h>

#include "wav/WAVHeader.h"

namespace android {

// The rate of an 80-bit IEEE 754 extended number (big-endian, explicit
// integer bit), rounded to a whole number of hertz; 0 when it is not a
// positive rate that fits.
uint32_t ExtendedToRate(const uint8_t bytes[10]);

// Walks the chunks of an AIFF or AIFF-C file (in any order) for its COMM and
// SSND chunks. ERROR_MALFORMED for a file that is not one, ERROR_UNSUPPORTED
// (with the refusal reason set) for a compression not read here.
status_t ParseAIFFHeader(const sp<DataSource>& source, WAVInfo* info);

}  // namespace android

#endif
