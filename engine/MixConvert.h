#ifndef ENGINE_MIX_CONVERT_H
#define ENGINE_MIX_CONVERT_H

#include <memory>
#include <string>
#include <vector>

#include "MixPrefetch.h"
#include "QNMediaAudioConverter.h"

namespace mediaeditor::engine {

// Converts the background to the main audio's rate, channels and sample
// size, on the background's reading thread. One converter for the whole
// stream, loops included, so a loop point is not a restart of the filter.
class PcmConversion : public PcmStage {
public:
    // Fails (an input error naming `path`) when the layouts cannot be converted.
    PcmConversion(const PcmLayout& from, const PcmLayout& to, const std::string& path);
    ~PcmConversion() override;

    const PcmLayout& layout() const override { return mTo; }
    void process(PcmChunk* chunk) override;
    bool drain(PcmChunk* chunk) override;

private:
    void ensureOutput(int inputBytes);
    void convert(const uint8_t* data, int size, std::vector<uint8_t>* out);

    const PcmLayout mTo;
    const std::string mPath;
    size_t mInFrameBytes = 0;
    int mPieceBytes = 0;  // input handed to the converter at once
    android::sp<android::qnmediaeditor::QNMediaAudioConverter> mConverter;
    unsigned char* mOut = nullptr;
    int mOutCapacityFor = 0;
    std::vector<uint8_t> mConverted;
    bool mDrained = false;
};

}  // namespace mediaeditor::engine

#endif
