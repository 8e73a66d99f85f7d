#ifndef ENGINE_MIX_ENGINE_H
#define ENGINE_MIX_ENGINE_H

#include <cstdint>
#include <vector>

#include "MixPrefetch.h"
#include "QNMediaAudioEffect.h"

namespace mediaeditor::engine {

struct MixSettings {
    int mainGain = 0, bgmGain = 0, mixer = 4;
    int offsetMs = 0;
};

// Background audio, already in the main layout (see PcmConversion), handed
// out in the order it was read; the start offset is applied here, to the
// frame of the main rate.
class Background {
public:
    Background(PrefetchedPcm& bgm, const PcmLayout& main, int offsetMs, const std::string& path);
    // Of the next `frames` main frames, how many pass before the background
    // starts; they are used up.
    int64_t lead(int64_t frames);
    // Up to `bytes` bytes of background, fewer at its end: how many, at
    // *data, which stays valid until the next call.
    size_t take(size_t bytes, uint8_t** data);
    // Whether any background audio was handed out.
    bool heard() const { return mHeard; }
    // Whether the main audio ended before the background was due.
    bool due() const { return mLeadFrames > 0; }

private:
    void refill();

    PrefetchedPcm& mBgm;
    const size_t mFrameBytes;
    int64_t mLeadFrames = 0;
    int64_t mSkipBytes = 0;
    bool mHeard = false;
    std::vector<uint8_t> mPending;
    size_t mPendingStart = 0;  // bytes of mPending already handed out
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
