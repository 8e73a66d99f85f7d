/*
 * Holds the numeric EBML and Matroska element IDs and a test for the IDs that can stand at the top
 * of a segment. IDs keep their length-marker bits, just as they appear in the file: SniffMatroska
 * compares the first four file bytes directly against kIdEbml.
 */
#ifndef MATROSKA_IDS_H_
#define MATROSKA_IDS_H_

#include <cstdint>

namespace android {
namespace matroska {

// Element IDs of the Matroska element table that the reader and the writer use.
enum : uint32_t {
    // ReadEbmlHeader reads only kIdDocType among the EBML header's children.
    kIdEbmlVersion = 0x4286,
    kIdEbmlReadVersion = 0x42F7,
    kIdEbmlMaxIdLength = 0x42F2,
    kIdEbmlMaxSizeLength = 0x42F3,
    kIdDocTypeVersion = 0x4287,
    kIdDocTypeReadVersion = 0x4285,
    kIdMuxingApp = 0x4D80,
    kIdWritingApp = 0x5741,
    kIdCueTrack = 0xF7,
    kIdCueRelativePosition = 0xF0,
    kIdEbml = 0x1A45DFA3,
    kIdDocType = 0x4282,
    kIdSegment = 0x18538067,
    kIdSeekHead = 0x114D9B74,
    kIdSeek = 0x4DBB,
    kIdSeekId = 0x53AB,
    kIdSeekPosition = 0x53AC,
    kIdInfo = 0x1549A966,
    // TimestampScale is the length of a tick in nanoseconds. ReadInfo accepts it only from 1 to
    // 1e9.
    kIdTimestampScale = 0x2AD7B1,
    kIdDuration = 0x4489,
    kIdTracks = 0x1654AE6B,
    kIdTrackEntry = 0xAE,
    kIdTrackNumber = 0xD7,
    kIdTrackType = 0x83,
    kIdFlagEnabled = 0xB9,
    kIdCodecId = 0x86,
    kIdCodecPrivate = 0x63A2,
    kIdDefaultDuration = 0x23E383,
    kIdCodecDelay = 0x56AA,
    kIdSeekPreRoll = 0x56BB,
    kIdLanguage = 0x22B59C,
    kIdContentEncodings = 0x6D80,
    kIdVideo = 0xE0,
    kIdPixelWidth = 0xB0,
    kIdPixelHeight = 0xBA,
    kIdDisplayWidth = 0x54B0,
    kIdDisplayHeight = 0x54BA,
    kIdAudio = 0xE1,
    kIdSamplingFrequency = 0xB5,
    kIdOutputSamplingFrequency = 0x78B5,
    kIdChannels = 0x9F,
    kIdBitDepth = 0x6264,
    kIdCluster = 0x1F43B675,
    kIdTimestamp = 0xE7,
    kIdSimpleBlock = 0xA3,
    kIdBlockGroup = 0xA0,
    kIdBlock = 0xA1,
    kIdBlockDuration = 0x9B,
    kIdReferenceBlock = 0xFB,
    kIdDiscardPadding = 0x75A2,
    // Each CuePoint carries a CueTime and CueTrackPositions holding a CueClusterPosition. ReadCues
    // uses just those three.
    kIdCues = 0x1C53BB6B,
    kIdCuePoint = 0xBB,
    kIdCueTime = 0xB3,
    kIdCueTrackPositions = 0xB7,
    kIdCueClusterPosition = 0xF1,
    kIdChapters = 0x1043A770,
    kIdEditionEntry = 0x45B9,
    kIdEditionFlagOrdered = 0x45DD,
    kIdChapterAtom = 0xB6,
    kIdChapterTimeStart = 0x91,
    kIdChapterTimeEnd = 0x92,
    kIdChapterSegmentUid = 0x6E67,
    kIdAttachments = 0x1941A469,
    kIdTags = 0x1254C367,
    kIdVoid = 0xEC,
};

// The IDs that may stand at the top of a segment: one of them ends a
// cluster of unknown size (RFC 8794, 6.2).
inline bool IsTopLevelId(uint32_t id) {
    // kIdEbml and kIdSegment are included, so the start of a new EBML document or segment also
    // ends an unknown-size cluster. kIdVoid does not.
    switch (id) {
        case kIdEbml: case kIdSegment: case kIdSeekHead: case kIdInfo: case kIdTracks: case kIdCluster:
        case kIdCues: case kIdChapters: case kIdAttachments: case kIdTags:
            return true;
        default:
            return false;
    }
}

}  // namespace matroska
}  // namespace android

#endif
