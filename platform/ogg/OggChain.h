#ifndef PLATFORM_OGG_OGG_CHAIN_H_
#define PLATFORM_OGG_OGG_CHAIN_H_

#include <cstdint>
#include <memory>
#include <vector>

#include <media/stagefright/DataSource.h>

#include "ogg/OggHeaders.h"

namespace android {

// One stream of a chained Ogg file: streams joined end to end, each
// with its own serial number and headers (RFC 3533, section 4), as `cat` of
// two files or an internet radio dump gives.
struct OggLink {
    off64_t start = 0;       // the link's first page: its own headers
    int serial = 0;
    off64_t audioStart = 0;  // first page after the link's headers
    off64_t end = 0;         // first byte after the link
    // Where the link's granule position 0 falls on the track's time line:
    // after the samples the links before it present, less its own pre-skip,
    // which overlaps them and is not presented.
    int64_t base = 0;
    int64_t samples = -1;    // the link's last granule position; -1: none found
    int64_t packets = 0;     // audio packets that end on the link's pages
    int64_t preSkip = 0;
};

// The links of an Ogg file that one track can carry: the first and those
// after it of the same codec, rate and channels, each decoded with its own headers.
// Found on open by walking the pages (their headers and CRCs), with memory
// for the links only.
class OggChain {
public:
    // At most this many links are read; the rest is refused.
    static constexpr size_t kMaxLinks = 4096;

    static std::shared_ptr<const OggChain> Scan(const sp<DataSource>& source, const OggHeaders& first);

    const std::vector<OggLink>& links() const { return mLinks; }
    // Samples of every link together; -1 when the first has no timed page.
    int64_t totalSamples() const;
    // Audio packets of every link together.
    int64_t totalPackets() const;
    // The link that holds output sample `sample` (the last for one past the end).
    size_t linkAt(int64_t sample) const;
    // What reading past the last link gives: ERROR_END_OF_STREAM, or
    // ERROR_UNSUPPORTED when a link follows that this track cannot carry.
    status_t endStatus() const { return mEndStatus; }
    // How long the links of the same codec after the last one carried last: the file's
    // duration counts them, so a reader that stops early can tell.
    int64_t unreadUs() const { return mUnreadUs; }

private:
    OggChain() = default;
    std::vector<OggLink> mLinks;
    status_t mEndStatus = 0;
    int64_t mUnreadUs = 0;
};

}  // namespace android

#endif
