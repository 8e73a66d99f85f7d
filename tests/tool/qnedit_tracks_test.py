#!/usr/bin/env python3
"""Every track of a file from another muxer survives a trim, checked with ffmpeg.

For each file of tests/media/tracks and its cut (table below):
  - probe lists as many tracks as ffprobe finds streams;
  - the trimmed file has the same streams with the same codecs and tags;
  - video: the decoded frames are the source's presented in [start, end);
  - PCM audio: the decoded samples are the source's in [start, end);
  - other audio and data: the packets are the source's that overlap the cut
    (Opus: and the 80 ms before it), byte for byte;
  - every track lasts the cut (a timecode's one sample, an ALAC packet
    longer than the cut);
  - a copy from 0 gives back every packet of every stream, and the same
    decoded audio.
Also: a track the output cannot hold fails the trim by name, unless --tracks
leaves it out.

usage: qnedit_tracks_test.py QNEDIT MEDIA_DIR
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qnedit_trim_test as common  # noqa: E402  (ffmpeg helpers and the pass/fail tally)
from qnedit_trim_test import QNEDIT, MEDIA, check, probe  # noqa: E402

# file, start, end
CUTS = [
    ("sowt.mov", 0.3, 0.8), ("twos.mov", 0.3, 0.8), ("in24.mov", 0.25, 0.7), ("fl32.mov", 0.3, 0.8),
    ("lpcm.mov", 0.1, 0.25), ("timecode.mov", 0.3, 0.8), ("vp9_ac3.mp4", 0.3, 0.8),
    ("av1_eac3.mp4", 0.3, 0.8), ("mp4v_mp3.mp4", 0.3, 0.8), ("alac.m4a", 0.1, 0.25),
    ("opus.mp4", 0.3, 0.8), ("h263_amr.3gp", 0.3, 0.8),
]
EPS = 1e-4


def run(*cmd, check=True):
    return subprocess.run(cmd, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def streams(path):
    return [(s["codec_type"], s.get("codec_name", ""), s["codec_tag_string"])
            for s in probe(path, "-show_streams")["streams"]]


def packets(path, index):
    """[(pts, duration, md5)] in seconds."""
    found = probe(path, "-select_streams", str(index), "-show_data_hash", "md5",
                  "-show_entries", "packet=pts_time,duration_time,data_hash", "-show_packets")["packets"]
    return [(float(p["pts_time"]), float(p.get("duration_time", 0)), p["data_hash"]) for p in found]


def pcm(path, index, start=None, end=None):
    """md5 of the decoded samples as 64-bit float, cut to [start, end) in samples."""
    cut = []
    if start is not None:
        rate = int(probe(path, "-select_streams", str(index), "-show_streams")["streams"][0]["sample_rate"])
        cut = ["-af", "atrim=start_sample=%d:end_sample=%d" % (round(start * rate), round(end * rate))]
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:%d" % index] + cut +
                          ["-f", "f64le", "-"], check=True, stdout=subprocess.PIPE).stdout
    return len(data) // 8, hashlib.md5(data).hexdigest()


def trim(src, out, *args):
    run(QNEDIT, "--quiet", "trim", src, out, *args)


def check_probe(src):
    listed = json.loads(run(QNEDIT, "probe", "--json", src).stdout)["tracks"]
    assert len(listed) == len(streams(src)), listed
    # A codec without a name goes by its sample entry's code, as ffprobe's tag.
    for track, (_, _, tag) in zip(listed, streams(src)):
        assert "/x-fourcc-" not in track["mime"] or track["codec"] == tag, (track["codec"], tag)


def check_cut(src, out, start, end):
    trim(src, out, "--start", str(start), "--end", str(end))
    kinds = streams(src)
    assert streams(out) == kinds, (streams(out), kinds)
    for i, (kind, codec, _) in enumerate(kinds):
        if kind == "video":
            want = [h for t, h in common.decoded_frames(src, i) if start - EPS <= t < end - EPS]
            # ffmpeg's default AV1 decoder shows the frames an edit list hides.
            got = [h for t, h in common.decoded_frames(out, i) if t >= -EPS]
            assert got == want, "stream %d: %d frames, wanted %d" % (i, len(got), len(want))
        elif kind == "audio" and codec.startswith("pcm_"):
            assert pcm(out, i) == pcm(src, i, start, end), "stream %d: decoded samples differ" % i
        else:
            lead = 0.08 if codec == "opus" else 0  # its pre-roll, hidden by the edit list
            want = [h for t, d, h in packets(src, i) if t + max(d, EPS) > start - lead + EPS and t < end - EPS]
            got = packets(out, i)
            assert [h for _, _, h in got] == want, "stream %d: %d packets, wanted %d" % (i, len(got), len(want))
    for i, s in enumerate(probe(out, "-show_streams")["streams"]):
        assert abs(float(s["duration"]) - (end - start)) < 1e-3, "stream %d lasts %s s" % (i, s["duration"])


def check_copy(src, out):
    """PCM is compared decoded only: ffmpeg's packets of it are the file's
    chunks. The last packet's own duration is not carried (the edit list ends
    the track where the source's does)."""
    trim(src, out, "--start", "0")
    for i, (kind, codec, _) in enumerate(streams(src)):
        if not codec.startswith("pcm_"):
            a, b = packets(src, i), packets(out, i)
            assert [(t, h) for t, _, h in b] == [(t, h) for t, _, h in a], "stream %d: packets differ" % i
            assert [d for _, d, _ in b[:-1]] == [d for _, d, _ in a[:-1]], "stream %d: durations differ" % i
        if kind == "audio":
            assert pcm(out, i) == pcm(src, i), "stream %d: decoded audio differs" % i


def check_refusals(work):
    src = os.path.join(MEDIA, "vp9_ac3.mp4")
    out = os.path.join(work, "audio.m4a")
    r = run(QNEDIT, "--quiet", "trim", src, out, "--start", "0", check=False)
    assert r.returncode == 1 and "track 0 (video/x-vnd.on2.vp9)" in r.stderr, (r.returncode, r.stderr)
    assert not os.path.exists(out)
    trim(src, out, "--start", "0", "--tracks", "1")
    assert streams(out) == [("audio", "ac3", "ac-3")], streams(out)
    r = run(QNEDIT, "--quiet", "trim", os.path.join(MEDIA, "h263_amr.3gp"), os.path.join(work, "a.amr"), "--start", "0",
            check=False)
    assert r.returncode == 1 and "--tracks" in r.stderr, (r.returncode, r.stderr)


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, start, end in CUTS:
            src = os.path.join(MEDIA, name)
            out = os.path.join(work, "out" + os.path.splitext(name)[1])
            check("%s: probe lists every track" % name, lambda: check_probe(src))
            check("%s: cut %g-%g" % (name, start, end), lambda: check_cut(src, out, start, end))
            check("%s: copy from 0" % name, lambda: check_copy(src, out))
        check("a track the output cannot hold", lambda: check_refusals(work))
    print("%d passed, %d failed" % (common.passes, len(common.failures)))
    return 1 if common.failures else 0


if __name__ == "__main__":
    sys.exit(main())
