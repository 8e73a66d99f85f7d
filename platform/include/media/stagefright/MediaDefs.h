/*
 * Declares the MIME type strings that name image, video and audio codecs and containers, and the
 * PCM sample encodings stored under kKeyPcmEncoding. The strings are extern pointers, so every
 * unit that includes this header shares one definition of each.
 */
#ifndef MEDIA_DEFS_H_
#define MEDIA_DEFS_H_

namespace android {

extern const char* MEDIA_MIMETYPE_IMAGE_JPEG;

extern const char* MEDIA_MIMETYPE_VIDEO_VP8;
extern const char* MEDIA_MIMETYPE_VIDEO_VP9;
extern const char* MEDIA_MIMETYPE_VIDEO_AVC;
extern const char* MEDIA_MIMETYPE_VIDEO_HEVC;
extern const char* MEDIA_MIMETYPE_VIDEO_AV1;
extern const char* MEDIA_MIMETYPE_VIDEO_MPEG4;
extern const char* MEDIA_MIMETYPE_VIDEO_H263;
extern const char* MEDIA_MIMETYPE_VIDEO_MPEG2;
extern const char* MEDIA_MIMETYPE_VIDEO_RAW;

extern const char* MEDIA_MIMETYPE_AUDIO_AMR_NB;
extern const char* MEDIA_MIMETYPE_AUDIO_AMR_WB;
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG;
extern const char* MEDIA_MIMETYPE_AUDIO_AAC;
extern const char* MEDIA_MIMETYPE_AUDIO_VORBIS;
extern const char* MEDIA_MIMETYPE_AUDIO_OPUS;
extern const char* MEDIA_MIMETYPE_AUDIO_RAW;
extern const char* MEDIA_MIMETYPE_AUDIO_FLAC;
// This is the audio type of an ADTS stream; the container type of the same name is declared
// separately below.
extern const char* MEDIA_MIMETYPE_AUDIO_AAC_ADTS;

extern const char* MEDIA_MIMETYPE_CONTAINER_MPEG4;
extern const char* MEDIA_MIMETYPE_CONTAINER_WAV;
extern const char* MEDIA_MIMETYPE_CONTAINER_OGG;
extern const char* MEDIA_MIMETYPE_CONTAINER_FLAC;
extern const char* MEDIA_MIMETYPE_CONTAINER_AMR;
extern const char* MEDIA_MIMETYPE_CONTAINER_MATROSKA;
extern const char* MEDIA_MIMETYPE_CONTAINER_WEBM;
extern const char* MEDIA_MIMETYPE_CONTAINER_AIFF;
extern const char* MEDIA_MIMETYPE_CONTAINER_AAC_ADTS;

// Device extension: the device's own FLAC variant.
extern const char* KVU_MEDIA_MIMETYPE_AUDIO_FLAC_QNSW;

// PCM encodings of kKeyPcmEncoding and "pcm-encoding".
enum AudioEncoding {
    // Zero is the invalid encoding, so a zero-initialized value reads as no encoding.
    kAudioEncodingInvalid = 0,
    kAudioEncodingPcm16bit = 2,
    kAudioEncodingPcm8bit = 3,
    kAudioEncodingPcmFloat = 4,
    // Three bytes per sample with no padding, the 24-bit layout EncodeFLACFrames takes as input.
    kAudioEncodingPcm24bitPacked = 100,
    kAudioEncodingPcm32bit = 101,
    // Handed out only to a caller that asks for samples as stored.
    kAudioEncodingPcmFloat64 = 102,
};

}  // namespace android

#endif
