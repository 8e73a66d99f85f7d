#include "FlacJoin.h"

#include <cstring>

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

// Block size from the frame header's code (FLAC format, FRAME_HEADER); codes
// 6 and 7 keep it after the coded number, at `trailer`.
uint32_t blockSizeOf(const uint8_t* p, size_t size, size_t trailer) {
    const uint32_t code = p[2] >> 4;
    if (code == 1) return 192;
    if (code >= 2 && code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    if (code == 6 && trailer < size) return p[trailer] + 1u;
    if (code == 7 && trailer + 1 < size) return (uint32_t(p[trailer]) << 8 | p[trailer + 1]) + 1u;
    return 0;
}

}  // namespace

bool readFlacFacts(const sp<AMessage>& format, FlacStreamFacts* facts) {
    sp<ABuffer> csd;
    if (!format->findBuffer("csd-0", &csd) || csd == nullptr || csd->size() < 8 + 18) return false;
    const uint8_t* s = csd->data() + 8;
    facts->minBlock = uint32_t(s[0]) << 8 | s[1];
    facts->maxBlock = uint32_t(s[2]) << 8 | s[3];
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
        if (f.minBlock != block || f.maxBlock != block || block == 0) return 0;
        // A short last block inside the joined stream would shift every
        // later frame's first sample.
        if (i + 1 < inputs.size() && (f.totalSamples == 0 || f.totalSamples % block != 0)) return 0;
    }
    return block;
}

sp<ABuffer> FlacJoiner::renumber(const sp<ABuffer>& frame) {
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
    const bool variable = mFixedBlock == 0;
    uint8_t code[8];
    uint32_t codeSize = 0;
    if (!mCodes->makeUTF8UCS2(variable ? mSamples : mFrames, code, &codeSize, variable)) return nullptr;

    const size_t bodyStart = info.crc8Pos + 1;
    const size_t bodySize = in->size() - 2 - bodyStart;
    sp<ABuffer> out = new ABuffer(4 + codeSize + info.extraSize + 1 + bodySize + 2);
    uint8_t* d = out->data();
    memcpy(d, p, 4);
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
    ++mFrames;
    mSamples += block;
    return out;
}

void FlacJoiner::addDecoded(const uint8_t* pcm, size_t size, uint32_t decodedBits) {
    // STREAMINFO's MD5 is of the samples in ceil(bits / 8) little-endian bytes.
    const uint32_t inBytes = decodedBits / 8, outBytes = (mBits + 7) / 8;
    if (inBytes == 0 || mBits == 0 || mBits > decodedBits) return;
    const uint32_t shift = decodedBits - mBits;
    const size_t count = size / inBytes;
    mScratch.resize(count * outBytes);
    for (size_t i = 0; i < count; ++i) {
        uint32_t raw = 0;
        for (uint32_t b = 0; b < inBytes; ++b) raw |= uint32_t(pcm[i * inBytes + b]) << (8 * b);
        // Sign-extend from the decoded width, then drop the scaling.
        const int32_t value = static_cast<int32_t>(raw << (32 - decodedBits)) >> (32 - decodedBits + shift);
        for (uint32_t b = 0; b < outBytes; ++b) mScratch[i * outBytes + b] = uint8_t(uint32_t(value) >> (8 * b));
    }
    mMd5.update(mScratch.data(), mScratch.size());
}

}  // namespace mediaeditor::engine
