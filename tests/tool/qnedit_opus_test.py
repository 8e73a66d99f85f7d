#!/usr/bin/env python3
"""Ogg Opus trims, checked by decoding both sides with ffmpeg.

Every cut in the list is exact to the sample: the output decodes to
(end - start) * 48000 frames, lines up with the source's decode at --start
(cross-correlation peaks at lag 0) and matches it within what a decoder
started 80 ms early differs by; each link's pre-skip covers that pre-roll.
A chained source keeps a link per source link in the range, headers and
tags included. Sources that are not Ogg Opus are refused, damaged ones too
unless salvaged. Opus in MP4 is
cut the same way into MP4, the pre-roll hidden by the edit list (ffmpeg
plays the last packet past the edit's end: up to 20 ms more).

usage: qnedit_opus_test.py QNEDIT MEDIA_DIR
"""
import array
import os
import subprocess
import sys
import tempfile

QNEDIT, MEDIA = sys.argv[1], os.path.join(sys.argv[2], "opus")
failures = []
passes = 0
# file, start, end (None: to the end), links expected in the output
CUTS = [("opusenc_stereo.opus", 0.3, 0.9, 1), ("opusenc_stereo.opus", 0.0, 0.5, 1),
        ("opusenc_stereo.opus", 0.01, None, 1), ("voip_8000.opus", 0.2505, 1.0, 1),
        ("surround51.opus", 0.1, 0.35, 1), ("gst.opus", 0.6, 1.2, 1),
        ("chain.opus", 0.5, 1.2, 2), ("chain.opus", 0.9, None, 1), ("chain.opus", 0.1, 0.79, 1),
        ("ffmpeg_opus.mp4", 0.3, 0.9, None)]


def check(name, ok, detail=""):
    global passes
    if ok:
        passes += 1
    else:
        failures.append(name)
        print("FAIL: %s %s" % (name, detail))


def decode(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"], check=True,
                         stdout=subprocess.PIPE).stdout
    return array.array("h", raw)


def channels(path):
    return int(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", path],
                              check=True, stdout=subprocess.PIPE, text=True).stdout.split()[0])


def links(path):
    """(serial, pre-skip, tags packet starts with OpusTags) of each link's opening pages."""
    data = open(path, "rb").read()
    out, pos = [], 0
    while pos + 27 <= len(data):
        segments = data[pos + 26]
        body = pos + 27 + segments
        size = sum(data[pos + 27:body])
        if data[pos + 5] & 2:  # beginning of stream
            head = data[body:body + size]
            nxt = body + size
            tags = data[nxt + 27 + data[nxt + 26]:][:8]
            out.append((head[:8] == b"OpusHead", head[10] | head[11] << 8, tags == b"OpusTags"))
        pos = body + size
    return out


def chained_source(name):
    """The source's decode: ffmpeg joins a chain's links itself."""
    return decode(os.path.join(MEDIA, name))


with tempfile.TemporaryDirectory() as work:
    for name, start, end, want_links in CUTS:
        src = os.path.join(MEDIA, name)
        mp4 = want_links is None
        out = os.path.join(work, "cut.mp4" if mp4 else "cut.opus")
        cmd = [QNEDIT, "--quiet", "trim", src, out, "--force", "--start", str(start)]
        if end is not None:
            cmd += ["--end", str(end)]
        label = "%s %s-%s" % (name, start, end)
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(label + ": trimmed", result.returncode == 0, result.stderr)
        if result.returncode != 0:
            continue
        ch = channels(src)
        whole, cut = chained_source(name), decode(out)
        first = round(start * 48000)
        last = len(whole) // ch if end is None else round(end * 48000)
        frames = len(cut) // ch
        check(label + ": length", last - first <= frames <= last - first + (960 if mp4 else 0),
              "%d frames, wanted %d" % (frames, last - first))
        if not mp4:
            opened = links(out)
            check(label + ": links", len(opened) == want_links and all(h and t for h, _, t in opened), str(opened))
            check(label + ": pre-roll", start < 0.08 or opened[0][1] >= 3840, str(opened))
        # In step with the source: cross-correlation over the first 100 ms
        # (past the pre-roll's settling) peaks at no shift.
        span = min(4800, last - first - 960) * ch
        ref = whole[first * ch:]

        def corr(lag):
            return sum(ref[i + lag * ch] * cut[i] for i in range(960 * ch, span, ch) if i + lag * ch >= 0)
        best = max(corr(lag) for lag in range(-30, 31))
        check(label + ": aligned", corr(0) >= 0.9995 * best, "%f of the peak" % (corr(0) / best))
        # Past 20 ms the decoders agree to well within the codec's noise.
        n = min(len(cut), len(ref))
        noise = sum((ref[i] - cut[i]) ** 2 for i in range(960 * ch, n))
        signal = sum(ref[i] ** 2 for i in range(960 * ch, n))
        check(label + ": content", noise * 1000 < signal, "noise %.2g of the signal" % (noise / signal))
        # The first 20 ms too, thanks to the pre-roll: a decoder started at
        # the packet itself is still far off there.
        noise = sum((ref[i] - cut[i]) ** 2 for i in range(0, 960 * ch))
        signal = sum(ref[i] ** 2 for i in range(0, 960 * ch))
        check(label + ": settled", noise * 40 < signal, "noise %.2g of the signal" % (noise / signal))

    for src, message in [(os.path.join(sys.argv[2], "audio", "mono.ogg"), "Ogg Opus only"),
                         (os.path.join(MEDIA, "gst.opus"), "past the end")]:
        result = subprocess.run([QNEDIT, "--quiet", "trim", src, os.path.join(work, "x.opus"), "--start", "5"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(src + ": refused", result.returncode == 1 and message in result.stderr, result.stderr)
        check(src + ": nothing written", not os.path.exists(os.path.join(work, "x.opus")))

    # A page that fails its CRC loses packets: refused, or with --salvage
    # copied around with a warning.
    data = bytearray(open(os.path.join(MEDIA, "gst.opus"), "rb").read())
    data[len(data) // 2] ^= 0x40
    damaged = os.path.join(work, "damaged.opus")
    open(damaged, "wb").write(data)
    for extra, status in [([], 1), (["--salvage"], 0)]:
        out = os.path.join(work, "d.opus")
        result = subprocess.run([QNEDIT, "--quiet", "trim", damaged, out, "--start", "0.1"] + extra,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check("damaged %s: status" % extra, result.returncode == status and "damaged" in result.stderr, result.stderr)
        check("damaged %s: output" % extra, os.path.exists(out) == (status == 0))

print("%d passed, %d failed" % (passes, len(failures)))
sys.exit(1 if failures else 0)
