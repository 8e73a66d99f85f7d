/*
 * Tests the Matroska/WebM trimmer and the EBML helpers beneath it. Sizes and signed integers
 * written by the writer helpers must read back unchanged through the parser. A trimmed browser
 * recording is read back as a Segment and checked for its duration, cues and Opus delay. Refused
 * requests must return their status and a reason, and leave the sink empty. Chapter shifting must
 * drop what it cannot move and limit how deep nesting goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <media/stagefright/FileSource.h>
#include <media/stagefright/MatroskaTrim.h>
#include <media/stagefright/MediaErrors.h>

#include "matroska/Ebml.h"
#include "matroska/EbmlWriter.h"
#include "matroska/MatroskaChapters.h"
#include "matroska/MatroskaIds.h"
#include "matroska/MatroskaSegment.h"

using namespace android;
using namespace android::matroska;

namespace {

const std::string kMedia = std::string(ME_TEST_MEDIA_DIR) + "/matroska/";

// Runs TrimMatroska on the named file under kMedia through a new FileSource; the block count it
// reports is thrown away.
status_t Trim(const std::string& file, MatroskaTrimRequest request, MemorySink* sink, std::string* why) {
    size_t blocks = 0;
    return TrimMatroska(new FileSource((kMedia + file).c_str()), request, sink, why, &blocks);
}

TEST(MatroskaTrimTest, SizesAndSignedValuesTakeTheirShortestFormAndReadBack) {
    // All ones is "unknown": 127 needs a second byte.
    for (const uint64_t size : {0ull, 126ull, 127ull, 16382ull, 16383ull, (1ull << 40)}) {
        Bytes out;
        PutId(&out, 0xEC);
        PutSize(&out, size);
        ElementHeader h;
        ByteReader r(out.data(), out.size());
        // The reader must consume exactly what PutId and PutSize wrote, so the header size read
        // back equals the whole buffer.
        ASSERT_TRUE(ReadElementHeader(&r, &h)) << size;
        EXPECT_EQ(h.size, size);
        EXPECT_EQ(h.headerSize, out.size());
    }
    // The values sit on the one- and two-byte signed boundaries, plus a large negative value and
    // INT64_MIN.
    for (const int64_t v : std::initializer_list<int64_t>{0, -1, 127, 128, -128, -129, -14500000, INT64_MIN}) {
        Bytes out;
        PutSigned(&out, kIdDiscardPadding, v);
        ElementIterator it(ByteReader(out.data(), out.size()));
        // Starting at 1 rather than 0 means a read that leaves `back` untouched fails for v = 0.
        int64_t back = 1;
        ASSERT_TRUE(it.next());
        ASSERT_TRUE(ReadSigned(it.payload(), &back));
        EXPECT_EQ(back, v);
    }
}

// A browser's recording without cues or duration, cut from 0.3 s to 0.9 s:
// the copy starts at the keyframe at 7 ms, which becomes 0; it has a cue per
// keyframe, its duration, and an Opus delay that starts the sound at 0.3 s.
TEST(MatroskaTrimTest, LiveRecordingCopyHasCuesDurationAndTheOpusDelayOfItsStart) {
    MatroskaTrimRequest request;
    request.startUs = 300000;
    request.endUs = 900000;
    request.webm = true;
    sp<MemorySink> sink = new MemorySink;
    std::string why;
    ASSERT_EQ(Trim("live_vp8_opus.webm", request, sink.get(), &why), OK) << why;
    Segment segment;
    const std::string& bytes = sink->bytes();
    // The trimmed bytes are parsed again from memory, so every check below sees the output file as
    // a reader would.
    ASSERT_EQ(ReadSegment(new BufferDataSource(bytes.data(), bytes.size()), &segment), OK);
    EXPECT_TRUE(segment.webm);
    EXPECT_EQ(segment.durationUs, 920000);
    ASSERT_TRUE(segment.entriesFromCues);
    ASSERT_EQ(segment.entries.size(), 3u);
    EXPECT_EQ(segment.entries[1].timeUs, 400000);
    ASSERT_EQ(segment.tracks.size(), 2u);
    // Frames start 6.5 ms before each 20 ms; the last at or before 0.22 s: 86.5 ms of pre-roll.
    EXPECT_EQ(segment.tracks[1]->codecDelayNs, 86500000u);
    // 293000 is the requested 300000 less the 7 ms removed when the keyframe at 7 ms became 0.
    EXPECT_EQ(segment.tracks[1]->gridAnchorUs, 293000);
}

TEST(MatroskaTrimTest, RefusalsSayWhyAndWriteNothing) {
    // One sink serves every refusal, so the final emptiness check covers all of them.
    sp<MemorySink> sink = new MemorySink;
    std::string why;
    MatroskaTrimRequest webm;
    webm.webm = true;
    EXPECT_EQ(Trim("mkvmerge_avc_aac.mkv", webm, sink.get(), &why), BAD_VALUE);
    // The reason names the codec that stops the file from being written as WebM.
    EXPECT_NE(why.find("V_MPEG4/ISO/AVC"), std::string::npos) << why;
    MatroskaTrimRequest track;
    track.tracks = {2};
    EXPECT_EQ(Trim("mkvmerge_avc_aac.mkv", track, sink.get(), &why), BAD_INDEX);
    MatroskaTrimRequest late;
    // A start of 5 s lies past the end of this file.
    late.startUs = 5000000;
    EXPECT_EQ(Trim("voip_opus.webm", late, sink.get(), &why), ERROR_OUT_OF_RANGE);
    MatroskaTrimRequest stop;
    // A progress callback that returns false cancels the trim.
    stop.progress = [](double) { return false; };
    EXPECT_EQ(Trim("voip_opus.webm", stop, sink.get(), &why), -ECANCELED);
    // A text file is not Matroska at all.
    EXPECT_EQ(Trim("facts.txt", {}, sink.get(), &why), ERROR_UNSUPPORTED);
    EXPECT_TRUE(sink->bytes().empty());
}

}  // namespace

TEST(MatroskaTrimTest, ChaptersThatCannotBeShiftedAreLeftOutAndNestingIsBounded) {
    using namespace android::matroska;
    // Builds a ChapterAtom that starts at `start`, followed by `inner`, which may hold further
    // atoms.
    auto atom = [](uint64_t start, const Bytes& inner) {
        Bytes a;
        PutUnsigned(&a, kIdChapterTimeStart, start);
        a.insert(a.end(), inner.begin(), inner.end());
        Bytes out;
        PutMaster(&out, kIdChapterAtom, a);
        return out;
    };
    auto chapters = [](const Bytes& edition) {
        Bytes out;
        PutMaster(&out, kIdEditionEntry, edition);
        return out;
    };
    auto count = [](const Bytes& b, uint8_t id) { return std::count(b.begin(), b.end(), id); };
    // Hostile nesting: forty levels deep.
    Bytes deep = atom(5, {});
    // Forty atoms in all, each one nested inside the one before.
    for (int i = 0; i < 39; ++i) deep = atom(5, deep);
    const Bytes nested = chapters(deep);
    const Bytes kept = ShiftedChapters(ByteReader(nested.data(), nested.size()), 2, 100);
    EXPECT_GT(count(kept, kIdChapterAtom), 0);
    // Some atoms must survive, but far fewer than forty, so the depth was cut off.
    EXPECT_LT(count(kept, kIdChapterAtom), 12);
    // An ordered edition, and a chapter that plays another segment, are left out.
    Bytes ordered;
    PutUnsigned(&ordered, kIdEditionFlagOrdered, 1);
    Bytes plain = atom(5, {});
    ordered.insert(ordered.end(), plain.begin(), plain.end());
    Bytes linked;
    // Two bytes serve as the segment UID's payload; only the element's presence matters.
    PutBinary(&linked, kIdChapterSegmentUid, plain.data(), 2);
    const Bytes a = chapters(ordered), b = chapters(atom(5, linked));
    EXPECT_TRUE(ShiftedChapters(ByteReader(a.data(), a.size()), 0, 100).empty());
    EXPECT_TRUE(ShiftedChapters(ByteReader(b.data(), b.size()), 0, 100).empty());
}

