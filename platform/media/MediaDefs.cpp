/*
 * Defines the MIME type strings that the media code compares against to name image, video, audio
 * and container formats.
 */
#include <media/stagefright/MediaDefs.h>

namespace android {

const char* MEDIA_MIMETYPE_IMAGE_JPEG = "image/jpeg";

const char* MEDIA_MIMETYPE_VIDEO_VP8 = "video/x-vnd.on2.vp8";
const char* MEDIA_MIMETYPE_VIDEO_VP9 = "video/x-vnd.on2.vp9";
const char* MEDIA_MIMETYPE_VIDEO_AVC = "video/avc";
const char* MEDIA_MIMETYPE_VIDEO_HEVC = "video/hevc";
const char* MEDIA_MIMETYPE_VIDEO_AV1 = "video/av01";
const char* MEDIA_MIMETYPE_VIDEO_MPEG4 = "video/mp4v-es";
const char* MEDIA_MIMETYPE_VIDEO_H263 = "video/3gpp";
const char* MEDIA_MIMETYPE_VIDEO_MPEG2 = "video/mpeg2";
const char* MEDIA_MIMETYPE_VIDEO_RAW = "video/raw";

// Shares the "3gpp" subtype with the H.263 video string; only the top-level type tells them apart.
const char* MEDIA_MIMETYPE_AUDIO_AMR_NB = "audio/3gpp";
const char* MEDIA_MIMETYPE_AUDIO_AMR_WB = "audio/amr-wb";
const char* MEDIA_MIMETYPE_AUDIO_MPEG = "audio/mpeg";
// AAC carried in LATM; the ADTS form has its own string further down.
const char* MEDIA_MIMETYPE_AUDIO_AAC = "audio/mp4a-latm";
const char* MEDIA_MIMETYPE_AUDIO_VORBIS = "audio/vorbis";
const char* MEDIA_MIMETYPE_AUDIO_OPUS = "audio/opus";
const char* MEDIA_MIMETYPE_AUDIO_RAW = "audio/raw";
const char* MEDIA_MIMETYPE_AUDIO_FLAC = "audio/flac";
const char* MEDIA_MIMETYPE_AUDIO_AAC_ADTS = "audio/aac-adts";

const char* MEDIA_MIMETYPE_CONTAINER_MPEG4 = "video/mp4";
const char* MEDIA_MIMETYPE_CONTAINER_WAV = "audio/x-wav";
const char* MEDIA_MIMETYPE_CONTAINER_OGG = "application/ogg";
// The same string as MEDIA_MIMETYPE_AUDIO_FLAC, so a comparison with either one matches both the
// codec and the container.
const char* MEDIA_MIMETYPE_CONTAINER_FLAC = "audio/flac";
const char* MEDIA_MIMETYPE_CONTAINER_AMR = "audio/amr";
const char* MEDIA_MIMETYPE_CONTAINER_MATROSKA = "video/x-matroska";
const char* MEDIA_MIMETYPE_CONTAINER_WEBM = "video/webm";
const char* MEDIA_MIMETYPE_CONTAINER_AIFF = "audio/x-aiff";
const char* MEDIA_MIMETYPE_CONTAINER_AAC_ADTS = "audio/aac";

const char* KVU_MEDIA_MIMETYPE_AUDIO_FLAC_QNSW = "audio/x-qn-flac";

}  // namespace android
