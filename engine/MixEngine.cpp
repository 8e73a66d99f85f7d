/*
 * Mixes the background into the main audio chunk by chunk. Background turns the offset into
 * leading main frames when positive, or skipped background bytes when negative, and serves its PCM
 * in whole frames. MixEngine passes each main chunk through the effect chain and writes the
 * background to the mixer's auxiliary input only once the background has started.
 */
#include "MixEngine.h"

#include <algorithm>

#include "JobError.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

Background::Background(PrefetchedPcm& bgm, const PcmLayout& main, int offsetMs, const std::string& path)
    : mBgm(bgm), mFrameBytes(main.frameBytes()) {
    const PcmLayout& got = bgm.layout();
    if (got.rate != main.rate || got.channels != main.channels || got.bits != main.bits) {
        inputError(path + ": the background was not converted to the main audio's layout");
    }
    // Both in frames of the main rate: the background is converted to it first.
    const int64_t frames = int64_t{offsetMs} * main.rate / 1000;
    if (frames > 0) mLeadFrames = frames;
    if (frames < 0) mSkipBytes = -frames * static_cast<int64_t>(mFrameBytes);
}

int64_t Background::lead(int64_t frames) {
    const int64_t n = std::min(mLeadFrames, frames);
    mLeadFrames -= n;
    return n;
}

size_t Background::take(size_t bytes, uint8_t** data) {
    while (mPending.size() - mPendingStart < bytes && !mDone) refill();
    // Rounded down to whole frames, so the end of the background returns fewer bytes, possibly 0.
    const size_t n = std::min(bytes, mPending.size() - mPendingStart) / mFrameBytes * mFrameBytes;
    *data = mPending.data() + mPendingStart;
    mPendingStart += n;
    if (n > 0) mHeard = true;
    return n;
}

void Background::refill() {
    PcmChunk chunk;
    if (!mBgm.next(&chunk)) {
        mDone = true;
        return;
    }
    // The skip is taken from the front of each chunk until it is used up, across several chunks if
    // needed.
    const int64_t skip = std::min<int64_t>(mSkipBytes, chunk.bytes.size());
    mSkipBytes -= skip;
    // What was handed out goes first, so the buffer holds about one chunk.
    mPending.erase(mPending.begin(), mPending.begin() + mPendingStart);
    mPendingStart = 0;
    // With nothing to keep and nothing to skip, the chunk's storage is taken over instead of
    // copied.
    if (mPending.empty() && skip == 0) {
        mPending.swap(chunk.bytes);
    } else {
        mPending.insert(mPending.end(), chunk.bytes.begin() + skip, chunk.bytes.end());
    }
}

MixEngine::MixEngine(PrefetchedPcm& main, PrefetchedPcm& bgm, const MixSettings& s, const std::string& bgmPath)
    : mMain(main), mBackground(bgm, main.layout(), s.offsetMs, bgmPath), mEffect(new QNMediaAudioEffect()) {
    const PcmLayout& l = main.layout();
    // The main and auxiliary inputs share the main layout, since the background was converted to
    // it.
    mEffect->setParamAudioInfo(l.bits, l.rate, l.channels);
    mEffect->setParamAuxInfo(l.bits, l.rate, l.channels);
    mEffect->setParamChainType(s.mainGain, s.bgmGain, 0, s.mixer);
}

bool MixEngine::next(PcmChunk* chunk) {
    if (!mMain.next(chunk)) return false;
    const size_t frameBytes = static_cast<size_t>(layout().frameBytes());
    // A trailing partial frame of the main chunk is dropped.
    const size_t bytes = chunk->bytes.size() / frameBytes * frameBytes;
    chunk->bytes.resize(bytes);
    if (bytes > 0) mMainHeard = true;
    // The mixer lays the background from the start of what it is given: a
    // start inside this chunk splits it there.
    const size_t lead = static_cast<size_t>(mBackground.lead(static_cast<int64_t>(bytes / frameBytes))) * frameBytes;
    // With 1024 frames and 300 still to lead, the first 300 go through the chain before any
    // background is written. Then up to 724 frames of background are written, and the other 724
    // main frames follow.
    mixPart(chunk->bytes.data(), lead);
    uint8_t* aux = nullptr;
    const size_t auxBytes = mBackground.take(bytes - lead, &aux);
    if (auxBytes > 0 && mEffect->writeAux(aux, static_cast<int>(auxBytes)) < 0) {
        inputError("the mixer could not take the background audio");
    }
    mixPart(chunk->bytes.data() + lead, bytes - lead);
    return true;
}

void MixEngine::mixPart(uint8_t* data, size_t bytes) {
    if (bytes == 0) return;
    const int mixed = mEffect->processEffectChain(data, data, static_cast<int>(bytes));
    if (mixed != static_cast<int>(bytes)) inputError("the mixer failed");
}

void MixEngine::checkHeardBoth(const std::string& mainPath, const std::string& bgmPath) const {
    if (!mMainHeard) inputError(mainPath + ": no audio could be read");
    if (mBackground.due()) inputError(bgmPath + ": the main recording ends before the background starts");
    if (!mBackground.heard()) inputError(bgmPath + ": no audio could be read");
}

}  // namespace mediaeditor::engine
