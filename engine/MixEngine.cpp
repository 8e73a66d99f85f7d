#include "MixEngine.h"

#include <algorithm>

#include "JobError.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Converter output per call, in frames: bounds its buffer whatever the ratio
// of the rates.
constexpr int64_t kPieceOutFrames = 65536;

}  // namespace

Background::Background(PrefetchedPcm& bgm, const PcmLayout& main, int offsetMs, const std::string& path)
    : mBgm(bgm), mPath(path), mFrameBytes(main.frameBytes()) {
    const PcmLayout& from = bgm.layout();
    mConverter = new QNMediaAudioConverter();
    if (!mConverter->init(from.rate, from.channels, from.bits, main.rate, main.channels, main.bits)) {
        inputError(path + ": the background cannot be converted");
    }
    mInFrameBytes = static_cast<size_t>(from.frameBytes());
    const int64_t pieceFrames = std::max<int64_t>(1, kPieceOutFrames * from.rate / main.rate);
    mPieceBytes = static_cast<int>(std::min<int64_t>(pieceFrames, kPieceOutFrames) * from.frameBytes());
    // Both in frames of the main rate: the background is converted to it first.
    const int64_t frames = int64_t{offsetMs} * main.rate / 1000;
    if (frames > 0) mLeadFrames = frames;
    if (frames < 0) mSkipBytes = -frames * static_cast<int64_t>(mFrameBytes);
}

Background::~Background() {
    if (mOut != nullptr) mConverter->freeBuff(mOut);
}

int64_t Background::lead(int64_t frames) {
    const int64_t n = std::min(mLeadFrames, frames);
    mLeadFrames -= n;
    return n;
}

std::vector<uint8_t> Background::take(size_t bytes) {
    while (mPending.size() < bytes && !mDone) refill();
    const size_t n = std::min(bytes, mPending.size()) / mFrameBytes * mFrameBytes;
    std::vector<uint8_t> chunk(mPending.begin(), mPending.begin() + n);
    mPending.erase(mPending.begin(), mPending.begin() + n);
    if (n > 0) mHeard = true;
    return chunk;
}

void Background::append(const uint8_t* data, int size) {
    if (size <= 0) return;
    const int64_t skip = std::min<int64_t>(mSkipBytes, size);
    mSkipBytes -= skip;
    mPending.insert(mPending.end(), data + skip, data + size);
}

void Background::ensureOutput(int inputBytes) {
    if (inputBytes <= mOutCapacityFor) return;
    unsigned char* grown = mConverter->allocateBuff(mOut, inputBytes, 1.0f);
    if (grown == nullptr) inputError(mPath + ": out of memory");
    mOut = grown;
    mOutCapacityFor = inputBytes;
}

void Background::convert(const uint8_t* data, int size) {
    ensureOutput(mPieceBytes);
    const int made = mConverter->process(const_cast<uint8_t*>(data), mOut, size);
    if (made < 0) inputError(mPath + ": background conversion failed");
    append(mOut, made);
}

void Background::refill() {
    PcmChunk chunk;
    if (!mBgm.next(&chunk)) {
        // End of the background: drain what the resampler holds.
        ensureOutput(mPieceBytes);
        for (int guard = 0; guard < 1 << 16; ++guard) {
            const int made = mConverter->process(nullptr, mOut, 0);
            if (made <= 0) break;
            append(mOut, made);
        }
        mDone = true;
        return;
    }
    const size_t size = chunk.bytes.size() / mInFrameBytes * mInFrameBytes;
    for (size_t at = 0; at < size; at += static_cast<size_t>(mPieceBytes)) {
        convert(chunk.bytes.data() + at, static_cast<int>(std::min(size - at, static_cast<size_t>(mPieceBytes))));
    }
}

MixEngine::MixEngine(PrefetchedPcm& main, PrefetchedPcm& bgm, const MixSettings& s, const std::string& bgmPath)
    : mMain(main), mBackground(bgm, main.layout(), s.offsetMs, bgmPath), mEffect(new QNMediaAudioEffect()) {
    const PcmLayout& l = main.layout();
    mEffect->setParamAudioInfo(l.bits, l.rate, l.channels);
    mEffect->setParamAuxInfo(l.bits, l.rate, l.channels);
    mEffect->setParamChainType(s.mainGain, s.bgmGain, 0, s.mixer);
}

bool MixEngine::next(PcmChunk* chunk) {
    if (!mMain.next(chunk)) return false;
    const size_t frameBytes = static_cast<size_t>(layout().frameBytes());
    const size_t bytes = chunk->bytes.size() / frameBytes * frameBytes;
    chunk->bytes.resize(bytes);
    if (bytes > 0) mMainHeard = true;
    // The mixer lays the background from the start of what it is given: a
    // start inside this chunk splits it there.
    const size_t lead = static_cast<size_t>(mBackground.lead(static_cast<int64_t>(bytes / frameBytes))) * frameBytes;
    mixPart(chunk->bytes.data(), lead);
    std::vector<uint8_t> aux = mBackground.take(bytes - lead);
    if (!aux.empty() && mEffect->writeAux(aux.data(), static_cast<int>(aux.size())) < 0) {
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
