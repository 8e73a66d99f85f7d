#define LOG_TAG "Mp4TrackTiming"
#include "mpeg4/Mp4TrackTiming.h"

#include <algorithm>
#include <cstdlib>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/Rescale.h>

#include "mpeg4/Mp4BoxWriter.h"

namespace android {

namespace {

// value * to / from, rounded to nearest (halves away from zero).
int64_t rescale(int64_t value, uint64_t from, uint64_t to) {
    return Rescale(value, static_cast<int64_t>(to), static_cast<int64_t>(from), Rounding::kNearest);
}

// stts and ctts: entry count, then (sample count, value) pairs.
void writeRuns(Mp4BoxWriter& w, const char type[4], const std::vector<Mp4TrackTiming::Run>& runs) {
    w.beginFullBox(type, 0, 0);
    w.be32(static_cast<uint32_t>(runs.size()));
    for (const Mp4TrackTiming::Run& r : runs) {
        w.be32(r.count);
        w.be32(r.value);
    }
    w.endBox();
}

template <typename T>
void appendRun(std::vector<Mp4TrackTiming::Run>* runs, T value, uint32_t count = 1) {
    const uint32_t v = static_cast<uint32_t>(value);
    if (count == 0) return;
    if (!runs->empty() && runs->back().value == v) {
        runs->back().count += count;
    } else {
        runs->push_back({count, v});
    }
}

// Every group holds a frame, and the frames stay within the 32-bit sample
// count of the tables (a day of 48 kHz audio).
bool validFrames(const std::vector<uint32_t>* frames, size_t samples) {
    if (frames == nullptr) return true;
    uint64_t total = 0;
    for (uint32_t f : *frames) total += f;
    if (total > UINT32_MAX) ALOGE("%llu frames are more than a track's tables count", (unsigned long long)total);
    return frames->size() == samples && total <= UINT32_MAX &&
           std::find(frames->begin(), frames->end(), 0u) == frames->end();
}

uint32_t framesOf(const std::vector<uint32_t>* frames, size_t i) { return frames != nullptr ? (*frames)[i] : 1; }

// A group of frames lasts a tick per frame, the last one up to the next group.
void appendDuration(std::vector<Mp4TrackTiming::Run>* runs, int64_t duration, uint32_t frames) {
    appendRun(runs, 1, frames - 1);
    appendRun(runs, duration - (frames - 1));
}

// Samples [begin, end) in ticks of `ts`; false when a time is not exact and
// must be.
bool toTicks(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs, size_t begin, size_t end,
             uint32_t ts, bool requireExact, std::vector<int64_t>* d, std::vector<int64_t>* p,
             const std::vector<uint32_t>* frames) {
    d->resize(end - begin);
    p->resize(end - begin);
    for (size_t i = 0; i < end - begin; ++i) {
        int64_t& dt = (*d)[i];
        int64_t& pt = (*p)[i];
        dt = Mp4UsToTicks(dtsUs[begin + i], ts);
        pt = Mp4UsToTicks(ptsUs[begin + i], ts);
        if (requireExact && (Mp4TicksToUs(dt, ts) != dtsUs[begin + i] || Mp4TicksToUs(pt, ts) != ptsUs[begin + i])) {
            return false;
        }
        // Rounding may merge two decoding times; each sample needs its own,
        // and each frame of a group its own tick. A group within a tick of
        // where the previous one ends follows it directly: rounded on their
        // own, the times of groups off the grid by half a tick would leave
        // gaps and overlaps.
        const int64_t least = i > 0 ? (*d)[i - 1] + framesOf(frames, begin + i - 1) : INT64_MIN;
        if (dt < least || (frames != nullptr && i > 0 && dt == least + 1)) {
            if (frames != nullptr) pt += least - dt;
            dt = least;
        }
    }
    return true;
}

// Decoding times as given when they increase strictly and never pass the
// presentation times, else the sorted presentation times.
bool usableDecodingTimes(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs, size_t begin,
                         size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (dtsUs[i] > ptsUs[i] || (i > begin && dtsUs[i] <= dtsUs[i - 1])) return false;
    }
    return true;
}

// Runs that follow each other seamlessly, the next starting where the
// previous one's samples end and neither hiding any of its samples (chunks
// of one recording laid end to end), are one stretch of media: one run and
// one edit, decoded straight through, which is what players handle best.
std::vector<Mp4ShowRun> mergeSeamlessRuns(const std::vector<int64_t>& ptsUs, const std::vector<Mp4ShowRun>& runs,
                                          const std::vector<uint32_t>* frames, uint32_t rate) {
    std::vector<Mp4ShowRun> out;
    int64_t previousEnd = 0;
    bool previousShowsAll = false;
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t begin = runs[r].first, end = r + 1 < runs.size() ? runs[r + 1].first : ptsUs.size();
        if (begin >= end || end > ptsUs.size()) return runs;  // refused by the caller
        int64_t first = INT64_MAX, last = INT64_MIN, beforeLast = INT64_MIN;
        for (size_t i = begin; i < end; ++i) {
            first = std::min(first, ptsUs[i]);
            if (ptsUs[i] > last) {
                beforeLast = last;
                last = ptsUs[i];
            } else if (ptsUs[i] > beforeLast) {
                beforeLast = ptsUs[i];
            }
        }
        // The last sample lasts as long as the spacing before it.
        const int64_t samplesEnd = frames != nullptr ? ptsUs[end - 1] + Mp4TicksToUs((*frames)[end - 1], rate)
                                   : last + (beforeLast != INT64_MIN ? last - beforeLast : 0);
        const bool seamless = previousShowsAll && first >= runs[r].fromUs && std::llabs(first - previousEnd) <= 1;
        if (seamless) {
            out.back().untilUs = runs[r].untilUs;
        } else {
            out.push_back(runs[r]);
        }
        previousEnd = samplesEnd;
        previousShowsAll = runs[r].untilUs < 0 || runs[r].untilUs >= samplesEnd;
    }
    return out;
}

}  // namespace

int64_t Mp4UsToTicks(int64_t us, uint32_t timescale) { return rescale(us, 1000000, timescale); }
int64_t Mp4TicksToUs(int64_t ticks, uint32_t timescale) { return rescale(ticks, timescale, 1000000); }

status_t Mp4TrackTiming::compute(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs,
                                 const std::vector<uint32_t>& candidates, int64_t lastDurationUs,
                                 const Mp4TrackBounds& bounds, const std::vector<uint32_t>* frames) {
    if (dtsUs.empty() || dtsUs.size() != ptsUs.size() || candidates.empty() || !validFrames(frames, dtsUs.size())) {
        return BAD_VALUE;
    }
    std::vector<int64_t> rebuilt;
    rebuiltDecodingTimes = !usableDecodingTimes(dtsUs, ptsUs, 0, dtsUs.size());
    if (rebuiltDecodingTimes) {
        rebuilt = ptsUs;
        std::sort(rebuilt.begin(), rebuilt.end());
    }
    const std::vector<int64_t>& dts = rebuiltDecodingTimes ? rebuilt : dtsUs;
    for (bool exact : {true, false}) {
        for (uint32_t ts : candidates) {
            if (tryTimescale(dts, ptsUs, ts, lastDurationUs, bounds, exact, frames)) return OK;
        }
    }
    ALOGE("sample times span more than the track tables can hold");
    return ERROR_OUT_OF_RANGE;
}

bool Mp4TrackTiming::tryTimescale(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs,
                                  uint32_t ts, int64_t lastDurationUs, const Mp4TrackBounds& bounds,
                                  bool requireExact, const std::vector<uint32_t>* frames) {
    const size_t n = dtsUs.size();
    std::vector<int64_t> d, p;
    if (!toTicks(dtsUs, ptsUs, 0, n, ts, requireExact, &d, &p, frames)) return false;
    std::vector<int64_t> durations(n);
    for (size_t i = 0; i + 1 < n; ++i) durations[i] = d[i + 1] - d[i];
    durations[n - 1] = frames != nullptr ? (*frames)[n - 1]
                       : n > 1       ? durations[n - 2]
                                     : std::max<int64_t>(1, Mp4UsToTicks(lastDurationUs, ts));

    int64_t shift = 0;
    int64_t firstShown = p[0];
    int64_t firstFromZero = INT64_MAX;
    int64_t end = p[0];
    for (size_t i = 0; i < n; ++i) {
        if (durations[i] > UINT32_MAX) return false;
        shift = std::max(shift, d[i] - p[i]);
        firstShown = std::min(firstShown, p[i]);
        if (p[i] >= 0) firstFromZero = std::min(firstFromZero, p[i]);
        end = std::max(end, p[i] + durations[i]);
    }
    std::vector<Run> decoding, offsets;
    bool anyOffset = false;
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t offset = p[i] - d[i] + shift;
        if (offset > UINT32_MAX) return false;
        anyOffset = anyOffset || offset != 0;
        appendDuration(&decoding, durations[i], framesOf(frames, i));
        appendRun(&offsets, offset, framesOf(frames, i));
        total += static_cast<uint64_t>(durations[i]);
    }
    timescale = ts;
    stts = std::move(decoding);
    ctts = anyOffset ? std::move(offsets) : std::vector<Run>();
    mediaDuration = total;
    int64_t shownStart = std::max<int64_t>(0, firstShown);
    if (bounds.startsOnSample && firstFromZero != INT64_MAX) shownStart = firstFromZero;
    const int64_t endTicks = bounds.endUs >= 0 ? Mp4UsToTicks(bounds.endUs, ts) : end;
    // Only a track that ends as a trim leaves it, its last stored sample shown
    // before the bound, is cut there; a longer track (a format's duration
    // carried over from elsewhere) is shown whole.
    const bool clipped = endTicks > shownStart && endTicks < end && p[n - 1] < endTicks;
    if (clipped) end = endTicks;
    startUs = Mp4TicksToUs(shownStart, ts);
    mediaTime = shownStart - d[0] + shift;
    shownTicks = end > shownStart ? static_cast<uint64_t>(end - shownStart) : 0;
    needsEdit = shownStart > 0 || mediaTime != 0 || clipped;
    shown = {{shownStart, mediaTime, shownTicks}};
    return true;
}

status_t Mp4TrackTiming::computeRuns(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs,
                                     const std::vector<Mp4ShowRun>& givenRuns, const std::vector<uint32_t>& candidates,
                                     int64_t lastDurationUs, bool startsOnSample,
                                     const std::vector<uint32_t>* frames) {
    if (dtsUs.empty() || dtsUs.size() != ptsUs.size() || candidates.empty() || givenRuns.empty() ||
        givenRuns[0].first != 0 || !validFrames(frames, dtsUs.size())) {
        return BAD_VALUE;
    }
    const std::vector<Mp4ShowRun> runs = mergeSeamlessRuns(ptsUs, givenRuns, frames, candidates[0]);
    std::vector<int64_t> dts = dtsUs;
    rebuiltDecodingTimes = false;
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t begin = runs[r].first, end = r + 1 < runs.size() ? runs[r + 1].first : dts.size();
        if (begin >= end || end > dts.size()) return BAD_VALUE;
        if (usableDecodingTimes(dtsUs, ptsUs, begin, end)) continue;
        rebuiltDecodingTimes = true;
        std::copy(ptsUs.begin() + begin, ptsUs.begin() + end, dts.begin() + begin);
        std::sort(dts.begin() + begin, dts.begin() + end);
    }
    for (bool exact : {true, false}) {
        for (uint32_t ts : candidates) {
            if (tryRuns(dts, ptsUs, runs, ts, lastDurationUs, startsOnSample, exact, frames)) return OK;
        }
    }
    ALOGE("sample times span more than the track tables can hold");
    return ERROR_OUT_OF_RANGE;
}

bool Mp4TrackTiming::tryRuns(const std::vector<int64_t>& dtsUs, const std::vector<int64_t>& ptsUs,
                             const std::vector<Mp4ShowRun>& runs, uint32_t ts, int64_t lastDurationUs,
                             bool startsOnSample, bool requireExact, const std::vector<uint32_t>* frames) {
    std::vector<Run> decoding, offsets;
    std::vector<Shown> edits;
    bool anyOffset = false;
    int64_t media = 0;      // media decoding time of the run's first sample
    int64_t shownEnd = 0;   // where the last edit ends on the movie time line
    std::vector<int64_t> d, p;
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t end = r + 1 < runs.size() ? runs[r + 1].first : dtsUs.size();
        const size_t begin = runs[r].first;
        if (!toTicks(dtsUs, ptsUs, begin, end, ts, requireExact, &d, &p, frames)) return false;
        const size_t m = d.size();
        std::vector<int64_t> durations(m);
        for (size_t i = 0; i + 1 < m; ++i) durations[i] = d[i + 1] - d[i];
        durations[m - 1] = frames != nullptr ? (*frames)[begin + m - 1]
                           : m > 1       ? durations[m - 2]
                                         : std::max<int64_t>(1, Mp4UsToTicks(lastDurationUs, ts));
        int64_t shift = 0, presentedEnd = INT64_MIN, first = INT64_MAX;
        const int64_t from = Mp4UsToTicks(runs[r].fromUs, ts);
        for (size_t i = 0; i < m; ++i) {
            shift = std::max(shift, d[i] - p[i]);
            presentedEnd = std::max(presentedEnd, p[i] + durations[i]);
            if (!startsOnSample || p[i] >= from) first = std::min(first, p[i]);
        }
        if (!startsOnSample && first != INT64_MAX) first = std::max(first, from);
        // Presentation time t of this run is media time base + t; the next
        // run's media starts after everything this one decodes or presents,
        // so no edit of one can show a sample of another.
        const int64_t base = media - d[0] + shift;
        const int64_t next = std::max(media + d[m - 1] - d[0] + durations[m - 1], base + presentedEnd);
        durations[m - 1] = next - (media + d[m - 1] - d[0]);
        for (size_t i = 0; i < m; ++i) {
            const int64_t offset = p[i] - d[i] + shift;
            if (durations[i] < framesOf(frames, begin + i) || durations[i] > UINT32_MAX || offset > UINT32_MAX) {
                return false;
            }
            anyOffset = anyOffset || offset != 0;
            appendDuration(&decoding, durations[i], framesOf(frames, begin + i));
            appendRun(&offsets, offset, framesOf(frames, begin + i));
        }
        const int64_t until = runs[r].untilUs >= 0 ? std::min(presentedEnd, Mp4UsToTicks(runs[r].untilUs, ts))
                                                   : presentedEnd;
        const int64_t start = std::max({first, shownEnd, int64_t(0)});
        if (first != INT64_MAX && until > start) {
            Shown* last = edits.empty() ? nullptr : &edits.back();
            // A piece that carries on the previous one in both time lines
            // (chunks of one recording) extends its edit: a player then
            // decodes across the joint as through the recording.
            if (last != nullptr && last->startTicks + int64_t(last->ticks) == start &&
                last->mediaTime + int64_t(last->ticks) == base + start) {
                last->ticks += static_cast<uint64_t>(until - start);
            } else {
                edits.push_back({start, base + start, static_cast<uint64_t>(until - start)});
            }
            shownEnd = until;
        }
        media = next;
    }
    if (edits.empty()) return false;
    timescale = ts;
    stts = std::move(decoding);
    ctts = anyOffset ? std::move(offsets) : std::vector<Run>();
    mediaDuration = static_cast<uint64_t>(media);
    startUs = Mp4TicksToUs(edits[0].startTicks, ts);
    mediaTime = edits[0].mediaTime;
    shownTicks = edits[0].ticks;
    needsEdit = edits.size() > 1 || edits[0].startTicks > 0 || mediaTime != 0 || shownTicks != mediaDuration;
    shown = std::move(edits);
    return true;
}

void Mp4TrackTiming::writeDecodingTimes(Mp4BoxWriter& w) const { writeRuns(w, "stts", stts); }

void Mp4TrackTiming::writeCompositionOffsets(Mp4BoxWriter& w) const {
    if (!ctts.empty()) writeRuns(w, "ctts", ctts);
}

std::vector<std::pair<uint64_t, int64_t>> Mp4TrackTiming::movieEdits(uint32_t movieTimescale) const {
    std::vector<std::pair<uint64_t, int64_t>> out;  // (duration, media time or -1)
    uint64_t at = 0;
    for (const Shown& s : shown) {
        const uint64_t start = static_cast<uint64_t>(Mp4UsToTicks(Mp4TicksToUs(s.startTicks, timescale), movieTimescale));
        if (start > at) out.push_back({start - at, -1});
        at = std::max(at, start);
        // Each end rounded where it lies, not each duration: over many edits
        // the roundings would add up and the tracks drift apart.
        const int64_t end = start + rescale(s.startTicks + static_cast<int64_t>(s.ticks), timescale, movieTimescale) -
                            rescale(s.startTicks, timescale, movieTimescale);
        const uint64_t ticks = end > int64_t(at) ? uint64_t(end) - at : 0;
        out.push_back({ticks, s.mediaTime});
        at += ticks;
    }
    return out;
}

void Mp4TrackTiming::writeEdits(Mp4BoxWriter& w, uint32_t movieTimescale) const {
    if (!needsEdit) return;
    const std::vector<std::pair<uint64_t, int64_t>> edits = movieEdits(movieTimescale);
    bool wide = false;
    for (const auto& e : edits) wide = wide || e.first > UINT32_MAX || e.second > INT32_MAX;
    w.beginBox("edts");
    w.beginFullBox("elst", wide ? 1 : 0, 0);
    w.be32(static_cast<uint32_t>(edits.size()));
    for (const auto& e : edits) {
        if (wide) {
            w.be64(e.first);
            w.be64(static_cast<uint64_t>(e.second));
        } else {
            w.be32(static_cast<uint32_t>(e.first));
            w.be32(static_cast<uint32_t>(static_cast<int32_t>(e.second)));
        }
        w.be16(1);  // media rate 1.0
        w.be16(0);
    }
    w.endBox();
    w.endBox();
}

uint64_t Mp4TrackTiming::presentedDuration(uint32_t movieTimescale) const {
    if (!needsEdit) return static_cast<uint64_t>(rescale(static_cast<int64_t>(mediaDuration), timescale, movieTimescale));
    uint64_t total = 0;
    for (const auto& e : movieEdits(movieTimescale)) total += e.first;
    return total;
}

}  // namespace android
