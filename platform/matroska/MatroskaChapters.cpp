/*
 * Rebuilds a Chapters payload for a cut of the time line. Each edition's non-atom children are
 * copied as they are, and its chapter atoms, nested up to kMaxDepth levels, are re-encoded with
 * their times shifted into the window and clamped to it. PutAtoms and ShiftAtom call each other,
 * one nesting level per call. An atom without an end takes the next later start among its usable
 * siblings, or else its parent's end. Editions left without atoms are dropped.
 */
#include "matroska/MatroskaChapters.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "matroska/MatroskaIds.h"

namespace android {
namespace matroska {

namespace {

// Nesting beyond this is hostile, not a table of contents.
constexpr int kMaxDepth = 8;
// Stands for no end: it is the top level's end and the cap on times read.
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

struct Window {
    int64_t from, to;
};

struct AtomTimes {
    bool usable = false;  // a start, no link to another segment
    int64_t start = 0;
    bool hasEnd = false;
    int64_t end = 0;
};

// A later start or end overwrites an earlier one; times above kOpen are ignored.
AtomTimes ReadTimes(const ByteReader& atom) {
    AtomTimes t;
    bool hasStart = false, linked = false;
    uint64_t v = 0;
    ElementIterator it(atom);
    while (it.next()) {
        if (it.id() == kIdChapterTimeStart && ReadUnsigned(it.payload(), &v) && v <= uint64_t(kOpen)) {
            t.start = int64_t(v);
            hasStart = true;
        } else if (it.id() == kIdChapterTimeEnd && ReadUnsigned(it.payload(), &v) && v <= uint64_t(kOpen)) {
            t.end = int64_t(v);
            t.hasEnd = true;
        } else if (it.id() == kIdChapterSegmentUid) {
            linked = true;
        }
    }
    t.usable = hasStart && !linked;
    return t;
}

bool PutAtoms(const ByteReader& parent, int64_t parentEnd, const Window& w, int depth, Bytes* out);

// The atom's payload with its times moved, or false when it is left out.
bool ShiftAtom(const ByteReader& atom, const AtomTimes& t, int64_t end, const Window& w, int depth, Bytes* out) {
    // An atom is kept when it starts before the window's end and either ends after the window's
    // start or starts inside the window; depth > kMaxDepth drops it with everything under it. For
    // example, with the window 10 to 20, an atom from 5 to 15 is kept with times 0 and 5.
    if (!t.usable || depth > kMaxDepth || t.start >= w.to || (end <= w.from && t.start < w.from)) return false;
    Bytes payload;
    ElementIterator it(atom);
    while (it.next()) {
        switch (it.id()) {
            case kIdChapterTimeStart: PutUnsigned(&payload, it.id(), uint64_t(std::max(t.start, w.from) - w.from)); break;
            // Only an atom that had a ChapterTimeEnd gets one here; a derived end only decides
            // whether the atom is kept and bounds its children.
            case kIdChapterTimeEnd:
                PutUnsigned(&payload, it.id(), uint64_t(std::max(std::min(t.end, w.to), w.from) - w.from));
                break;
            case kIdChapterAtom: break;  // below, after the atom's own elements
            // Every other child is copied byte for byte.
            default: PutBinary(&payload, it.id(), it.payload().current(), it.payload().remaining());
        }
    }
    // Children take this atom's end as their default end.
    PutAtoms(atom, end, w, depth + 1, &payload);
    PutMaster(out, kIdChapterAtom, payload);
    return true;
}

// The parent's chapter atoms that the window keeps; true when any.
bool PutAtoms(const ByteReader& parent, int64_t parentEnd, const Window& w, int depth, Bytes* out) {
    std::vector<std::pair<ByteReader, AtomTimes>> atoms;
    ElementIterator it(parent);
    while (it.next()) {
        if (it.id() == kIdChapterAtom) atoms.emplace_back(it.payload(), ReadTimes(it.payload()));
    }
    std::vector<int64_t> starts;
    for (const auto& a : atoms) {
        if (a.second.usable) starts.push_back(a.second.start);
    }
    // Sorted so that each open-ended atom can find the next later start among its usable siblings.
    std::sort(starts.begin(), starts.end());
    bool any = false;
    for (const auto& [atom, t] : atoms) {
        // An end earlier than the start is raised to the start.
        int64_t end = t.hasEnd ? std::max(t.end, t.start) : parentEnd;
        if (!t.hasEnd) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), t.start);
            if (next != starts.end()) end = std::min(end, *next);
        }
        // ShiftAtom runs first, so every atom is still written once any has been kept.
        any = ShiftAtom(atom, t, end, w, depth, out) || any;
    }
    return any;
}

}  // namespace

Bytes ShiftedChapters(const ByteReader& chapters, int64_t fromNs, int64_t toNs) {
    const Window w{fromNs, toNs};
    Bytes out;
    ElementIterator it(chapters);
    while (it.next()) {
        if (it.id() != kIdEditionEntry) continue;
        uint64_t ordered = 0;
        Bytes edition;
        ElementIterator child(it.payload());
        while (child.next()) {
            // A failed read leaves ordered at 0.
            if (child.id() == kIdEditionFlagOrdered) ReadUnsigned(child.payload(), &ordered);
            if (child.id() != kIdChapterAtom) PutBinary(&edition, child.id(), child.payload().current(), child.payload().remaining());
        }
        // An ordered edition, or one with no kept atom, is dropped along with the children already
        // copied into edition.
        if (ordered != 0 || !PutAtoms(it.payload(), kOpen, w, 0, &edition)) continue;
        PutMaster(&out, kIdEditionEntry, edition);
    }
    return out;
}

}  // namespace matroska
}  // namespace android
