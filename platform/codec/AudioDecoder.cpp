/*
 * Picks the decoder for a track: AMR's own for AMR-NB and AMR-WB, libav for any other accepted
 * codec, or null when unusable.
 */
#include "codec/AudioDecoder.h"

namespace android {

std::unique_ptr<AudioDecoder> AudioDecoder::Create(const MetaData& format) {
    AudioCodecConfig config;
    if (!ReadAudioCodecConfig(format, &config)) return nullptr;
    switch (config.codec) {
        case AudioCodec::kAmrNb: return CreateAmrDecoder(false);
        case AudioCodec::kAmrWb: return CreateAmrDecoder(true);
        default: return CreateLibavAudioDecoder(config);
    }
}

}  // namespace android
