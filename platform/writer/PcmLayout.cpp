// Fills a PcmLayout from a raw audio track's MetaData, rejecting sample types it cannot name and
// missing or non-positive channel counts and sample rates.
#define LOG_TAG "PcmLayout"
#include "writer/PcmLayout.h"

#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/DeviceKeys.h"

namespace android {

namespace {

// Each supported kKeyPcmEncoding fixes both the sample type and its width; 24-bit means packed, 3
// bytes, so stereo gives 6-byte frames.
bool sampleFromEncoding(int32_t encoding, PcmLayout::Sample* sample, int* bits) {
    switch (encoding) {
        case kAudioEncodingPcm8bit: *sample = PcmLayout::Sample::kUnsigned8; *bits = 8; return true;
        case kAudioEncodingPcm16bit: *sample = PcmLayout::Sample::kSigned16; *bits = 16; return true;
        case kAudioEncodingPcm24bitPacked: *sample = PcmLayout::Sample::kSigned24Packed; *bits = 24; return true;
        case kAudioEncodingPcm32bit: *sample = PcmLayout::Sample::kSigned32; *bits = 32; return true;
        case kAudioEncodingPcmFloat: *sample = PcmLayout::Sample::kFloat32; *bits = 32; return true;
        case kAudioEncodingPcmFloat64: *sample = PcmLayout::Sample::kFloat64; *bits = 64; return true;
        default: return false;
    }
}

// Bit depth alone names only integer types; float can be requested only through kKeyPcmEncoding.
bool sampleFromBits(int32_t bits, PcmLayout::Sample* sample) {
    switch (bits) {
        case 8: *sample = PcmLayout::Sample::kUnsigned8; return true;
        case 16: *sample = PcmLayout::Sample::kSigned16; return true;
        case 24: *sample = PcmLayout::Sample::kSigned24Packed; return true;
        case 32: *sample = PcmLayout::Sample::kSigned32; return true;
        default: return false;
    }
}

}  // namespace

status_t PcmLayout::fromMetaData(const sp<MetaData>& meta, const char* owner, PcmLayout* out) {
    if (meta == nullptr) return BAD_VALUE;
    PcmLayout layout;
    int32_t encoding, bits;
    // An encoding present but unknown is an error rather than a fall back to the bit keys; with
    // neither key the struct's 16-bit signed default stays.
    if (meta->findInt32(kKeyPcmEncoding, &encoding)) {
        if (!sampleFromEncoding(encoding, &layout.sample, &layout.bitsPerSample)) {
            ALOGE("%s: unsupported PCM encoding %d", owner, encoding);
            return ERROR_UNSUPPORTED;
        }
    } else if (meta->findInt32(kKeyDeviceBitsPerSample, &bits) || meta->findInt32(kKeyBitsPerSample, &bits)) {
        if (!sampleFromBits(bits, &layout.sample)) {
            ALOGE("%s: unsupported bits per sample %d", owner, bits);
            return ERROR_UNSUPPORTED;
        }
        layout.bitsPerSample = bits;
    }
    if (!meta->findInt32(kKeyChannelCount, &layout.channels) || layout.channels < 1) {
        ALOGE("%s: missing or bad channel count", owner);
        return BAD_VALUE;
    }
    if (!meta->findInt32(kKeySampleRate, &layout.sampleRate) || layout.sampleRate < 1) {
        ALOGE("%s: missing or bad sample rate", owner);
        return BAD_VALUE;
    }
    *out = layout;
    return OK;
}

}  // namespace android
