#ifndef ENGINE_MIX_ENGINE_H
#define ENGINE_MIX_ENGINE_H

#include <cstdint>
#include <deque>
#include <vector>

#include "MixPrefetch.h"
#include "QNMediaAudioConverter.h"
#include "QNMediaAudioEffect.h"

namespace mediaeditor::engine {

struct MixSettings {
    int mainGain = 0, bgmGain = 0, mixer = 4;
    int offsetMs = 0;
};

// Background audio converted to the main layout, handed out in the order it
// was read; the start offset is applied here, to the frame of the main rate.
class Background {
public:
    Background(PrefetchedPcm& bgm, const PcmLayout& main, int offsetMs, const std::string& path);
    ~Background();
    // Of the next `frames` main frames, how many pass before the background
    // starts; they are used up.
    int64_t lead(int64_t frames);
    // Up to `bytes` bytes of converted background; fewer at its end.
    std::vector<uint8_t> take(size_t bytes);
    // Whether any background audio was handed out.
    bool heard() const { return mHeard; }
    // Whether the main audio ended before the background was due.
    bool due() const { return mLeadFrames > 0; }

private:
    void append(const uint8_t* data, int size);
    void ensureOutput(int inputBytes);
    void convert(const uint8_t* data, int size);
    void refill();

    PrefetchedPcm& mBgm;
    const std::string mPath;
    const size_t mFrameBytes;
    size_t mInFrameBytes = 0;
    int64_t mLeadFrames = 0;
    int64_t mSkipBytes = 0;
    int mPieceBytes = 0;  // input handed to the converter at once
    bool mHeard = false;
    android::sp<android::qnmediaeditor::QNMediaAudioConverter> mConverter;
    unsigned char* mOut = nullptr;
    int mOutCapacityFor = 0;
    std::deque<uint8_t> mPending;
    bool mDone = false;
};

// The main audio with the background mixed in, chunk by chunk, in the main
// audio's layout and with its times.
class MixEngine {
public:
    MixEngine(PrefetchedPcm& main, PrefetchedPcm& bgm, const MixSettings& settings, const std::string& bgmPath);
    // The next mixed chunk; false at the end of the main audio.
    bool next(PcmChunk* chunk);
    const PcmLayout& layout() const { return mMain.layout(); }
    // Fails when the main audio or the background held no audio at all.
    void checkHeardBoth(const std::string& mainPath, const std::string& bgmPath) const;

private:
    void mixPart(uint8_t* data, size_t bytes);

    PrefetchedPcm& mMain;
    Background mBackground;
    android::sp<android::qnmediaeditor::QNMediaAudioEffect> mEffect;
    bool mMainHeard = false;
};

}  // namespace mediaeditor::engine

#endif
