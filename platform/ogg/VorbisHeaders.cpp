// Feeds the three Vorbis header packets to libvorbis in order, keeping byte copies of the
// identification and setup packets for the decoder. The parsed set-up then sizes each audio
// packet.
#define LOG_TAG "OggExtractor"
#include "ogg/VorbisHeaders.h"

#include <new>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

VorbisHeaders::VorbisHeaders() : mCount(0) {
    vorbis_info_init(&mInfo);
    vorbis_comment_init(&mComment);
}

VorbisHeaders::~VorbisHeaders() {
    vorbis_comment_clear(&mComment);
    vorbis_info_clear(&mInfo);
}

std::unique_ptr<OggHeaders> VorbisHeaders::fresh() const {
    return std::unique_ptr<OggHeaders>(new (std::nothrow) VorbisHeaders);
}

// vorbis_packet_blocksize takes a non-const info pointer, hence the cast.
long VorbisHeaders::blockSize(ogg_packet* packet) const {
    // libvorbis only reads the codec set-up here.
    return vorbis_packet_blocksize(const_cast<vorbis_info*>(&mInfo), packet);
}

void VorbisHeaders::describe(MetaDataBase* meta) const {
    meta->setData(kKeyVorbisInfo, 0, mIdentification.data(), mIdentification.size());
    meta->setData(kKeyVorbisBooks, 0, mSetup.data(), mSetup.size());
}

status_t VorbisHeaders::add(ogg_packet* packet) {
    // The start-of-stream flag comes from the count, not the page, so only the first header packet
    // carries it.
    packet->b_o_s = mCount == 0;
    const int err = vorbis_synthesis_headerin(&mInfo, &mComment, packet);
    if (err != 0) {
        ALOGW("Vorbis header %d rejected (%d)", mCount, err);
        return ERROR_MALFORMED;
    }
    // The comment header (count 1) is parsed into mComment but not kept as bytes. describe() hands
    // out only the first and third packets.
    if (mCount == 0) mIdentification.assign(packet->packet, packet->packet + packet->bytes);
    if (mCount == 2) mSetup.assign(packet->packet, packet->packet + packet->bytes);
    ++mCount;
    return OK;
}

}  // namespace android
