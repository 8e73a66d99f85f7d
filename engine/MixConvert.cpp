/*
 * Wraps one QNMediaAudioConverter as a PcmStage. process converts a chunk in pieces of at most
 * mPieceBytes of input, collects the output and swaps it into the chunk. drain, which runs only
 * once, empties what the converter still holds. The output buffer is grown only when a larger
 * input size is asked for, and it is freed on destruction.
 */
#include "MixConvert.h"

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

PcmConversion::PcmConversion(const PcmLayout& from, const PcmLayout& to, const std::string& path)
    : mTo(to), mPath(path) {
    mConverter = new QNMediaAudioConverter();
    if (!mConverter->init(from.rate, from.channels, from.bits, to.rate, to.channels, to.bits)) {
        inputError(path + ": the background cannot be converted");
    }
    mInFrameBytes = static_cast<size_t>(from.frameBytes());
    // Gives the input frames whose output is about kPieceOutFrames, capped there: 44100 to 48000
    // Hz gives 60211 input frames, while 48000 to 8000 would give 393216 and is held at 65536.
    const int64_t pieceFrames = std::max<int64_t>(1, kPieceOutFrames * from.rate / to.rate);
    mPieceBytes = static_cast<int>(std::min<int64_t>(pieceFrames, kPieceOutFrames) * from.frameBytes());
}

PcmConversion::~PcmConversion() {
    if (mOut != nullptr) mConverter->freeBuff(mOut);
}

void PcmConversion::ensureOutput(int inputBytes) {
    // mOutCapacityFor is the input size the buffer was last allocated for; every caller passes
    // mPieceBytes, so the buffer grows once.
    if (inputBytes <= mOutCapacityFor) return;
    unsigned char* grown = mConverter->allocateBuff(mOut, inputBytes, 1.0f);
    if (grown == nullptr) inputError(mPath + ": out of memory");
    mOut = grown;
    mOutCapacityFor = inputBytes;
}

void PcmConversion::convert(const uint8_t* data, int size, std::vector<uint8_t>* out) {
    ensureOutput(mPieceBytes);
    const int made = mConverter->process(const_cast<uint8_t*>(data), mOut, size);
    if (made < 0) inputError(mPath + ": background conversion failed");
    out->insert(out->end(), mOut, mOut + made);
}

void PcmConversion::process(PcmChunk* chunk) {
    mConverted.clear();
    // A trailing partial frame is dropped.
    const size_t size = chunk->bytes.size() / mInFrameBytes * mInFrameBytes;
    for (size_t at = 0; at < size; at += static_cast<size_t>(mPieceBytes)) {
        convert(chunk->bytes.data() + at, static_cast<int>(std::min(size - at, static_cast<size_t>(mPieceBytes))),
                &mConverted);
    }
    // The input's storage serves the next conversion.
    chunk->bytes.swap(mConverted);
}

bool PcmConversion::drain(PcmChunk* chunk) {
    if (mDrained) return false;
    mDrained = true;
    // What the resampler holds at the end of the background.
    ensureOutput(mPieceBytes);
    chunk->bytes.clear();
    // Bounded at 65536 calls; a call that produces nothing ends the loop.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        const int made = mConverter->process(nullptr, mOut, 0);
        if (made <= 0) break;
        chunk->bytes.insert(chunk->bytes.end(), mOut, mOut + made);
    }
    return !chunk->bytes.empty();
}

}  // namespace mediaeditor::engine
