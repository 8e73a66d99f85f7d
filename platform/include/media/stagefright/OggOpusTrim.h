#ifndef OGG_OPUS_TRIM_H_
#define OGG_OPUS_TRIM_H_

#include <cstdint>
#include <string>

#include <media/stagefright/ByteSink.h>
#include <media/stagefright/DataSource.h>

namespace android {

// Copies [startUs, endUs) of an Ogg Opus file (endUs < 0: to the end) into a
// new one without decoding: each link in the range keeps its headers and
// tags, starts at the packet 80 ms before the start so that the decoder has
// settled, with a pre-skip that drops everything before the start, and ends
// with an end trim at endUs: exact to the sample at 48 kHz.
// ERROR_UNSUPPORTED when the source is not Ogg Opus, ERROR_MALFORMED when
// packets are missing (with `salvage`: OK, the rest copied); *why says what
// was wrong with it (empty when writing failed); *packets counts those written.
status_t TrimOggOpus(const sp<DataSource>& source, int64_t startUs, int64_t endUs, bool salvage, ByteSink* sink,
                     std::string* why, size_t* packets);

}  // namespace android

#endif
