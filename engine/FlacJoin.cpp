/*
 * Rewrites FLAC frames from several inputs so that together they form one valid stream.
 * readFlacFacts reads each input's STREAMINFO, and joinedFixedBlock chooses between numbering
 * frames by frame index or by first sample. FlacJoiner must get startInput for each input before
 * that input's frames. renumber then decodes each frame to check its block size, adds the samples
 * to the MD5, and rebuilds the frame header with the new number, a new CRC-8 and a new CRC-16.
 */
#include "FlacJoin.h"

#include <cstring>

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Block size from the frame header's code (FLAC format, FRAME_HEADER); codes
// 6 and 7 keep it after the coded number, at `trailer`.
uint32_t blockSizeOf(const uint8_t* p, size_t size, size_t trailer) {
    // The block size code is the high nibble of the header's third byte.
    const uint32_t code = p[2] >> 4;
    if (code == 1) return 192;
    // Example: code 3 gives 576 << 1 = 1152 and code 8 gives 256; codes 0 and anything unreadable
    // give 0, which marks the frame as unusable.
    if (code >= 2 && code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    // Codes 6 and 7 store the size minus one in one or two bytes; if those bytes lie past the
    // frame, the result is 0.
    if (code == 6 && trailer < size) return p[trailer] + 1u;
    if (code == 7 && trailer + 1 < size) return (uint32_t(p[trailer]) << 8 | p[trailer + 1]) + 1u;
    return 0;
}

}  // namespace

bool readFlacFacts(const sp<AMessage>& format, FlacStreamFacts* facts) {
    sp<ABuffer> csd;
    // Needs the 8 bytes before STREAMINFO plus its first 18 bytes.
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr || csd->size() < 8 + 18) return false;
    const uint8_t* s = csd->data() + 8;
    facts->minBlock = uint32_t(s[0]) << 8 | s[1];
    facts->maxBlock = uint32_t(s[2]) << 8 | s[3];
    // The sample size is a 5-bit field stored minus one, and the 36-bit total sample count follows
    // it.
    facts->bits = ((uint32_t(s[12]) & 1) << 4 | s[13] >> 4) + 1;
    facts->totalSamples = (uint64_t(s[13]) & 0x0F) << 32 | uint64_t(s[14]) << 24 | uint64_t(s[15]) << 16 |
                          uint64_t(s[16]) << 8 | s[17];
    return true;
}

uint32_t joinedFixedBlock(const std::vector<FlacStreamFacts>& inputs) {
    if (inputs.empty()) return 0;
    const uint32_t block = inputs[0].maxBlock;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const FlacStreamFacts& f = inputs[i];
        // Any mismatch between minimum and maximum block size, or between inputs, or an unknown
        // block size falls back to variable numbering.
        if (f.minBlock != block || f.maxBlock != block || block == 0) return 0;
        // A short last block inside the joined stream would shift every
        // later frame's first sample.
        if (i + 1 < inputs.size() && (f.totalSamples == 0 || f.totalSamples % block != 0)) return 0;
    }
    return block;
}

bool FlacJoiner::startInput(const sp<AMessage>& format) {
    sp<ABuffer> csd;
    // "fLaC" and the block header come before STREAMINFO's body.
    return format->findBuffer("csd-0", &csd) && csd != nullptr && csd->size() >= 8 &&
           mDecoder.start(csd->data() + 8, csd->size() - 8) == OK;
}

sp<ABuffer> FlacJoiner::renumber(const sp<ABuffer>& frame) {
    // The converter is created on the first frame and reused for every frame after it.
    if (mCodes == nullptr) {
        sp<AMessage> none = new AMessage;
        mCodes = new QNMediaFlacFrameConverter(none);
    }
    sp<ABuffer> in = frame;
    QNMediaFlacFrameConverter::ConvertInfo info{};
    if (!mCodes->getFrameHeaderInfo(in, info)) return nullptr;
    const uint8_t* p = in->data();
    const uint32_t block = blockSizeOf(p, in->size(), info.utf8Pos + info.utf8Size);
    if (block == 0) return nullptr;
    const uint8_t* pcm = nullptr;
    uint32_t decoded = 0;
    // A frame must decode to exactly its declared block; only then are its samples added to the
    // MD5.
    if (mDecoder.decode(p, in->size(), &pcm, &decoded) != OK || decoded != block) return nullptr;
    mMd5.update(pcm, size_t(decoded) * mDecoder.sampleBytes());
    const bool variable = mFixedBlock == 0;
    uint8_t code[8];
    uint32_t codeSize = 0;
    // Variable blocking codes the first sample's number, and fixed blocking codes the frame's
    // index.
    if (!mCodes->makeUTF8UCS2(variable ? mSamples : mFrames, code, &codeSize, variable)) return nullptr;

    // The body runs from just after the old CRC-8 to just before the old 2-byte CRC-16.
    const size_t bodyStart = info.crc8Pos + 1;
    const size_t bodySize = in->size() - 2 - bodyStart;
    // New frame layout: 4 header bytes, the new coded number, the copied block size and rate
    // bytes, CRC-8, the body, then CRC-16.
    sp<ABuffer> out = new ABuffer(4 + codeSize + info.extraSize + 1 + bodySize + 2);
    uint8_t* d = out->data();
    memcpy(d, p, 4);
    // The blocking-strategy bit is set to match the numbering chosen.
    d[1] = static_cast<uint8_t>((d[1] & ~1u) | (variable ? 1 : 0));
    memcpy(d + 4, code, codeSize);
    size_t at = 4 + codeSize;
    memcpy(d + at, p + info.utf8Pos + info.utf8Size, info.extraSize);
    at += info.extraSize;
    d[at] = QNMediaFlacFrameConverter::crc8(d, static_cast<uint32_t>(at));
    ++at;
    memcpy(d + at, p + bodyStart, bodySize);
    at += bodySize;
    const uint16_t crc = QNMediaFlacFrameConverter::crc16Sliced(d, static_cast<uint32_t>(at));
    d[at] = static_cast<uint8_t>(crc >> 8);
    d[at + 1] = static_cast<uint8_t>(crc);
    // The counters advance only for frames that were rewritten, so a rejected frame does not
    // consume a number.
    ++mFrames;
    mSamples += block;
    return out;
}

}  // namespace mediaeditor::engine
