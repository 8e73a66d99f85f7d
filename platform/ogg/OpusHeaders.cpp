// Collects the two Ogg Opus header packets in order, OpusHead and then OpusTags. A head whose
// layout this reader cannot map is refused. The stored head then answers the stream questions:
// channel count, pre-skip, output gain, and the sample count of each audio packet.
#define LOG_TAG "OggExtractor"
#include "ogg/OpusHeaders.h"

#include <cstring>
#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include "media/OpusPacket.h"

namespace android {

bool OpusHeaders::UsableHead(const uint8_t* p, size_t size) {
    if (size < kMinHeadBytes || memcmp(p, "OpusHead", 8) != 0) return false;
    // Versions 0 to 15 keep this layout (RFC 7845, 5.1).
    const int channels = p[9];
    // The upper four bits are the major version, and any nonzero major version is refused, as is a
    // head with no channels.
    if ((p[8] >> 4) != 0 || channels == 0) return false;
    switch (p[18]) {
        case 0: return channels <= 2;
        // Family 1 adds a stream count, a coupled count and one mapping byte per channel after
        // byte 18. So 6 channels need 21 + 6 = 27 bytes.
        case 1: {
            if (channels > 8 || size < 21u + channels) return false;
            const int streams = p[19], coupled = p[20];
            if (streams == 0 || coupled > streams || streams + coupled > 255) return false;
            for (int c = 0; c < channels; ++c) {
                const int index = p[21 + c];
                // 255 marks a silent channel. Any other index must name one of the streams +
                // coupled decoded channels.
                if (index != 255 && index >= streams + coupled) return false;
            }
            return true;
        }
        default: return false;
    }
}

std::unique_ptr<OggHeaders> OpusHeaders::fresh() const {
    return std::unique_ptr<OggHeaders>(new (std::nothrow) OpusHeaders);
}

long OpusHeaders::blockSize(ogg_packet* packet) const {
    const uint32_t samples = OpusPacketSamples(packet->packet, static_cast<size_t>(packet->bytes));
    // A zero sample count from OpusPacketSamples is reported as -1.
    return samples > 0 ? static_cast<long>(samples) : -1;
}

// Bytes 10 and 11 form a little-endian 16-bit value. It is zero while no head is stored.
int64_t OpusHeaders::preSkip() const { return mHead.size() >= kMinHeadBytes ? mHead[10] | (mHead[11] << 8) : 0; }

int16_t OpusHeaders::outputGain() const {
    return mHead.size() >= kMinHeadBytes ? static_cast<int16_t>(mHead[16] | (mHead[17] << 8)) : 0;
}

void OpusHeaders::describe(MetaDataBase* meta) const { meta->setData(kKeyOpusHeader, 0, mHead.data(), mHead.size()); }

status_t OpusHeaders::add(ogg_packet* packet) {
    const uint8_t* p = packet->packet;
    const size_t size = static_cast<size_t>(packet->bytes);
    if (mHead.empty()) {
        if (!UsableHead(p, size)) {
            // The warning is logged only for a real OpusHead with an unsupported version, channel
            // count or family. Anything else is plainly malformed.
            if (size >= kMinHeadBytes && memcmp(p, "OpusHead", 8) == 0) {
                ALOGW("OpusHead of version %u, %u channels, mapping family %u is not supported", p[8], p[9], p[18]);
            }
            return ERROR_MALFORMED;
        }
        mHead.assign(p, p + size);
        return OK;
    }
    // Every packet after the head must be OpusTags; once it is stored, complete() becomes true.
    if (size < 8 || memcmp(p, "OpusTags", 8) != 0) {
        ALOGW("the OpusHead is not followed by OpusTags");
        return ERROR_MALFORMED;
    }
    mTags.assign(p, p + size);
    return OK;
}

}  // namespace android
