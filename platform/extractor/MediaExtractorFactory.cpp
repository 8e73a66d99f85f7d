// Picks an extractor for a data source by asking every sniffer in the table for a confidence and
// building the extractor of the highest scorer. When no sniffer answers above zero, it names a
// known but unsupported format as the refusal reason. The refusal reason is cleared on entry and
// again after a successful build, so a reason survives only a failed call.
#define LOG_TAG "MediaExtractorFactory"
#include <media/stagefright/MediaExtractorFactory.h>

#include <media/stagefright/ExtractorRefusal.h>

#include <log/log.h>

#include "extractor/Sniffers.h"
#include "extractor/UnsupportedFormats.h"

namespace android {

namespace {
// Order matters on ties: the strict > below keeps the earliest entry among equal confidences, so
// an MPEG4 answer beats an equal ADTS answer.
const ExtractorDef kExtractors[] = {
    {"MPEG4", SniffMPEG4, CreateMPEG4Extractor},
    {"WAV", SniffWAV, CreateWAVExtractor},
    {"FLAC", SniffFLAC, CreateFLACExtractor},
    {"AMR", SniffAMR, CreateAMRExtractor},
    {"Ogg", SniffOgg, CreateOggExtractor},
    {"MP3", SniffMP3, CreateMP3Extractor},
    {"Matroska", SniffMatroska, CreateMatroskaExtractor},
    {"AIFF", SniffAIFF, CreateAIFFExtractor},
    {"ADTS", SniffADTS, CreateADTSExtractor},
};
}  // namespace

sp<IMediaExtractor> MediaExtractorFactory::Create(const sp<DataSource>& source, const char* /*mime*/) {
    clearRefusalReason();
    if (source == nullptr || source->initCheck() != OK) return nullptr;
    const ExtractorDef* best = nullptr;
    float bestConfidence = 0.0f;
    for (const ExtractorDef& def : kExtractors) {
        const float confidence = def.sniff(source);
        if (confidence > bestConfidence) {
            bestConfidence = confidence;
            best = &def;
        }
    }
    if (best == nullptr) {
        const char* format = NameUnsupportedFormat(source);
        // A reason that is already set during this call is kept; only an empty one is filled in.
        if (format != nullptr && peekRefusalReason().empty()) setRefusalReason("%s is not supported", format);
        ALOGW("no extractor recognises the data%s%s", format ? ": " : "", format ? format : "");
        return nullptr;
    }
    ALOGV("sniffed %s (confidence %.2f)", best->name, bestConfidence);
    sp<IMediaExtractor> extractor = best->create(source);
    if (extractor == nullptr) {
        ALOGW("%s extractor could not parse the data", best->name);
    } else {
        // A reason set while sniffing must not outlive a call that did produce an extractor.
        clearRefusalReason();
    }
    return extractor;
}

}  // namespace android
