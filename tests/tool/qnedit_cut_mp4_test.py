#!/usr/bin/env python3
"""Cuts of several ranges of MP4/MOV/3GP files from other muxers.

For every cut listed below:
  - the video decoded by ffmpeg is exactly the source's frames presented in
    each kept range, back to back;
  - the audio, decoded and presented by its edit list as the standard says,
    is the source's presented audio in each range, back to back, and lasts
    as long as the ranges;
and with GStreamer, that a few cuts decode to the same frames; that twenty
ranges stay in sync (every audio edit starts and ends where its range lies
on the output's time line, every video edit starts at its first frame, and
the edits add up to the ranges); that a damaged input is reported.

usage: qnedit_cut_mp4_test.py QNEDIT MEDIA_DIR [1|2]
  (half of the checks, to run side by side; all by default)
"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

QNEDIT, MEDIA = sys.argv[1], sys.argv[2]
PARTS = sys.argv[3:] or ["1", "2"]
failures = []
passes = 0

# (file, --keep or --remove, ranges, more words). ffmpeg shows ff_ss_copy's
# frames 20 ms early (its edit starts inside a frame), so its range ends lie
# where that changes no frame's side.
CUTS = [
    ("trim/ff_b3_pyramid.mp4", "--keep", "0.52-1.01,1.5-2.2"),
    ("trim/ff_b3_pyramid.mp4", "--keep", "0.31-0.95,1.2-2.05", "--tracks", "1", "--format", "m4a"),
    ("trim/gst_3gppmux.3gp", "--keep", "0.41-1.99"),
    ("trim/ff_open_gop.mov", "--keep", "0.55-1.2,1.25-1.9,2.3-2.9"),
    ("trim/ff_empty_edit.mp4", "--keep", "0.2-0.5,0.61-1.9,2.2-2.9"),
    ("trim/ff_ss_copy.mp4", "--keep", "0.31-0.91,1.19-1.71"),
    ("trim/gst_mp4mux.mp4", "--keep", "0.2-0.9,1.03-1.5,2.1-2.6"),
    ("trim/mediabunny.mp4", "--keep", "0.1-0.5,1.03-2.47"),
    ("cut/ff_open_gop_long.mp4", "--remove", "1.2-3.5,5.01-5.999,9-10.5"),
]
# Twenty ranges of odd lengths, none but the first (from 0) on a frame or
# audio packet boundary.
TWENTY = ",".join("%.3f-%.3f" % (i * 0.59 + (0.05 if i else 0), 0.05 + i * 0.59 + 0.237 + (i % 5) * 0.061)
                  for i in range(20))


def run(*cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def ranges_of(words, how, duration):
    rs = [tuple(float(t) for t in w.split("-")) for w in words.split(",")]
    if how == "--keep":
        return rs
    kept, at = [], 0.0
    for s, e in rs:
        if s > at:
            kept.append((at, s))
        at = e
    return kept + [(at, duration)]


def cut(src, out, how, words, *more):
    run(QNEDIT, "--quiet", "cut", src, out, how, words, *more)


_frames = {}


def frames(path):
    """[(presentation time, md5)] of the decoded video frames."""
    if path not in _frames:
        _frames[path] = decode_frames(path)
    return _frames[path]


def decode_frames(path):
    hashes = [l.split(b",")[-1].strip().decode()
              for l in run("ffmpeg", "-v", "error", "-copyts", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                           "-f", "framemd5", "-").splitlines() if l and not l.startswith(b"#")]
    times = [float(f["best_effort_timestamp_time"]) for f in json.loads(run(
        "ffprobe", "-v", "error", "-of", "json", "-select_streams", "v:0", "-show_entries",
        "frame=best_effort_timestamp_time", "-show_frames", path))["frames"]]
    assert len(times) == len(hashes), (path, len(times), len(hashes))
    return list(zip(times, hashes))


def in_ranges(items, ranges):
    """Indices of the items presented in each range, in range order."""
    return [i for s, e in ranges for i, (t, _) in enumerate(items) if s - 1e-4 <= t < e - 1e-4]


def boxes(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        head = 8
        if size == 1:
            size, head = struct.unpack(">Q", data[at + 8:at + 16])[0], 16
        yield kind.decode("latin-1"), at + head, at + (size or end - at)
        at += size or end - at


def movie(path):
    """(movie time scale, movie duration, [track]); a track is a dict of its
    handler, media time scale and edits [(duration, media time)]."""
    data = open(path, "rb").read()
    found = {"tracks": []}

    def timescale(b):
        return struct.unpack(">II", data[b + 20:b + 28] if data[b] else data[b + 12:b + 20])

    def walk(at, end, track):
        for kind, b, e in boxes(data, at, end):
            if kind == "trak":
                track = {"edits": None}
                found["tracks"].append(track)
            if kind in ("moov", "trak", "edts", "mdia"):
                walk(b, e, track)
            elif kind == "mvhd":
                found["ts"], found["duration"] = timescale(b)
            elif kind == "mdhd":
                track["ts"] = timescale(b)[0]
            elif kind == "hdlr":
                track["type"] = data[b + 8:b + 12].decode()
            elif kind == "elst":
                wide, n = data[b], struct.unpack(">I", data[b + 4:b + 8])[0]
                fmt, step = (">Qq", 20) if wide else (">Ii", 12)
                track["edits"] = [struct.unpack(fmt, data[b + 8 + i * step:b + 8 + i * step + step - 4])
                                  for i in range(n)]
    walk(0, len(data), None)
    return found["ts"], found["duration"], found["tracks"]


def track_of(path, kind):
    ts, duration, tracks = movie(path)
    return ts, duration, next(t for t in tracks if t["type"] == kind)


def presented_pcm(path):
    """The first audio track decoded packet by packet, then shown as its
    edit list says (as ISO/IEC 14496-12 presents it)."""
    raw = run("ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-")
    media = struct.unpack("<%dh" % (len(raw) // 2), raw)
    movie_ts, _, track = track_of(path, "soun")
    out, at = [], 0
    samples = lambda ticks: round(ticks * track["ts"] / movie_ts)
    for duration, media_time in track["edits"] or [(None, 0)]:
        # Counted from where each edit lies: durations are rounded to movie ticks.
        n = len(media) - media_time if duration is None else samples(at + duration) - samples(at)
        out += [0] * n if media_time < 0 else media[media_time:media_time + n]
        at += duration or 0
    return out, track["ts"]


def check_content(src, out, ranges):
    if any(t["type"] == "vide" for t in movie(out)[2]):
        source, got = frames(src), frames(out)
        want = [source[i][1] for i in in_ranges(source, ranges)]
        assert [h for _, h in got] == want, "video: %d frames, wanted %d" % (len(got), len(want))
    a, rate = presented_pcm(src)
    b, _ = presented_pcm(out)
    at = 0  # microseconds on the output's time line
    sample = lambda us: (us * rate * 2 + 1000000) // 2000000  # nearest, halves up, as the writer rounds
    for s, e in ranges:
        s, e = round(s * 1e6), round(e * 1e6)
        # A joint lies on the output's sample grid and starts on the source's
        # sample at the range's start.
        first, last = sample(at), sample(at + e - s)
        last = min(last, first + len(a) - sample(s))  # the source's audio may end sooner
        part = b[first:last]
        assert len(part) == last - first, "audio ends at sample %d, range %d-%d us at %d" % (len(b), s, e, last)
        # The source's last two frames end its tone abruptly; the decoder
        # fills them with noise from its running state, which differs.
        worst = max(abs(x - y) for x, y in zip(part, a[sample(s):len(a) - 2048]))
        assert worst <= 4, "audio of range %d-%d us: largest sample error %d" % (s, e, worst)
        at += e - s
    assert abs(len(b) - last) <= 1, "audio: %d samples, wanted %d" % (len(b), last)


def gst_frames(path, work):
    """md5 of each frame GStreamer decodes. GStreamer 1.22 stops at the
    first sync sample of an edit whose start plus media time pass the
    movie's duration, so it is given a copy whose movie lasts longer."""
    data = bytearray(open(path, "rb").read())
    at = data.find(b"mvhd") + 4
    field = at + (24 if data[at] else 16)
    size = 8 if data[at] else 4
    value = int.from_bytes(data[field:field + size], "big")
    data[field:field + size] = (value * 4).to_bytes(size, "big")
    longer, raw = os.path.join(work, "gst" + os.path.splitext(path)[1]), os.path.join(work, "gst.yuv")
    open(longer, "wb").write(data)
    run("gst-launch-1.0", "-q", "filesrc", "location=" + longer, "!", "qtdemux", "!", "h264parse", "!", "avdec_h264",
        "!", "videoconvert", "!", "video/x-raw,format=I420", "!", "filesink", "location=" + raw)
    s = json.loads(run("ffprobe", "-v", "error", "-of", "json", "-select_streams", "v:0", "-show_entries",
                       "stream=width,height", "-show_streams", path))["streams"][0]
    size = s["width"] * s["height"] * 3 // 2
    pictures = open(raw, "rb").read()
    return [hashlib.md5(pictures[i:i + size]).hexdigest() for i in range(0, len(pictures), size)]


def check_gstreamer(src, out, ranges, work):
    source = gst_frames(src, work)
    times = frames(src)
    assert len(source) == len(times), (len(source), len(times))
    want = [source[i] for i in in_ranges(times, ranges)]
    got = gst_frames(out, work)
    assert got == want, "GStreamer: %d frames, wanted %d; first difference at %d" % (
        len(got), len(want), next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want))))


def media_edits(path, kind):
    """[(start, end)] of each media edit on the movie time line, in movie ticks."""
    movie_ts, duration, track = track_of(path, kind)
    at, shown = 0, []
    for length, media_time in track["edits"]:
        if media_time >= 0:
            shown.append((at, at + length))
        at += length
    return movie_ts, duration, shown


def check_sync(src, out, ranges):
    ts, duration, video = media_edits(out, "vide")
    _, _, audio = media_edits(out, "soun")
    assert len(video) == len(audio) == len(ranges), (len(video), len(audio), len(ranges))
    source = frames(src)
    audio_frame = 1024 / 44100
    tick = 1.0 / 44100 + 2e-6  # audio edits lie on its samples; movie ticks must not round them further
    at = 0.0
    for (s, e), (vs, ve), (as_, ae) in zip(ranges, video, audio):
        # Where the range's start lies by each track: exact, to a tick.
        first = min(t for t, _ in source if t >= s - 1e-4)
        assert abs(as_ / ts - at) <= tick, "audio edit at %.6f s, range at %.6f s" % (as_ / ts, at)
        assert abs(vs / ts - (first - s) - at) <= tick, "video edit at %.6f s" % (vs / ts)
        assert abs((ve - vs) - (ae - as_)) / ts <= (first - s) + audio_frame, (s, e, ve - vs, ae - as_)
        at += e - s
        assert abs(ae / ts - at) <= tick, "audio edit ends at %.6f s, range at %.6f s" % (ae / ts, at)
    assert abs(duration / ts - at) <= tick, "lasts %.6f s, ranges %.6f s" % (duration / ts, at)


def check_damage(src, work):
    """A file cut short is refused naming the damage, or kept with a warning."""
    data = open(src, "rb").read()
    damaged = os.path.join(work, "short.mp4")
    # The media data ends the file (the index comes first): drop its last third.
    assert data.find(b"moov") < data.find(b"mdat"), "the index must come first"
    open(damaged, "wb").write(data[:len(data) * 2 // 3])
    out = os.path.join(work, "damaged.mp4")
    r = subprocess.run([QNEDIT, "--quiet", "cut", damaged, out, "--keep", "0.2-0.8,1.1-1.9"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 1 and "damaged" in r.stderr and not os.path.exists(out), (r.returncode, r.stderr)
    r = subprocess.run([QNEDIT, "--quiet", "cut", damaged, out, "--keep", "0.2-0.8,1.1-1.9", "--salvage"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 0 and "damaged" in r.stderr and os.path.exists(out), (r.returncode, r.stderr)


def check(name, fn, *args):
    global passes
    try:
        fn(*args)
        passes += 1
        return True
    except (AssertionError, subprocess.CalledProcessError) as e:
        failures.append(name)
        print("FAIL: %s\n  %s" % (name, e.stderr.decode() if isinstance(e, subprocess.CalledProcessError) else e))
        return False


def duration_of(path):
    return float(json.loads(run("ffprobe", "-v", "error", "-of", "json", "-show_format", path))["format"]["duration"])


with tempfile.TemporaryDirectory() as work:
    for n, (name, how, words, *more) in enumerate(CUTS):
        if str(1 + n % 2) not in PARTS:
            continue
        src = os.path.join(MEDIA, name)
        out = os.path.join(work, "%d-%s" % (n, os.path.basename(name)))
        ranges = ranges_of(words, how, duration_of(src))
        what = " ".join([name, how, words] + more)
        if check("cut " + what, cut, src, out, how, words, *more):
            check(what, check_content, src, out, ranges)
    if "2" in PARTS:
        # Closed GOPs: GStreamer starts an open GOP's edit at its next I-frame.
        for name, words in (("trim/ff_b3_pyramid.mp4", "0.52-1.01,1.5-2.2"), ("trim/gst_mp4mux.mp4", "0.2-0.9,1.03-1.5,2.1-2.6")):
            src, out = os.path.join(MEDIA, name), os.path.join(work, "gst-" + os.path.basename(name))
            if check("cut " + name, cut, src, out, "--keep", words):
                check("GStreamer decodes %s's cut alike" % name, check_gstreamer, src, out, ranges_of(words, "--keep", 0), work)
        long_src = os.path.join(MEDIA, "cut/ff_open_gop_long.mp4")
        twenty = os.path.join(work, "twenty.mp4")
        ranges = ranges_of(TWENTY, "--keep", 0)
        if check("cut twenty ranges", cut, long_src, twenty, "--keep", TWENTY):
            check("twenty ranges: frames and audio", check_content, long_src, twenty, ranges)
            check("twenty ranges stay in sync", check_sync, long_src, twenty, ranges)
        check("damage is reported", check_damage, os.path.join(MEDIA, "mp4/avc_aac_faststart.mp4"), work)

print("%d passed, %d failed" % (passes, len(failures)))
sys.exit(1 if failures else 0)
