// Keeps the per-sample bookkeeping of one track while its media is written, and writes the stss,
// stsz, stsc and stco or co64 boxes from it. addSample records each sample's size, sync flag,
// chunk and a varint time pair; times() decodes that log back into absolute times. After
// packFrames gives a nonzero frame size, clipFrames trims each incoming group of PCM frames to its
// show window. Each entry then counts as that many frames in the chunk and size tables.
// setShowWindow records runs of samples that share a window, but only for unpacked tracks.
#define LOG_TAG "Mp4TrackTables"
#include "mpeg4/Mp4TrackTables.h"

#include <log/log.h>

#include <algorithm>

#include <media/stagefright/MetaData.h>

#include "mpeg4/Mp4BoxWriter.h"

namespace android {

uint32_t Mp4PcmFrameBytes(const MetaData& format) {
    int32_t encoding = 0, bits = 0, channels = 0;
    const void* entry = nullptr;
    uint32_t type = 0;
    size_t size = 0;
    // The stored sample entry says how its samples are laid out; its track's
    // format names that layout.
    if (!format.findData(kKeySampleEntry, &type, &entry, &size) || !format.findInt32(kKeyPcmEncoding, &encoding) ||
        !format.findInt32(kKeyBitsPerSample, &bits) || !format.findInt32(kKeyChannelCount, &channels) || bits <= 0 ||
        bits % 8 != 0 || bits > 64 || channels <= 0 || channels > 64) {
        // Zero when a key is missing, the bits are not whole bytes up to 64, or channels fall
        // outside 1..64; zero means the track is not packed.
        return 0;
    }
    // For example, 16 bits and 2 channels give 4 bytes a frame.
    return static_cast<uint32_t>(bits / 8 * channels);
}

bool Mp4TrackTables::clipFrames(uint32_t rate, bool windowed, int64_t fromUs, int64_t untilUs, const uint8_t** data,
                                size_t* size, int64_t* dtsUs, int64_t* ptsUs) {
    // A window comes with the first group shown in it only.
    if (windowed) {
        // The window is kept, so later groups passed with windowed false are clipped against the
        // last one given.
        mClipping = true;
        mClipFromUs = fromUs;
        mClipUntilUs = untilUs;
    }
    // Counted from the group's first frame, whatever grid it lies on: an edge
    // of the window is the source's time rounded to its frames, and so
    // falls on the frame that time rounds to there.
    if (*size % mFrameBytes != 0) {
        // A source whose samples are not whole frames: stored as it comes.
        if (mSizes.empty()) {
            // mFrameBytes must be nonzero on entry because it is divided by. Setting it to 0
            // switches the track to one sample per entry from here on.
            ALOGW("samples of %zu bytes are not frames of %u; stored as they come", *size, mFrameBytes);
            mFrameBytes = 0;
            return true;
        }
        // Integer division below drops the remainder.
        ALOGW("a partial frame of %zu bytes is left out", *size % mFrameBytes);
    }
    const int64_t frames = static_cast<int64_t>(*size / mFrameBytes);
    // At rate 48000, a group at pts 1000000 with the window from 1010000 gives 10000 us, so 480
    // ticks and 480 frames skipped, clamped to the group.
    const int64_t skip = mClipping ? std::clamp<int64_t>(Mp4UsToTicks(mClipFromUs - *ptsUs, rate), 0, frames) : 0;
    const int64_t end = !mClipping || mClipUntilUs < 0
                            ? frames
                            : std::clamp<int64_t>(Mp4UsToTicks(mClipUntilUs - *ptsUs, rate), 0, frames);
    // The window excludes the whole group, so nothing is stored.
    if (end <= skip) return false;
    *data += skip * mFrameBytes;
    *size = static_cast<size_t>(end - skip) * mFrameBytes;
    // The times move by the skipped frames: 480 at 48000 is 10000 us.
    const int64_t shiftUs = Mp4TicksToUs(skip, rate);
    *dtsUs += shiftUs;
    *ptsUs += shiftUs;
    return true;
}

std::vector<uint32_t> Mp4TrackTables::entryFrames() const {
    std::vector<uint32_t> frames;
    if (mFrameBytes == 0) return frames;
    frames.reserve(mSizes.size());
    for (uint32_t s : mSizes) frames.push_back(s / mFrameBytes);
    return frames;
}

void Mp4TrackTables::putVarint(std::vector<uint8_t>* out, int64_t value) {
    // Zig-zag keeps small magnitudes small (0→0, -1→1, 1→2), then 7 bits a byte, low first, with
    // the high bit on every byte except the last. For example, 300 gives zz 600, written as 0xD8
    // 0x04.
    uint64_t zz = (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
    while (zz >= 0x80) {
        out->push_back(static_cast<uint8_t>(zz | 0x80));
        zz >>= 7;
    }
    out->push_back(static_cast<uint8_t>(zz));
}

void Mp4TrackTables::addSample(uint64_t offset, uint32_t size, int64_t dtsUs, int64_t ptsUs,
                               bool sync, bool continuesChunk) {
    // The first delta is taken from 0, so the log opens with the absolute dts.
    const int64_t previous = mSizes.empty() ? 0 : mLastDtsUs;
    // Subtracting as uint64 wraps instead of overflowing signed.
    putVarint(&mTimeLog, static_cast<int64_t>(static_cast<uint64_t>(dtsUs) - static_cast<uint64_t>(previous)));
    putVarint(&mTimeLog, static_cast<int64_t>(static_cast<uint64_t>(ptsUs) - static_cast<uint64_t>(dtsUs)));
    mLastDtsUs = dtsUs;
    mSizes.push_back(size);
    // Pushed after the size, so the number is 1-based.
    if (sync) mSyncSamples.push_back(static_cast<uint32_t>(mSizes.size()));
    if (!continuesChunk || mChunkOffsets.empty()) {
        mChunkOffsets.push_back(offset);
        mChunkSamples.push_back(0);
    }
    // A packed entry adds its frames: 4096 bytes of 4-byte frames add 1024 samples to the chunk.
    mChunkSamples.back() += mFrameBytes != 0 ? size / mFrameBytes : 1;
    mTotalBytes += size;
}

void Mp4TrackTables::setShowWindow(int64_t fromUs, int64_t untilUs) {
    // Groups of frames are stored clipped to their windows (clipFrames).
    if (mFrameBytes != 0) return;
    if (!mRuns.empty() && mRuns.back().fromUs == fromUs && mRuns.back().untilUs == untilUs) return;
    // Samples before the first window are shown from the start.
    if (mRuns.empty() && !mSizes.empty()) mRuns.push_back({0, 0, -1});
    // A run that received no samples is replaced instead of being left empty.
    if (!mRuns.empty() && mRuns.back().first == mSizes.size()) mRuns.pop_back();
    mRuns.push_back({mSizes.size(), fromUs, untilUs});
}

void Mp4TrackTables::times(std::vector<int64_t>* dtsUs, std::vector<int64_t>* ptsUs) const {
    dtsUs->clear();
    ptsUs->clear();
    dtsUs->reserve(mSizes.size());
    ptsUs->reserve(mSizes.size());
    size_t pos = 0;
    auto next = [&]() {
        uint64_t zz = 0;
        // The inverse of putVarint; it stops at the end of the log or after 64 bits.
        for (int shift = 0; pos < mTimeLog.size() && shift < 64; shift += 7) {
            const uint8_t b = mTimeLog[pos++];
            zz |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) break;
        }
        // ~(zz & 1) + 1 is 0 or all ones, so the xor undoes the zig-zag.
        return static_cast<int64_t>((zz >> 1) ^ (~(zz & 1) + 1));
    };
    uint64_t dts = 0;
    for (size_t i = 0; i < mSizes.size(); ++i) {
        dts += static_cast<uint64_t>(next());
        dtsUs->push_back(static_cast<int64_t>(dts));
        ptsUs->push_back(static_cast<int64_t>(dts + static_cast<uint64_t>(next())));
    }
}

void Mp4TrackTables::writeSyncSamples(Mp4BoxWriter& w) const {
    // Every frame of uncompressed audio starts decoding.
    if (mSyncSamples.size() == mSizes.size() || mFrameBytes != 0) return;
    w.beginFullBox("stss", 0, 0);
    w.be32(static_cast<uint32_t>(mSyncSamples.size()));
    for (uint32_t n : mSyncSamples) w.be32(n);
    w.endBox();
}

void Mp4TrackTables::writeSampleSizes(Mp4BoxWriter& w) const {
    // Packed: one frame size and a count of total bytes over frame bytes.
    if (mFrameBytes != 0) {
        w.beginFullBox("stsz", 0, 0);
        w.be32(mFrameBytes);
        w.be32(static_cast<uint32_t>(mTotalBytes / mFrameBytes));
        w.endBox();
        return;
    }
    // Uniform only when there are samples and all are equal; an empty track writes size 0 and
    // count 0.
    bool uniform = !mSizes.empty();
    for (uint32_t s : mSizes) uniform = uniform && s == mSizes[0];
    w.beginFullBox("stsz", 0, 0);
    w.be32(uniform ? mSizes[0] : 0);
    w.be32(static_cast<uint32_t>(mSizes.size()));
    if (!uniform) {
        for (uint32_t s : mSizes) w.be32(s);
    }
    w.endBox();
}

void Mp4TrackTables::writeChunks(Mp4BoxWriter& w) const {
    // stsc holds one entry per run of chunks with the same sample count.
    w.beginFullBox("stsc", 0, 0);
    std::vector<uint32_t> firstChunks;
    for (size_t i = 0; i < mChunkSamples.size(); ++i) {
        // Chunk counts [3,3,2,2,3] give entries for chunks 1, 3 and 5 with 3, 2 and 3 samples.
        if (i == 0 || mChunkSamples[i] != mChunkSamples[i - 1]) firstChunks.push_back(static_cast<uint32_t>(i));
    }
    w.be32(static_cast<uint32_t>(firstChunks.size()));
    for (uint32_t i : firstChunks) {
        w.be32(i + 1);
        w.be32(mChunkSamples[i]);
        w.be32(1);  // sample description index
    }
    w.endBox();

    bool wide = false;
    // A single offset above 32 bits switches every offset to 64-bit co64.
    for (uint64_t o : mChunkOffsets) wide = wide || o > UINT32_MAX;
    w.beginFullBox(wide ? "co64" : "stco", 0, 0);
    w.be32(static_cast<uint32_t>(mChunkOffsets.size()));
    for (uint64_t o : mChunkOffsets) {
        if (wide) {
            w.be64(o);
        } else {
            w.be32(static_cast<uint32_t>(o));
        }
    }
    w.endBox();
}

}  // namespace android
