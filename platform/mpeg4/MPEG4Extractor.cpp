// Parses an MP4 file's boxes in the constructor and keeps the result for initCheck. readFile walks
// the top-level boxes. The first moov is read whole into memory, and readMovie turns it into
// tracks, fragment defaults and user data. Each moof's position is recorded, and after the walk
// the fragments are fed in file order to the fragment reader, which exists only when the movie has
// mvex. A sphere-view uuid box goes into the file metadata. finishTracks then completes each track
// and sets the file duration to the longest track's. getTrack wraps a shared track in a new source
// on each call.
#define LOG_TAG "MPEG4Extractor"
#include "mpeg4/MPEG4Extractor.h"

#include <algorithm>

#include <log/log.h>
#include <media/stagefright/ExtractorRefusal.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/Sniffers.h"
#include "mpeg4/MPEG4Box.h"
#include "mpeg4/MPEG4Source.h"
#include "mpeg4/MPEG4UserData.h"

namespace android {

using mpeg4::FourCC;

namespace {

// The index is held in memory while it is parsed; real ones stay far below.
constexpr uint64_t kMaxIndexBytes = 256 * 1024 * 1024;
// Caps the sphere-view payload copied into memory; larger ones are skipped.
constexpr uint64_t kMaxUuidBytes = 16 * 1024 * 1024;
// Files are a handful of boxes at the top, and a fragmented one two more per
// fragment (about two weeks of one-second fragments); a longer run of them
// is not an MP4.
constexpr int kMaxTopLevelBoxes = 4096;
constexpr size_t kMaxFragments = 1u << 20;

// Version 1 has 64-bit creation and modification times, version 0 has 32-bit ones. The
// modification time is skipped and the timescale read after it; the duration is not read.
bool ReadMovieHeader(ByteReader r, uint32_t* timescale, uint64_t* created) {
    uint8_t version;
    uint32_t flags, created32 = 0;
    if (!mpeg4::ReadFullBoxHeader(&r, &version, &flags)) return false;
    if (version == 1 ? !r.be64(created) : !r.be32(&created32)) return false;
    if (version != 1) *created = created32;
    return r.skip(version == 1 ? 8 : 4) && r.be32(timescale);
}

}  // namespace

MPEG4Extractor::MPEG4Extractor(const sp<DataSource>& source) : mDataSource(source) {
    mInitCheck = readFile();
}

status_t MPEG4Extractor::readFile() {
    // A source of unknown or zero size is refused outright.
    if (mDataSource->getSize(&mFileSize) != OK || mFileSize <= 0) {
        ALOGE("the source is empty or has no known size");
        return ERROR_UNSUPPORTED;
    }
    bool haveMovie = false;
    std::vector<std::pair<off64_t, mpeg4::BoxHeader>> fragments;  // each 'moof': where, how long
    off64_t offset = 0;
    // The walk also stops when fewer than 8 bytes remain, too few for any box header.
    for (int boxes = 0; boxes < kMaxTopLevelBoxes && mFileSize - offset >= 8;) {
        mpeg4::BoxHeader box;
        status_t err = mpeg4::ReadTopLevelBoxHeader(mDataSource, offset, mFileSize, &box);
        if (err != OK) {
            // Once a movie is found, an unreadable box ends the walk instead of failing the file.
            if (haveMovie) break;
            ALOGW("unreadable box at %lld", (long long)offset);
            return ERROR_MALFORMED;
        }
        // A box whose stated size runs past the end of the file.
        const bool truncated = box.size > uint64_t(mFileSize - offset);
        // Only the first moov is parsed; a truncated or oversized one fails the file.
        if (box.type == FourCC('m', 'o', 'o', 'v') && !haveMovie) {
            if (truncated || box.payloadSize() > kMaxIndexBytes) {
                ALOGW("movie box of %llu bytes at %lld does not fit", (unsigned long long)box.size, (long long)offset);
                return ERROR_MALFORMED;
            }
            std::vector<uint8_t> moov(box.payloadSize());
            if (!mDataSource->readExactly(offset + box.headerSize, moov.data(), moov.size())) return ERROR_IO;
            if ((err = readMovie(ByteReader(moov.data(), moov.size()))) != OK) return err;
            haveMovie = true;
        } else if (box.type == FourCC('m', 'o', 'o', 'f') && !truncated) {
            if (fragments.size() == kMaxFragments) {
                ALOGW("more than %zu movie fragments", kMaxFragments);
                return ERROR_MALFORMED;
            }
            fragments.emplace_back(offset, box);
        } else if (box.type == FourCC('u', 'u', 'i', 'd') && !truncated && mpeg4::IsSphereViewUuid(box.userType)) {
            // Sphere-view data that is too large or unreadable is skipped without failing.
            readSphereView(offset + box.headerSize, box.payloadSize());
        }
        // Fragments and their media data are not counted as stray boxes.
        if (box.type != FourCC('m', 'o', 'o', 'f') && box.type != FourCC('m', 'd', 'a', 't')) ++boxes;
        // A truncated box gives no reliable place for the next header.
        if (truncated) break;
        offset += static_cast<off64_t>(box.size);
    }
    if (!haveMovie) {
        ALOGW("no movie box");
        return ERROR_MALFORMED;
    }
    status_t err = OK;
    // Recorded moof boxes are read only when the movie declared fragments.
    if (mFragments != nullptr && (err = readFragments(fragments)) != OK) return err;
    return finishTracks();
}

status_t MPEG4Extractor::readFragments(const std::vector<std::pair<off64_t, mpeg4::BoxHeader>>& fragments) {
    // One buffer is resized and reused for every fragment.
    std::vector<uint8_t> moof;
    for (const auto& f : fragments) {
        if (f.second.payloadSize() > kMaxIndexBytes) {
            setRefusalReason("damaged MP4 fragment at byte %lld", (long long)f.first);
            return ERROR_MALFORMED;
        }
        moof.resize(f.second.payloadSize());
        if (!mDataSource->readExactly(f.first + f.second.headerSize, moof.data(), moof.size())) return ERROR_IO;
        const status_t err = mFragments->addFragment(ByteReader(moof.data(), moof.size()), f.first, mTracks);
        // When the file ends inside a fragment's media data, the fragments already added are kept
        // and the rest are dropped.
        if (err == ERROR_END_OF_STREAM) {
            ALOGW("the file ends inside the media data of the fragment at %lld", (long long)f.first);
            break;
        }
        if (err != OK) {
            setRefusalReason("damaged MP4 fragment at byte %lld", (long long)f.first);
            return err;
        }
    }
    return OK;
}

status_t MPEG4Extractor::finishTracks() {
    int64_t durationUs = 0;
    for (const auto& track : mTracks) {
        const status_t err = mpeg4::FinishTrack(mMovieTimescale, uint64_t(mFileSize), track.get());
        if (err != OK) return err;
        int64_t trackUs;
        // The file duration is the longest track duration found, and 0 when no track states one.
        if (track->meta->findInt64(kKeyDuration, &trackUs)) durationUs = std::max(durationUs, trackUs);
        if (track->isAudio) mItems.publishTrackItems(track->meta.get());
    }
    mFileMeta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_CONTAINER_MPEG4);
    mFileMeta->setInt64(kKeyDuration, durationUs);
    return OK;
}

void MPEG4Extractor::readSphereView(off64_t offset, uint64_t size) {
    if (size > kMaxUuidBytes) {
        ALOGW("sphere view data of %llu bytes ignored", (unsigned long long)size);
        return;
    }
    std::vector<uint8_t> data(size);
    if (!mDataSource->readExactly(offset, data.data(), data.size())) return;
    mpeg4::SetSphereView(mFileMeta.get(), data.data(), data.size());
}

status_t MPEG4Extractor::readMovie(const ByteReader& moov) {
    ByteReader box(nullptr, 0);
    uint64_t created = 0;
    // The movie timescale read here is later passed to FinishTrack for every track.
    if (!mpeg4::FindChild(moov, FourCC('m', 'v', 'h', 'd'), &box) || !ReadMovieHeader(box, &mMovieTimescale, &created)) {
        ALOGW("no usable movie header");
        return ERROR_MALFORMED;
    }
    // Zero is taken as unset, and values above INT64_MAX are not stored.
    if (created > 0 && created <= uint64_t(INT64_MAX)) mFileMeta->setInt64(kKeyCreationTime, int64_t(created));
    mpeg4::BoxIterator it(moov);
    while (it.next()) {
        if (it.header().type != FourCC('t', 'r', 'a', 'k')) continue;
        auto track = std::make_shared<mpeg4::Track>();
        const status_t err = mpeg4::ParseTrack(it.payload(), track.get());
        // Tracks of an unsupported kind are skipped; any other parse error fails the whole file.
        if (err == ERROR_UNSUPPORTED) continue;
        if (err != OK) return err;
        mTracks.push_back(track);
    }
    // Box damage found while iterating fails the file even after tracks were read.
    if (it.malformed()) return ERROR_MALFORMED;
    if (mTracks.empty()) {
        ALOGW("no track this extractor can hand out");
        return ERROR_UNSUPPORTED;
    }
    // Samples that follow in movie fragments.
    if (mpeg4::FindChild(moov, FourCC('m', 'v', 'e', 'x'), &box)) {
        std::vector<mpeg4::TrackExtends> defaults;
        if (!mpeg4::ReadMovieExtends(box, &defaults)) {
            ALOGW("unusable fragment defaults");
            return ERROR_MALFORMED;
        }
        // The reader is created only here, and readFile relies on its presence to decide whether
        // to read fragments.
        mFragments.reset(new mpeg4::FragmentReader(std::move(defaults), uint64_t(mFileSize)));
    }
    if (mpeg4::FindChild(moov, FourCC('u', 'd', 't', 'a'), &box)) {
        mpeg4::ParseUserData(box, mFileMeta.get(), &mItems);
    }
    return OK;
}

size_t MPEG4Extractor::countTracks() { return mTracks.size(); }

// Each call makes a new source over the same shared track.
sp<IMediaSource> MPEG4Extractor::getTrack(size_t index) {
    if (index >= mTracks.size()) return nullptr;
    return new MPEG4Source(mDataSource, mTracks[index], mFileSize);
}

sp<MetaData> MPEG4Extractor::getTrackMetaData(size_t index, uint32_t) {
    if (index >= mTracks.size()) return nullptr;
    return mTracks[index]->meta;
}

sp<MetaData> MPEG4Extractor::getMetaData() { return mFileMeta; }

// An ftyp box with a sane size gives 0.5. Size 0 means the box runs to the end of the file, and
// size 1 means a 64-bit size follows.
float SniffMPEG4(const sp<DataSource>& source) {
    uint8_t header[8];
    if (source == nullptr || !source->readExactly(0, header, sizeof(header))) return 0.0f;
    ByteReader r(header, sizeof(header));
    uint32_t size, type;
    r.be32(&size);
    r.be32(&type);
    if (type == FourCC('f', 't', 'y', 'p')) return size >= 8 ? 0.5f : 0.0f;
    // Files without a file-type box start straight with one of these.
    switch (type) {
        case FourCC('m', 'o', 'o', 'v'):
        case FourCC('m', 'd', 'a', 't'):
        case FourCC('f', 'r', 'e', 'e'):
        case FourCC('s', 'k', 'i', 'p'):
        case FourCC('w', 'i', 'd', 'e'):
            return (size == 0 || size == 1 || size >= 8) ? 0.2f : 0.0f;
        default:
            return 0.0f;
    }
}

// Returns null when the parse in the constructor failed.
sp<IMediaExtractor> CreateMPEG4Extractor(const sp<DataSource>& source) {
    if (source == nullptr) return nullptr;
    sp<MPEG4Extractor> extractor = new MPEG4Extractor(source);
    if (extractor->initCheck() != OK) return nullptr;
    return extractor;
}

}  // namespace android
