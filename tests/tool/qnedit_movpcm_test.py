#!/usr/bin/env python3
"""Uncompressed audio in MOV (a sample per PCM frame) trimmed and cut at times
between frames, from files of tests/media/tracks (16-bit little-endian, 24-bit
big-endian, 'lpcm' big-endian float in stereo):
  - the decoded frames are the source's frames round(a * rate) to
    round(b * rate) of each range [a, b), joined;
  - the output stores a sample per frame: one size (the frame's bytes) in
    'stsz' and one run of one tick in 'stts'.

usage: qnedit_movpcm_test.py QNEDIT MEDIA_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qnedit_trim_test as common  # noqa: E402  (the pass/fail tally)
from qnedit_trim_test import QNEDIT, MEDIA, check  # noqa: E402

# file, rate, channels, bytes per frame, seconds
FILES = [("sowt.mov", 16000, 1, 2, 1.0), ("in24.mov", 16000, 1, 3, 1.0), ("lpcm_f32be.mov", 96000, 2, 8, 0.1)]


def decoded(path, channels):
    """Frames as 64-bit float, one bytes object each."""
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f64le", "-"], check=True,
                          stdout=subprocess.PIPE).stdout
    size = 8 * channels
    return [data[i:i + size] for i in range(0, len(data), size)]


def tables(path):
    """The first track's stsz (size, count) and stts runs, from the file's boxes."""
    data = open(path, "rb").read()
    found = {}

    def walk(at, end):
        while at + 8 <= end:
            size, kind = struct.unpack(">I4s", data[at:at + 8])
            head = 8
            if size == 1:
                size, head = struct.unpack(">Q", data[at + 8:at + 16])[0], 16
            if kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
                walk(at + head, at + size)
            elif kind in (b"stsz", b"stts") and kind not in found:
                found[kind] = data[at + head + 4:at + size]
            at += size

    walk(0, len(data))
    stts = found[b"stts"]
    runs = [struct.unpack(">II", stts[4 + 8 * i:12 + 8 * i]) for i in range(struct.unpack(">I", stts[:4])[0])]
    return struct.unpack(">II", found[b"stsz"][:8]), runs


def check_ranges(name, out, ranges, args):
    _, rate, channels, frame_bytes, _ = next(f for f in FILES if f[0] == name)
    src = os.path.join(MEDIA, name)
    cmd = [QNEDIT, "--quiet", args[0], src, out] + args[1:]
    subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    source = decoded(src, channels)
    want = [f for a, b in ranges for f in source[round(a * rate):round(b * rate)]]
    got = decoded(out, channels)
    assert got == want, "%d frames, wanted %d; first difference at %s" % (
        len(got), len(want), next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want))))
    sizes, runs = tables(out)
    assert sizes == (frame_bytes, len(want)) and runs == [(len(want), 1)], (sizes, runs)


def main():
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.mov")
        for name, _, _, _, seconds in FILES:
            # Times between frames, ranges starting and ending inside the groups read.
            t = lambda x: round(x * seconds, 6)  # noqa: E731
            trim = [(t(0.10003), t(0.70007))]
            check("%s: trim %g-%g" % ((name,) + trim[0]),
                  lambda: check_ranges(name, out, trim, ["trim", "--start", str(trim[0][0]), "--end", str(trim[0][1])]))
            cut = [(t(0.05001), t(0.20003)), (t(0.41007), t(0.9))]
            keep = ",".join("%g-%g" % r for r in cut)
            check("%s: cut --keep %s" % (name, keep), lambda: check_ranges(name, out, cut, ["cut", "--keep", keep]))
    print("%d passed, %d failed" % (common.passes, len(common.failures)))
    return 1 if common.failures else 0


if __name__ == "__main__":
    sys.exit(main())
