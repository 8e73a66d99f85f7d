#!/usr/bin/env python3
"""Matroska/WebM trims into Matroska/WebM, checked with ffmpeg and mkvinfo.

For every cut: ffprobe and mkvinfo read the output without a complaint; its
Duration is where its last frame ends and its Cues hold a point per video
keyframe (per cluster for audio alone); the video decodes to exactly the
source's frames from the keyframe at or before --start up to --end; the
audio lies where the source's does, relative to the video. Opus is exact:
it decodes to (end - start) * 48000 frames that line up with the source's
decode at --start. FLAC and PCM decode bit for bit to the source's samples.
A seek into the output lands on the source's frame of that time. Codecs
WebM does not hold are refused with a hint; tags and attachments are kept,
chapters moved to the copy's time line.

usage: qnedit_matroska_trim_test.py QNEDIT MEDIA_DIR
"""
import array
import os
import re
import subprocess
import sys
import tempfile

QNEDIT, MEDIA = sys.argv[1], os.path.join(sys.argv[2], "matroska")
failures = []
passes = 0
# file, output extension, start, end (None: to the end)
CUTS = [("live_vp8_opus.webm", "webm", 0.3, 0.9), ("live_vp8_opus.webm", "webm", 0.85, None),
        ("gst_vp8_opus.webm", "webm", 0.5, 1.2), ("voip_opus.webm", "webm", 0.25, 1.1),
        ("vp9_vorbis.webm", "webm", 0.6, 1.4), ("mediabunny_vp9_vorbis.webm", "webm", 0.45, 1.3),
        ("mkvmerge_avc_aac.mkv", "mkv", 0.5, 1.5),
        ("mkvmerge_hevc_vorbis.mkv", "mkv", 0.3, 0.9), ("flac.mkv", "mkv", 0.2, 0.7),
        ("pcm_s16be.mkv", "mkv", 0.1, 0.4)]


def check(name, ok, detail=""):
    global passes
    if ok:
        passes += 1
    else:
        failures.append(name)
        print("FAIL: %s %s" % (name, detail))


def run(*cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def frames(path, *extra):
    """[(pts in seconds, md5)] of the first video track's pictures; framemd5 rounds
    times to a frame, so they come from ffprobe."""
    text = run("ffmpeg", "-v", "error", "-bitexact", *extra, "-i", path, "-map", "0:v:0",
               "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-f", "framemd5", "-").stdout
    hashes = [line.split(",")[-1].strip() for line in text.splitlines() if line and not line.startswith("#")]
    if extra:
        return [(None, h) for h in hashes]
    times = [float(t.split(",")[0]) for t in run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "frame=best_effort_timestamp_time", "-of", "csv=p=0", path).stdout.split()]
    return list(zip(times, hashes))


def pcm(path):
    """Channel 0 of the first audio track as decoded, and the time of its first sample."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1",
                          "-af", "pan=mono|c0=c0", "-"], check=True, stdout=subprocess.PIPE).stdout
    first = run("ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "frame=best_effort_timestamp_time",
                "-of", "csv=p=0", path).stdout.split()
    return array.array("h", raw), float(first[0]) if first else 0.0


def rate(path):
    return int(run("ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
                   "-of", "csv=p=0", path).stdout.split()[0])


def codec(path, kind):
    return run("ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries", "stream=codec_name",
               "-of", "csv=p=0", path).stdout.strip()


def info(path):
    return run("mkvinfo", "-v", "-v", path)


def check_structure(label, out, has_video):
    result = run("ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=pts_time,duration_time,flags",
                 "-select_streams", "v:0" if has_video else "a:0", "-of", "csv=p=0", out)
    check(label + ": ffprobe is content", result.returncode == 0 and not result.stderr, result.stderr)
    mkv = info(out)
    check(label + ": mkvinfo is content", mkv.returncode == 0 and "rror" not in mkv.stdout + mkv.stderr, mkv.stdout[-400:])
    packets = [p.split(",") for p in result.stdout.split()]
    if has_video:
        ends = [float(p[0]) for p in packets]
        period = min(b - a for a, b in zip(sorted(ends), sorted(ends)[1:]))
        want = max(ends) + period
        want_cues = sum(1 for p in packets if "K" in p[2])
    else:
        want = None
        want_cues = len(re.findall(r"\+ Cluster at", mkv.stdout))
    duration = re.search(r"Duration: (\d+):(\d+):([\d.]+)", mkv.stdout)
    seconds = int(duration.group(1)) * 3600 + int(duration.group(2)) * 60 + float(duration.group(3)) if duration else -1
    cues = len(re.findall(r"\+ Cue point at", mkv.stdout))
    check(label + ": cue points", cues == want_cues and cues > 0, "%d cue points, wanted %d" % (cues, want_cues))
    return seconds, want


with tempfile.TemporaryDirectory() as work:
    for name, ext, start, end in CUTS:
        src = os.path.join(MEDIA, name)
        out = os.path.join(work, "cut." + ext)
        cmd = [QNEDIT, "--quiet", "trim", src, out, "--force", "--start", str(start)]
        if end is not None:
            cmd += ["--end", str(end)]
        label = "%s %s-%s" % (name, start, end)
        result = run(*cmd)
        check(label + ": trimmed", result.returncode == 0, result.stderr)
        if result.returncode != 0:
            continue
        has_video = os.path.exists(src + ".framemd5")
        duration, want = check_structure(label, out, has_video)
        origin = None
        if has_video:
            whole, cut = frames(src), frames(out)
            first = next((i for i, f in enumerate(whole) if f[1] == cut[0][1]), None) if cut else None
            check(label + ": starts on a frame of the source", first is not None)
            if first is None:
                continue
            origin = whole[first][0]
            keys = [float(p.split(",")[0]) for p in run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                         "packet=pts_time,flags", "-of", "csv=p=0", src).stdout.split()
                    if "K" in p]
            key = max(k for k in keys if k <= start + 1e-6)
            check(label + ": from the keyframe before --start", abs(origin - key) < 1e-3, "%f, wanted %f" % (origin, key))
            check(label + ": the source's frames", [f[1] for f in cut] == [f[1] for f in whole[first:first + len(cut)]])
            stop = len(whole) if end is None else sum(1 for f in whole if f[0] < end - 1e-6)
            check(label + ": up to --end", first + len(cut) in range(stop, stop + 3), "%d frames, %d wanted" % (first + len(cut), stop))
            # A seek lands on the frame shown at that time.
            at = cut[len(cut) // 2][0]
            seek = frames(out, "-seek_timestamp", "1", "-ss", "%.3f" % at)
            # The output's video begins at its time 0 or later (audio may begin earlier).
            shift = cut[0][0] - origin
            check(label + ": seek", seek and seek[0][1] == cut[len(cut) // 2][1])
        audio = codec(src, "a")
        if not audio:
            check(label + ": duration", abs(duration - want) < 0.0015, "%f, wanted %f" % (duration, want))
            continue
        sr = rate(src)
        whole, s0 = pcm(src)
        cut, t0 = pcm(out)
        # The Duration is where the last frame of any track ends; whole frames
        # of lapped codecs end as their blocks say, within a frame of the decode.
        ends = max(want or 0, t0 + len(cut) / sr)
        slack = 0.0015 if audio in ("opus", "flac", "pcm_s16be") else 0.025
        check(label + ": duration", abs(duration - ends) < slack, "%f, wanted %f" % (duration, ends))
        # Where the output's first sample lies in the source's decode.
        first = round((t0 - shift - s0) * sr) if origin is not None else 0
        last = len(whole) if end is None else round(end * sr)
        if audio == "opus":
            # ffmpeg times Opus by CodecDelay, which some writers give at another rate than the pre-skip.
            if origin is not None:
                check(label + ": Opus from --start", abs(t0 - shift - start) <= 0.0015, "%f, wanted %f" % (t0 - shift, start))
            first = round(start * sr)
            check(label + ": Opus length", len(cut) == last - first, "%d frames, wanted %d" % (len(cut), last - first))
            ref = whole[first:]

            def corr(lag):
                return sum(ref[i + lag] * cut[i] for i in range(960, min(5760, len(cut))) if i + lag >= 0)
            best = max(corr(lag) for lag in range(-30, 31))
            check(label + ": Opus aligned", corr(0) >= 0.9995 * best, "%f of the peak" % (corr(0) / best))
            n = min(len(cut), len(ref))
            noise = sum((ref[i] - cut[i]) ** 2 for i in range(0, n))
            signal = sum(ref[i] ** 2 for i in range(0, n))
            check(label + ": Opus content", noise * 40 < signal, "noise %.2g of the signal" % (noise / signal))
        elif audio in ("flac", "pcm_s16be"):
            s0 = 0
            # Lossless: the output's samples are a run of the source's, whole
            # frames that cover the range.
            at = next((i for i in range(len(whole) - len(cut) + 1) if whole[i:i + len(cut)] == cut), None)
            check(label + ": lossless run", at is not None)
            check(label + ": covers the range", last - round(start * sr) <= len(cut) <= last - round(start * sr) + sr // 4,
                  "%d for %d-%d" % (len(cut), round(start * sr), last))
        else:
            # Whole frames: the range is covered, and lies where the time stamps say.
            check(label + ": covers the range", first <= round(start * sr) + 1 and first + len(cut) >= last - sr // 1000,
                  "%d+%d for %d-%d" % (first, len(cut), round(start * sr), last))
            # Times are rounded to the millisecond: the best match within one.
            n = min(len(cut), 2048 * 8)

            def noise(at):
                return sum((whole[at + i] - cut[i]) ** 2 for i in range(2048, n)) / sum(cut[i] ** 2 for i in range(2048, n))
            best = min(noise(first + lag) for lag in range(-sr // 1000, sr // 1000 + 1))
            check(label + ": in place", best < 0.01, "noise %.2g of the signal" % best)

    # Kept: the tags the source names its encoder by, its attachment in Matroska.
    out = os.path.join(work, "kept.mkv")
    run(QNEDIT, "--quiet", "trim", os.path.join(MEDIA, "mkvmerge_avc_aac.mkv"), out, "--start", "0.2")
    mkv = info(out).stdout
    check("attachment kept", "File name: cover.tmp.txt" in mkv, mkv[-600:])
    out = os.path.join(work, "tags.webm")
    run(QNEDIT, "--quiet", "trim", os.path.join(MEDIA, "vp9_vorbis.webm"), out, "--start", "0.2")
    mkv = info(out).stdout
    check("tags kept, counts of the source left out", "libvorbis" in mkv and "DURATION" not in mkv, mkv[-600:])

    # Chapters (mkvmerge's, with a nested one) moved to the copy's time line
    # and cut to it; the one that ended before the copy is left out.
    xml = os.path.join(work, "chapters.xml")
    open(xml, "w").write("""<?xml version="1.0"?><Chapters><EditionEntry>
<ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:00.150</ChapterTimeEnd>
<ChapterDisplay><ChapterString>One</ChapterString></ChapterDisplay></ChapterAtom>
<ChapterAtom><ChapterTimeStart>00:00:00.150</ChapterTimeStart><ChapterTimeEnd>00:00:00.300</ChapterTimeEnd>
<ChapterDisplay><ChapterString>Two</ChapterString></ChapterDisplay>
<ChapterAtom><ChapterTimeStart>00:00:00.200</ChapterTimeStart><ChapterTimeEnd>00:00:00.250</ChapterTimeEnd>
<ChapterDisplay><ChapterString>Two.1</ChapterString></ChapterDisplay></ChapterAtom></ChapterAtom>
<ChapterAtom><ChapterTimeStart>00:00:00.300</ChapterTimeStart><ChapterTimeEnd>00:00:00.450</ChapterTimeEnd>
<ChapterDisplay><ChapterString>Three</ChapterString></ChapterDisplay></ChapterAtom>
</EditionEntry></Chapters>""")
    source, out = os.path.join(work, "chapters.mkv"), os.path.join(work, "chapters_cut.mkv")
    run("mkvmerge", "-q", "-o", source, "--chapters", xml, os.path.join(MEDIA, "pcm_s16be.mkv"))
    run(QNEDIT, "--quiet", "trim", source, out, "--start", "0.2", "--end", "0.35")
    import xml.etree.ElementTree as ET

    def ns(text):
        h, m, sec = text.split(":")
        return round((int(h) * 3600 + int(m) * 60 + float(sec)) * 1e9)
    got = [(a.findtext("ChapterDisplay/ChapterString"), ns(a.findtext("ChapterTimeStart")), ns(a.findtext("ChapterTimeEnd")))
           for a in ET.fromstring(run("mkvextract", out, "chapters", "-").stdout).iter("ChapterAtom")]
    names = [g[0] for g in got]
    ok = names == ["Two", "Two.1", "Three"]
    if ok:
        (_, s2, e2), (_, s21, e21), (_, s3, e3) = got
        origin = 300000000 - s3  # where the copy starts in the source
        ok = s2 == 0 and e2 == s3 and 170000000 <= origin <= 200000000 and \
            (s21, e21) == (200000000 - origin, 250000000 - origin) and e3 == 350000000 - origin
    check("chapters moved and cut to the copy", ok, str(got))

    # Into MP4 the edit list starts the AAC exactly at --start, though the
    # source's block times are rounded to the millisecond.
    out = os.path.join(work, "cut.mp4")
    run(QNEDIT, "--quiet", "trim", os.path.join(MEDIA, "mkvmerge_avc_aac.mkv"), out, "--start", "0.5", "--end", "1.5")
    whole, cut = pcm(os.path.join(MEDIA, "mkvmerge_avc_aac.mkv"))[0], pcm(out)[0]

    def noise(at):
        return sum((whole[at + i] - cut[i]) ** 2 for i in range(2048, 8192)) / sum(cut[i] ** 2 for i in range(2048, 8192))
    best = min(range(24000 - 48, 24000 + 49), key=noise)
    check("AAC into MP4 exact at --start", best == 24000 and noise(best) < 0.001, "best at %d" % best)

    # FLAC out of Matroska into .flac: the source's samples bit for bit; a frame
    # whose checksum fails is damage, not something to stamp a new checksum on.
    source = os.path.join(MEDIA, "flac.mkv")
    out = os.path.join(work, "out.flac")
    result = run(QNEDIT, "--quiet", "trim", source, out, "--start", "0.2", "--end", "0.7")
    whole, cut = pcm(source)[0], pcm(out)[0] if os.path.exists(out) else []
    # Whole frames: a run of the source's samples that covers the range.
    at = whole.tobytes().find(cut.tobytes()) // 2 if len(cut) else -1
    check("FLAC into .flac bit-exact", result.returncode == 0 and 0 <= at <= 9600 and at + len(cut) >= 33600,
          "%s at %d" % (result.stderr, at))
    data = bytearray(open(source, "rb").read())
    data[len(data) // 2] ^= 0x10
    damaged = os.path.join(work, "damaged.mkv")
    open(damaged, "wb").write(data)
    out = os.path.join(work, "damaged.flac")
    result = run(QNEDIT, "--quiet", "trim", damaged, out, "--start", "0")
    check("damaged FLAC frame refused", result.returncode == 1 and "damaged" in result.stderr and
          not os.path.exists(out), result.stderr)

    # WebM holds VP8/VP9/AV1 and Opus/Vorbis only.
    out = os.path.join(work, "x.webm")
    result = run(QNEDIT, "--quiet", "trim", os.path.join(MEDIA, "mkvmerge_avc_aac.mkv"), out, "--start", "0.2")
    check("H.264 into WebM refused", result.returncode == 1 and "V_MPEG4/ISO/AVC" in result.stderr and ".mkv" in result.stderr,
          result.stderr)
    check("nothing written", not os.path.exists(out))

print("%d passed, %d failed" % (passes, len(failures)))
sys.exit(1 if failures else 0)
